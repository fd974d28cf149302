#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// Saved connection settings. Build with designated initialisers, e.g.
//   BrixalonConnectionConfig{.baseUrl = url, .db = db, .login = user, .password = pw};
// A record is not changed after it is built; copyWith gives a new one.
struct BrixalonConnectionConfig {
    QString baseUrl;
    QString db;
    QString login;
    QString password;
    bool allowBadCertificates = false;
    bool rememberCredentials = true;
    bool manualDb = false;

    // "baseUrl", "db", "login", "password" (always ""), "allowBadCertificates",
    // "rememberCredentials" (always true), "manualDb", in this order.
    nlohmann::ordered_json toJson() const;

    // None when "baseUrl", "db" or "login" is missing or not a text.
    static std::optional<BrixalonConnectionConfig> fromJson(const nlohmann::ordered_json &map);

    BrixalonConnectionConfig copyWith(const QString &db) const;

    // Complete enough for an automatic sign-in.
    bool canAutoLogin() const;
};
