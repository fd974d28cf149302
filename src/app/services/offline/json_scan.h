#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// A fast, allocation-light pass over JSON text held in memory. `scanArray` checks a whole
// document against the JSON grammar (strings as valid UTF-8, escapes and surrogate pairs
// included) without building it; the other functions walk text already checked that way.
namespace JsonScan {

struct Span {
    std::size_t offset = 0;
    std::size_t length = 0;
};

enum class Root { Invalid, Array, Other };

struct ArrayScan {
    Root root = Root::Invalid;
    std::vector<Span> objects; // the array's elements that are objects, in order
};

// Checks `text` as one JSON document; for an array root also lists its object elements.
ArrayScan scanArray(std::string_view text);

// Whether `text` is one valid JSON document.
bool isValid(std::string_view text);

// Calls f(key, value) for every member of the object `object` (checked text), where key is
// the decoded key and value the raw text of the member's value. Stops when f answers false.
template <typename F> void forEachMember(std::string_view object, F &&f);

// Decodes a raw JSON string token (with its quotes) to text.
QString decodeString(std::string_view token);
// The same, as UTF-8 bytes.
std::string decodeUtf8(std::string_view token);

// Raw value text -> the first byte's kind.
inline bool isString(std::string_view v) { return !v.empty() && v.front() == '"'; }

namespace detail {
std::size_t skipValue(std::string_view text, std::size_t pos); // checked text, pos at value start
std::size_t skipSpace(std::string_view text, std::size_t pos);
} // namespace detail

template <typename F> void forEachMember(std::string_view object, F &&f)
{
    std::size_t pos = detail::skipSpace(object, 1);
    if (pos >= object.size() || object[pos] == '}')
        return;
    while (pos < object.size()) {
        const std::size_t keyEnd = detail::skipValue(object, pos);
        const std::string_view rawKey = object.substr(pos, keyEnd - pos);
        pos = detail::skipSpace(object, keyEnd) + 1; // ':'
        pos = detail::skipSpace(object, pos);
        const std::size_t valueEnd = detail::skipValue(object, pos);
        std::string decoded;
        std::string_view key = rawKey.substr(1, rawKey.size() - 2);
        if (key.find('\\') != std::string_view::npos) {
            decoded = decodeUtf8(rawKey);
            key = decoded;
        }
        if (!f(key, object.substr(pos, valueEnd - pos)))
            return;
        pos = detail::skipSpace(object, valueEnd);
        if (pos >= object.size() || object[pos] != ',')
            return;
        pos = detail::skipSpace(object, pos + 1);
    }
}

} // namespace JsonScan
