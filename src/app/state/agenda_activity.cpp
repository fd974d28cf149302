/*
 * Turns one loosely typed server record into the fields of AgendaActivity. fromEvent looks each
 * key up once and passes it through one or two readings: text only, stored text with false
 * emptied, or trimmed display text. Ids go through asInt, so a number sent as text still counts.
 */
#include "state/agenda_activity.h"

#include "services/server_values.h"

#include <cmath>

namespace {
using Json = nlohmann::ordered_json;

QString textOf(const Json &value) { return ServerValues::textIfString(value); }

QString textForm(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}
} // namespace

AgendaActivity AgendaActivity::fromEvent(const Json &event)
{
    // value() throws on anything but an object, so other input is swapped for an empty one, where
    // each lookup gives null.
    const Json record = event.is_object() ? event : Json::object();
    const auto field = [&record](const char *key) { return record.value(key, Json()); };
    AgendaActivity a;
    const Json id = field("id");
    if (id.is_number_integer())
        a.integerId = id.get<qint64>();
    a.id = asInt(id).value_or(0);
    const Json name = field("name");
    a.name = textOf(name);
    a.storedName = cleanFalse(name.is_null() ? Json("") : name);
    a.start = textOf(field("start"));
    a.stop = textOf(field("stop"));
    const Json description = field("description");
    a.description = textOf(description);
    a.storedDescription = cleanFalse(description);
    const Json location = field("location");
    a.shownLocation = cleanLocation(location);
    a.storedLocation = cleanFalse(location);
    const Json owner = field("user_id");
    // [7, "Ana"] gives 7. An empty array is passed on whole, and its text "[]" does not parse,
    // which gives none.
    a.ownerUserId = asInt(owner.is_array() && !owner.empty() ? owner[0] : owner);
    return a;
}

QString AgendaActivity::cleanFalse(const Json &value)
{
    if (value.is_null() || value == Json(false))
        return QString();
    const QString text = textForm(value);
    return text == QStringLiteral("false") ? QString() : text;
}

QString AgendaActivity::cleanLocation(const Json &value)
{
    if (value.is_null() || value == Json(false))
        return QString();
    const QString text = textForm(value).trimmed();
    return text.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0 ? QString() : text;
}

std::optional<qint64> AgendaActivity::asInt(const Json &value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    // Converting NaN or infinity to an integer is undefined, hence the check; 7.9 gives 7 and -7.9
    // gives -7.
    if (value.is_number_float())
        return std::isfinite(value.get<double>()) ? std::optional<qint64>(qint64(value.get<double>())) : std::nullopt;
    if (value.is_null())
        return std::nullopt;
    bool ok = false;
    // The text " 12 " gives 12, while false and "12.5" give none.
    const qint64 read = textForm(value).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(read) : std::nullopt;
}
