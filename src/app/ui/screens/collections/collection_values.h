#pragma once

// How the collection screens read the server's figures and the amounts the user types.

#include <QString>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <optional>

namespace detail {

// How far a typed amount may exceed an invoice's residual and still be accepted.
inline constexpr double kResidualTolerance = 1e-5;

// None or false: 0; a number: itself; anything else: its text read as an integer or decimal
// number, 0 when it is none.
double toNum(const nlohmann::ordered_json &value);
// None or false: none; an integer: itself; another number: truncated toward zero; anything
// else: its text read as an optional sign and digits, none when it is not.
std::optional<qint64> toInt(const nlohmann::ordered_json &value);
// The same for map[key] (a missing key reads as none).
double toNum(const nlohmann::ordered_json &map, const char *key);
std::optional<qint64> toInt(const nlohmann::ordered_json &map, const char *key);
// map[key] as text; none and false as the empty text.
QString textOf(const nlohmann::ordered_json &map, const char *key);
// map[key] when it is a text, else the empty text.
QString stringOf(const nlohmann::ordered_json &map, const char *key);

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
