#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// How the product operations of the session object read server and stored product values.
namespace ProductValues {

// record[key], or null when the record is not an object or lacks the key.
const nlohmann::ordered_json &member(const nlohmann::ordered_json &record, const char *key);
// The value, with null replaced by 0.
nlohmann::ordered_json zeroIfNone(const nlohmann::ordered_json &value);
// The id of a server pair [id, name] (or [id]): an integer, or its text parsed; none when the
// value is no such list or the id does not parse.
std::optional<qint64> firstIdOf(const nlohmann::ordered_json &value);
// An extra unit price: a number as is, a text parsed as a decimal number (null as "0"); 0
// when it does not parse.
double priceExtraOf(const nlohmann::ordered_json &value);
// A whole number read leniently: an integer as is, another number truncated, a text parsed as
// an integer; 0 for anything else (none, a bool, an unreadable text, a non-finite number).
qint64 asInt(const nlohmann::ordered_json &value);
// A stock figure: none when the value is null (the row lacks it); a number as is; anything
// else its text read as a number, 0 when unreadable.
std::optional<double> figureOf(const nlohmann::ordered_json &value);
// The value when it is a text, else the empty text (false, none and numbers included).
QString textIfString(const nlohmann::ordered_json &value);

} // namespace ProductValues
