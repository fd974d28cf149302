/*
 * Converts loosely typed JSON values to Qt and C++ types and writes optional ids back as JSON.
 * Most readers rest on text(), wholeNumber() or number(), with a type test before them or a
 * default after them. An absent field travels as JSON null: member() returns null instead of
 * failing, so lookups can be nested and the reader at the end applies its own rule for null.
 * Unusable input comes back as none, an empty text or 0, depending on the reader.
 */
#include "services/server_values.h"

#include "services/client/brixalon_exception.h"

#include <cmath>
#include <cstdint>

using Json = nlohmann::ordered_json;
using nlohmann::ordered_json;

namespace ServerValues {

QString text(const ordered_json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string &>());
    if (value.is_null())
        return {};
    // With the replace handler, invalid UTF-8 inside the value becomes U+FFFD; the default handler
    // would throw here.
    return QString::fromStdString(value.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
}

std::optional<qint64> wholeNumber(const ordered_json &value)
{
    // This test must come first, because is_number_integer() is also true for unsigned values and
    // 2^64-1 would then wrap to -1.
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= std::uint64_t(INT64_MAX) ? std::optional<qint64>(qint64(value.get<std::uint64_t>()))
                                                                      : std::nullopt;
    if (value.is_number_integer())
        return value.get<qint64>();
    if (!value.is_number_float())
        return std::nullopt;
    const double real = value.get<double>();
    // 2^63 is exact as a double; the range is [-2^63, 2^63).
    constexpr double bound = 9223372036854775808.0;
    // The range check must precede the cast, since converting an out-of-range double is undefined.
    // The upper test includes equality because 2^63 does not fit while -2^63 does. So 5.0 gives 5
    // and 5.5 gives none.
    if (!std::isfinite(real) || std::trunc(real) != real || real < -bound || real >= bound)
        return std::nullopt;
    return qint64(real);
}

std::optional<qint64> id(const ordered_json &value)
{
    // Numbers skip the text path because 7.0 is written as "7.0", which toLongLong() refuses,
    // while wholeNumber() gives 7. The text " 42 " gives 42; null becomes an empty text and fails
    // to parse.
    if (value.is_number())
        return wholeNumber(value);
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

QString isoText(const QDateTime &local) { return local.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")); }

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

QString odooText(const ordered_json &value)
{
    if (value.is_boolean() && !value.get<bool>())
        return QString();
    return text(value);
}

const Json &member(const Json &record, const char *key)
{
    // Static because a reference to it is returned. On a hit the reference points into `record`,
    // which must therefore outlive its use.
    static const Json none;
    if (!record.is_object())
        return none;
    const auto it = record.find(key);
    return it == record.end() ? none : *it;
}

Json zeroIfNone(const Json &value) { return value.is_null() ? Json(0) : value; }

std::optional<qint64> firstIdOf(const Json &value)
{
    if (!value.is_array() || value.empty())
        return std::nullopt;
    return id(value.front());
}

double priceExtraOf(const Json &value)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_null())
        return 0.0;
    // Wrapping the text form in a JSON string lets number() parse it: "1.5" gives 1.5, while true
    // becomes "true", fails and gives 0.
    return number(Json(text(value).toStdString())).value_or(0.0);
}

Json idOrNull(const std::optional<qint64> &id) { return id ? Json(*id) : Json(); }

Json idOrFalse(const std::optional<qint64> &id) { return id ? Json(*id) : Json(false); }

// Unlike firstIdOf(), this refuses ["7", "x"], where the lenient reader gives 7.
std::optional<qint64> strictFirstId(const Json &value)
{
    if (value.is_array() && !value.empty() && value.front().is_number_integer())
        return value.front().get<qint64>();
    return std::nullopt;
}

std::optional<double> numberOrText(const Json &value)
{
    if (value.is_boolean())
        return std::nullopt;
    const std::optional<double> n = number(value);
    if (n && !std::isfinite(*n))
        return std::nullopt;
    return n;
}

std::optional<Json> firstRecord(const Json &rows)
{
    if (rows.is_array() && !rows.empty() && rows.front().is_object())
        return rows.front();
    return std::nullopt;
}
bool hasUsableId(const Json &row)
{
    const std::optional<qint64> id = wholeNumber(member(row, "id"));
    return id && *id > 0;
}

std::optional<Json> recordWithId(const Json &rows, qint64 id)
{
    std::optional<Json> record = firstRecord(rows);
    // An empty optional never equals `id`, so a missing or fractional "id" is refused by the same
    // comparison.
    if (!record || id <= 0 || wholeNumber(member(*record, "id")) != id)
        return std::nullopt;
    return record;
}

QList<qint64> idList(qint64 id) { return QList<qint64>{id}; }
Json contextKwargs(const Json &context) { return Json{{"context", context}}; }
QString serverErrorText(const BrixalonException &e)
{
    if (!e.data)
        return QString();
    // If the outer "data" is missing, the inner call yields null and the outer call yields null
    // again, so no level needs its own check.
    const Json &message = member(member(*e.data, "data"), "message");
    return message.is_string() ? QString::fromStdString(message.get<std::string>()) : QString();
}

bool isMissingMethod(const BrixalonException &e, const QString &model, const QString &method)
{
    if (!e.data)
        return false;
    const Json &name = member(member(*e.data, "data"), "name");
    const QString text = serverErrorText(e);
    // The exception name alone is not enough: a KeyError raised for another reason counts only if
    // its text mentions the model.
    if (name == "builtins.KeyError")
        return text.contains(model);
    if (name == "builtins.AttributeError")
        return text.contains(method);
    return false;
}

QString textIfString(const ordered_json &value)
{
    return value.is_string() ? QString::fromStdString(value.get_ref<const std::string &>()) : QString();
}

qint64 asInt(const ordered_json &value)
{
    if (value.is_number_integer())
        return wholeNumber(value).value_or(0);
    if (value.is_number()) {
        // Truncation goes towards zero, so -2.7 gives -2. The text "2.7" gives 0 instead, because
        // toLongLong() refuses the point.
        const double real = std::trunc(value.get<double>());
        // Slightly below 2^63 (about 9.223e18), which keeps the cast below defined.
        constexpr double limit = 9.2e18;
        return std::isfinite(real) && std::abs(real) < limit ? qint64(real) : 0;
    }
    if (!value.is_string())
        return 0;
    bool ok = false;
    const qint64 parsed = text(value).trimmed().toLongLong(&ok);
    return ok ? parsed : 0;
}

std::optional<double> figureOf(const ordered_json &value)
{
    if (value.is_null())
        return std::nullopt;
    if (value.is_number())
        return value.get<double>();
    // Only null means none here: false becomes "false", does not parse and counts as 0.
    return number(ordered_json(text(value).toStdString())).value_or(0.0);
}

} // namespace ServerValues
