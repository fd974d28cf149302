#pragma once

#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <optional>

// The result of a successful sign-in; built only by BrixalonClient::authenticate.
struct BrixalonSession {
    qint64 uid = 0;
    nlohmann::ordered_json userContext = nlohmann::ordered_json::object();
    // The server's major version from the sign-in's "server_version_info"; none when it does not say.
    std::optional<int> serverMajorVersion;
};
