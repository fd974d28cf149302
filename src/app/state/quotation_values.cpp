#include "state/quotation_values.h"

#include "services/offline_values.h"

#include <cmath>

using Json = nlohmann::ordered_json;

namespace QuotationValues {

Json idOrNull(const std::optional<qint64> &id) { return id ? Json(*id) : Json(); }

Json idOrFalse(const std::optional<qint64> &id) { return id ? Json(*id) : Json(false); }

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
    const std::optional<double> n = OfflineValues::number(value);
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

} // namespace QuotationValues

namespace QuotationValues {
QList<qint64> idList(qint64 id) { return QList<qint64>{id}; }
Json contextKwargs(const Json &context) { return Json{{"context", context}}; }
} // namespace QuotationValues
