/*
 * Reads loosely typed JSON values as text, ids and numbers, and turns times into ISO text and
 * back. id() and number() read strings through text() and trim them, so " 42 " gives 42; what does
 * not read as one gives none.
 */
#include "services/offline/offline_values.h"

#include <cmath>

using nlohmann::ordered_json;

namespace OfflineValues {

QString text(const ordered_json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string &>());
    if (value.is_null())
        return {};
    return QString::fromStdString(value.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
}

std::optional<qint64> id(const ordered_json &value)
{
    // Other values go through their text: 5.0 becomes "5.0", which is no integer, and gives none.
    if (value.is_number_integer())
        return value.get<qint64>();
    bool ok = false;
    const qint64 parsed = text(value).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

std::optional<double> number(const ordered_json &value)
{
    if (value.is_number())
        return value.get<double>();
    if (!value.is_string())
        return std::nullopt;
    bool ok = false;
    const double parsed = text(value).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(parsed))
        return std::nullopt;
    return parsed;
}

QString isoText(const QDateTime &local)
{
    // Local time without an offset, so the text alone does not tell the zone.
    return local.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

std::optional<QDateTime> parseIso(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QDateTime parsed = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

} // namespace OfflineValues
