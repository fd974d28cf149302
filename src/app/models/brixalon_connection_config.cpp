/*
 * Converts connection settings to and from an ordered JSON object and judges whether they suffice
 * for signing in. Writing blanks the password, so a record read back from that output cannot sign
 * in automatically until one is supplied. Reading insists on the three main texts and falls back
 * to defaults for the rest.
 */
#include "models/brixalon_connection_config.h"

namespace {

std::optional<QString> textAt(const nlohmann::ordered_json &map, const char *key)
{
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// A missing key counts as false, and so does a value such as 1 or "true" that is not a JSON
// boolean.
bool trueAt(const nlohmann::ordered_json &map, const char *key)
{
    const auto it = map.find(key);
    return it != map.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

nlohmann::ordered_json BrixalonConnectionConfig::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["baseUrl"] = baseUrl.toStdString();
    json["db"] = db.toStdString();
    json["login"] = login.toStdString();
    json["password"] = "";
    json["allowBadCertificates"] = allowBadCertificates;
    json["rememberCredentials"] = true;
    json["manualDb"] = manualDb;
    return json;
}

std::optional<BrixalonConnectionConfig> BrixalonConnectionConfig::fromJson(const nlohmann::ordered_json &map)
{
    if (!map.is_object())
        return std::nullopt;
    const auto baseUrl = textAt(map, "baseUrl");
    const auto db = textAt(map, "db");
    const auto login = textAt(map, "login");
    if (!baseUrl || !db || !login)
        return std::nullopt;
    return BrixalonConnectionConfig{
        .baseUrl = *baseUrl,
        .db = *db,
        .login = *login,
        .password = textAt(map, "password").value_or(QString()),
        .allowBadCertificates = trueAt(map, "allowBadCertificates"),
        .rememberCredentials = true,
        .manualDb = trueAt(map, "manualDb"),
    };
}

BrixalonConnectionConfig BrixalonConnectionConfig::copyWith(const QString &newDb) const
{
    BrixalonConnectionConfig copy = *this;
    copy.db = newDb;
    copy.rememberCredentials = true;
    return copy;
}

bool BrixalonConnectionConfig::canAutoLogin() const
{
    // The password is not trimmed, so one made of spaces counts as present. An empty db passes
    // unless manualDb is set.
    return !baseUrl.trimmed().isEmpty() && !login.trimmed().isEmpty() && !password.isEmpty()
           && (!manualDb || !db.trimmed().isEmpty());
}
