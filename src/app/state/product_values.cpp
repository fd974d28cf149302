/*
 * Converts loosely typed JSON values of product records into ids, figures and texts. A caller
 * first fetches a value with member, which answers null for a missing key, and then passes it to
 * the reader whose treatment of null and unreadable input it needs: none, 0 or the empty text.
 */
#include "state/product_values.h"

#include "services/offline/offline_values.h"

#include <cmath>
#include <limits>

using Json = nlohmann::ordered_json;

namespace ProductValues {

const Json &member(const Json &record, const char *key)
{
    // Static, so the reference to null outlives the call. A found value is referenced inside the
    // record and is valid only as long as that entry.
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

qint64 asInt(const Json &value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number()) {
        const double real = std::trunc(value.get<double>());
        // Just under the qint64 maximum of about 9.22e18, since converting a larger double is
        // undefined: 12.9 gives 12, 1e19 gives 0.
        constexpr double limit = 9.2e18;
        return std::isfinite(real) && std::abs(real) < limit ? qint64(real) : 0;
    }
    if (!value.is_string())
        return 0;
    bool ok = false;
    const qint64 parsed = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
    return ok ? parsed : 0;
}

std::optional<double> figureOf(const Json &value)
{
    if (value.is_null())
        return std::nullopt;
    if (value.is_number())
        return value.get<double>();
    return OfflineValues::number(Json(OfflineValues::text(value).toStdString())).value_or(0.0);
}

QString textIfString(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

} // namespace ProductValues
