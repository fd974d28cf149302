/*
 * Builds the id and context JSON that server calls take, reads numbers and records out of answers,
 * and classifies a failed call. Nothing here keeps state. The two error functions walk the
 * failure's JSON payload, and isMissingMethod matches on the text that serverErrorText extracts.
 */
#include "state/quotation_values.h"

#include "services/offline/offline_values.h"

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
    // Booleans are refused before any conversion, so a field sent as false or true does not turn
    // into a quantity.
    if (value.is_boolean())
        return std::nullopt;
    const std::optional<double> n = OfflineValues::number(value);
    // An infinite or NaN result counts as none, so callers can calculate with what they get.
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

#include "services/client/brixalon_exception.h"
#include "state/product_values.h"

namespace QuotationValues {

QString serverErrorText(const BrixalonException &e)
{
    if (!e.data)
        return QString();
    const Json &message = ProductValues::member(ProductValues::member(*e.data, "data"), "message");
    return message.is_string() ? QString::fromStdString(message.get<std::string>()) : QString();
}

bool isMissingMethod(const BrixalonException &e, const QString &model, const QString &method)
{
    if (!e.data)
        return false;
    const Json &name = ProductValues::member(ProductValues::member(*e.data, "data"), "name");
    const QString text = serverErrorText(e);
    // The exception class alone is not enough: an AttributeError about some other attribute gives
    // false unless its text contains the method's name.
    if (name == "builtins.KeyError")
        return text.contains(model);
    if (name == "builtins.AttributeError")
        return text.contains(method);
    return false;
}

} // namespace QuotationValues
