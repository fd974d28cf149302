#pragma once

// How the records of the state objects read the keys of a server map: a missing key, a map
// that is not an object and a value of another type all give the reader's default.

#include "services/server_values.h"

#include <QString>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace RecordFields {

using ServerValues::member;

// A text value; anything else reads as the empty text.
QString text(const nlohmann::ordered_json &map, const char *key);
// A count: an integer, or a real number rounded; 0 otherwise.
qint64 whole(const nlohmann::ordered_json &map, const char *key);
// A number; 0 otherwise.
double real(const nlohmann::ordered_json &map, const char *key);
// An integer only (7.0 is none).
std::optional<qint64> integer(const nlohmann::ordered_json &map, const char *key);
// A number, or none.
std::optional<double> number(const nlohmann::ordered_json &map, const char *key);

// Lenient readers, for answers that may send a figure as text or false:
// none or false: 0; a number: itself; anything else: its text read as an integer or decimal
// number, 0 when it is none.
double lenientReal(const nlohmann::ordered_json &map, const char *key);
// None or false: none; an integer: itself; another number: truncated toward zero (3.9 is 3);
// anything else: its text read as an optional sign and digits, none when it is not.
std::optional<qint64> lenientInteger(const nlohmann::ordered_json &map, const char *key);
// A text as is, none and false as the empty text, anything else as its JSON text.
QString lenientText(const nlohmann::ordered_json &map, const char *key);
// A text as is, anything else (none included) as its JSON text.
QString asReceived(const nlohmann::ordered_json &map, const char *key);
// The map itself, or an empty map when it is not one.
nlohmann::ordered_json copyOf(const nlohmann::ordered_json &map);

// The records of the object elements of a list; anything else gives none.
template <typename Record> std::vector<Record> objectsOf(const nlohmann::ordered_json &list)
{
    std::vector<Record> out;
    if (list.is_array()) {
        for (const auto &element : list) {
            if (element.is_object())
                out.push_back(Record::fromJson(element));
        }
    }
    return out;
}

// The same for the list under `key`.
template <typename Record> std::vector<Record> objects(const nlohmann::ordered_json &map, const char *key)
{
    return objectsOf<Record>(member(map, key));
}

} // namespace RecordFields
