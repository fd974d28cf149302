#pragma once

// How the collection screens write figures and read the amounts the user types.

#include <QString>
#include <QtGlobal>

#include <optional>

namespace detail {

// How far a typed amount may exceed an invoice's residual and still be accepted.
inline constexpr double kResidualTolerance = 1e-5;

// `value` with two decimals, a point and no grouping; the hundredth rounded, ties up.
QString twoDecimals(double value);
// The amount a cash receipt starts with: the residual rounded to cents, or rounded down to
// cents when rounding would exceed it by more than the tolerance, so that it is accepted.
QString receiptPrefill(double residual);

// An amount typed by the user, read by parseTypedDecimal: the value, or none; `nonFinite`
// tells a typed not-a-number or infinity from any other unreadable text.
struct TypedAmount {
    std::optional<double> value;
    bool nonFinite = false;
};
TypedAmount readTypedAmount(const QString &text);

} // namespace detail
