/*
 * Identifies where local data came from and carries that identity in and out of JSON objects under
 * a key prefix. Addresses are reduced to one spelling so that origins can be compared as plain
 * text. Reading is all or nothing for the required keys, while a missing login is tolerated
 * because the uid decides.
 */
#include "services/offline/offline_origin.h"

#include "services/server_values.h"

#include <QUrl>

#include <string>

using nlohmann::ordered_json;

QString OfflineOrigin::serverKey(const QString &baseUrl)
{
    const QUrl url(baseUrl.trimmed());
    QString key = url.isValid() ? url.adjusted(QUrl::StripTrailingSlash | QUrl::RemoveUserInfo).toString() : baseUrl.trimmed();
    while (key.endsWith(QLatin1Char('/')))
        key.chop(1);
    return key;
}

QString OfflineOrigin::describe() const
{
    // The three-argument arg() fills all places in one pass, so a "%2" inside a login is not
    // replaced.
    return QStringLiteral("usuario %1 en %2 (base %3)").arg(login.isEmpty() ? QString::number(uid) : login, server, db);
}

void OfflineOrigin::writeInto(ordered_json &object, const char *prefix) const
{
    const std::string p(prefix);
    object[p + "server"] = server.toStdString();
    object[p + "db"] = db.toStdString();
    // Without a user neither key is written, matching a later read with `withUser` false.
    if (uid > 0) {
        object[p + "uid"] = uid;
        object[p + "login"] = login.toStdString();
    }
}

std::optional<OfflineOrigin> OfflineOrigin::readFrom(const ordered_json &object, const char *prefix, bool withUser)
{
    const std::string p(prefix);
    const auto server = object.find(p + "server");
    const auto db = object.find(p + "db");
    if (server == object.end() || db == object.end() || !server->is_string() || !db->is_string())
        return std::nullopt;
    OfflineOrigin origin;
    origin.server = QString::fromStdString(server->get<std::string>());
    origin.db = QString::fromStdString(db->get<std::string>());
    if (withUser) {
        const auto uid = object.find(p + "uid");
        const std::optional<qint64> id = uid != object.end() ? ServerValues::id(*uid) : std::nullopt;
        // An unusable uid rejects the whole origin, even when server and db were read.
        if (!id || *id <= 0)
            return std::nullopt;
        origin.uid = *id;
        if (const auto login = object.find(p + "login"); login != object.end() && login->is_string())
            origin.login = QString::fromStdString(login->get<std::string>());
    }
    return origin;
}
