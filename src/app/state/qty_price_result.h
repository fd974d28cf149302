#pragma once

#include <QtGlobal>

#include <optional>

// What the quantity and price sheet closes with when the user applies. In price mode it
// carries no tier: the price shown was not a tier's.
struct QtyPriceResult {
    bool manualPrice = false;
    double priceUnit = 0;
    double qty = 0;
    std::optional<qint64> tierId;
    std::optional<qint64> uomId;
};
