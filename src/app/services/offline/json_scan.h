#pragma once

#include <QString>

#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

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

// Calls f(value) with the raw text of every element of the array `array` (checked text), in
// order.
template <typename F> void forEachElement(std::string_view array, F &&f);

// Decodes a raw JSON string token (with its quotes) to text.
QString decodeString(std::string_view token);
// The same, as UTF-8 bytes.
std::string decodeUtf8(std::string_view token);

// Raw value text -> the first byte's kind.
inline bool isString(std::string_view v) { return !v.empty() && v.front() == '"'; }

// Whether a short text holds a backslash (an escape, in a raw string token): a plain loop, as
// cheap as a call for the few bytes of a key or a code.
inline bool hasBackslash(std::string_view text)
{
    for (const char c : text)
        if (c == '\\')
            return true;
    return false;
}

namespace detail {
// An array or object of checked text from its opening bracket, to just past its end.
std::size_t skipNested(std::string_view text, std::size_t pos);

inline std::size_t skipSpace(std::string_view text, std::size_t pos)
{
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
        ++pos;
    return pos;
}

// A string of checked text from its opening quote, to just past its closing quote; `escaped`
// is set when it holds an escape.
inline std::size_t skipString(std::string_view text, std::size_t pos, bool &escaped)
{
    const char *const d = text.data();
    const std::size_t n = text.size();
    std::size_t i = pos + 1;
    for (;;) {
#if defined(__SSE2__) || defined(_M_X64)
        while (i + 16 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i));
            const int mask = _mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
            if (mask) {
                i += std::size_t(std::countr_zero(unsigned(mask)));
                break;
            }
            i += 16;
        }
#endif
        while (i < n && d[i] != '"' && d[i] != '\\')
            ++i;
        if (i >= n)
            return n;
        if (d[i] == '"')
            return i + 1;
        escaped = true;
        i += 2; // an escape: the next character is never the closing quote
    }
}

inline std::size_t skipString(std::string_view text, std::size_t pos)
{
    bool escaped = false;
    return skipString(text, pos, escaped);
}

// A value of checked text from its first character, to just past its end.
inline std::size_t skipValue(std::string_view text, std::size_t pos)
{
    const char c = text[pos];
    if (c == '"')
        return skipString(text, pos);
    if (c == '{' || c == '[')
        return skipNested(text, pos);
    std::size_t i = pos;
    while (i < text.size()) {
        const char d = text[i];
        if (d == ',' || d == '}' || d == ']' || d == ' ' || d == '\t' || d == '\n' || d == '\r')
            break;
        ++i;
    }
    return i;
}
} // namespace detail

template <typename F> void forEachMember(std::string_view object, F &&f)
{
    std::size_t pos = detail::skipSpace(object, 1);
    if (pos >= object.size() || object[pos] == '}')
        return;
    while (pos < object.size()) {
        // A key of checked text is a string.
        bool escaped = false;
        const std::size_t keyEnd = detail::skipString(object, pos, escaped);
        const std::string_view rawKey = object.substr(pos, keyEnd - pos);
        pos = detail::skipSpace(object, keyEnd) + 1; // ':'
        pos = detail::skipSpace(object, pos);
        const std::size_t valueEnd = detail::skipValue(object, pos);
        std::string decoded;
        std::string_view key = rawKey.substr(1, rawKey.size() - 2);
        if (escaped) {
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

template <typename F> void forEachElement(std::string_view array, F &&f)
{
    std::size_t pos = detail::skipSpace(array, 1);
    while (pos < array.size() && array[pos] != ']') {
        const std::size_t end = detail::skipValue(array, pos);
        f(array.substr(pos, end - pos));
        pos = detail::skipSpace(array, end);
        if (pos < array.size() && array[pos] == ',')
            pos = detail::skipSpace(array, pos + 1);
    }
}

} // namespace JsonScan
