#include "state/product_values.h"

#include "services/offline/offline_values.h"

using Json = nlohmann::ordered_json;

namespace ProductValues {

const Json &member(const Json &record, const char *key)
{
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
    return OfflineValues::id(value.front());
}

double priceExtraOf(const Json &value)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_null())
        return 0.0;
    return OfflineValues::number(Json(OfflineValues::text(value).toStdString())).value_or(0.0);
}

} // namespace ProductValues
