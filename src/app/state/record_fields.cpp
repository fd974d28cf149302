/*
 * Reads single fields of a JSON object into Qt and C++ values, with a default or an empty optional
 * where the value does not fit. The plain readers accept only the matching JSON type, while the
 * lenient ones also parse text and take null and false as no value.
 */
#include "state/record_fields.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace RecordFields {

using Json = nlohmann::ordered_json;

QString text(const Json &map, const char *key)
{
    const Json &v = member(map, key);
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString();
}

// Rounds to the nearest whole, halves away from zero: 2.5 gives 3. Doubles are exact integers
// below the bound of 9e15; larger ones, NaN and infinity give 0.
qint64 whole(const Json &map, const char *key)
{
    const Json &v = member(map, key);
    if (v.is_number_integer())
        return v.get<qint64>();
    if (v.is_number_float() && std::isfinite(v.get<double>()) && std::fabs(v.get<double>()) < 9e15)
        return qint64(std::llround(v.get<double>()));
    return 0;
}

double real(const Json &map, const char *key) { return number(map, key).value_or(0.0); }

// Strict about the type: 3 is taken, but 3.0 and "3" give none.
std::optional<qint64> integer(const Json &map, const char *key)
{
    const Json &v = member(map, key);
    return v.is_number_integer() ? std::optional<qint64>(v.get<qint64>()) : std::nullopt;
}

std::optional<double> number(const Json &map, const char *key)
{
    const Json &v = member(map, key);
    return v.is_number() ? std::optional<double>(v.get<double>()) : std::nullopt;
}

namespace {
// Accepts "5.", ".5" and "1e3"; refuses "1,5", "nan" and "inf".
const QRegularExpression kDecimal(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
const QRegularExpression kInteger(QStringLiteral("^[+-]?\\d+$"));

bool isNone(const Json &value) { return value.is_null() || (value.is_boolean() && !value.get<bool>()); }

QString textForm(const Json &value) { return ServerValues::text(value).trimmed(); }
} // namespace

double lenientReal(const Json &map, const char *key)
{
    const Json &value = member(map, key);
    if (isNone(value))
        return 0;
    if (value.is_number())
        return value.get<double>();
    const QString text = textForm(value);
    if (!kDecimal.match(text).hasMatch())
        return 0;
    const double parsed = text.toDouble();
    // Text such as "1e999" fits the pattern but overflows to infinity, so it ends as 0.
    return std::isfinite(parsed) ? parsed : 0;
}

std::optional<qint64> lenientInteger(const Json &map, const char *key)
{
    const Json &value = member(map, key);
    if (isNone(value))
        return std::nullopt;
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_unsigned())
        return value.get<quint64>() <= quint64(std::numeric_limits<qint64>::max())
                   ? std::optional<qint64>(qint64(value.get<quint64>()))
                   : std::nullopt;
    if (value.is_number_float()) {
        const double truncated = std::trunc(value.get<double>());
        // Written as a negation so that NaN, which fails every comparison, is refused too. The
        // bound keeps the cast within 64 bits.
        if (!(std::fabs(truncated) < 9.2e18))
            return std::nullopt;
        return qint64(truncated);
    }
    const QString text = textForm(value);
    // A number 2.9 is cut to 2 above, but the text "2.9" gives none.
    if (!kInteger.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 parsed = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

QString lenientText(const Json &map, const char *key) { return ServerValues::odooText(member(map, key)); }

// A string comes without quotes, anything else as its JSON text: true gives "true".
QString asReceived(const Json &map, const char *key)
{
    const Json &value = member(map, key);
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

// The result is always an object, empty when the input is of another type.
Json copyOf(const Json &map) { return map.is_object() ? map : Json::object(); }

} // namespace RecordFields
