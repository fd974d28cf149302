#include "state/record_fields.h"

#include <cmath>

namespace RecordFields {

using Json = nlohmann::ordered_json;

QString text(const Json &map, const char *key)
{
    const Json &v = member(map, key);
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString();
}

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

Json copyOf(const Json &map) { return map.is_object() ? map : Json::object(); }

} // namespace RecordFields
