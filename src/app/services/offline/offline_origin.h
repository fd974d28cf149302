#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// Where local data was made: the server address and database, and for a quotation the user
// who made it (the copy's origin has no user: uid 0, empty login).
struct OfflineOrigin {
    QString server; // the address in the form serverKey() gives
    QString db;
    qint64 uid = 0;
    QString login; // shown to people; uid decides

    // `baseUrl` trimmed, without user information or trailing slashes, scheme and host in
    // lower case.
    static QString serverKey(const QString &baseUrl);

    bool sameServer(const OfflineOrigin &other) const { return server == other.server && db == other.db; }
    bool sameSession(const OfflineOrigin &other) const { return sameServer(other) && uid == other.uid; }
    // The server and database alone.
    OfflineOrigin place() const { return OfflineOrigin{server, db, 0, QString()}; }

    // "usuario ana en http://host (base ventas)"
    QString describe() const;

    // `prefix` + "server", "db", and for a user "uid", "login" written into / read from `object`;
    // none unless server and db are texts (and uid an id above 0 when `withUser`).
    void writeInto(nlohmann::ordered_json &object, const char *prefix) const;
    static std::optional<OfflineOrigin> readFrom(const nlohmann::ordered_json &object, const char *prefix, bool withUser);
};
