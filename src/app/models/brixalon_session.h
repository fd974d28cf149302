#pragma once

#include <QtGlobal>

#include <nlohmann/json.hpp>

// The result of a successful sign-in; built only by BrixalonClient::authenticate.
struct BrixalonSession {
    qint64 uid = 0;
    nlohmann::ordered_json userContext = nlohmann::ordered_json::object();
};
