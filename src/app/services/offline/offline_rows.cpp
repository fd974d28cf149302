/*
 * Keeps a list of JSON objects as text: one buffer holding an array, plus a span (offset and
 * length) for each row. The builder, join() and fromDocument() each make that pair, and raw() cuts
 * a row out of the buffer by its span. A span means nothing without the buffer it was measured in,
 * so the two are set together. Values are decoded on request, by object() for a whole row or by
 * membersOf() for chosen keys.
 */
#include "services/offline/offline_rows.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>

using nlohmann::ordered_json;

// The text starts as "[" and the comma goes in before the offset is taken, so a span covers the
// object alone. Appending {"a":1} and then {"b":2} gives the spans {1, 7} and {9, 7}.
void OfflineRows::Builder::append(const ordered_json &object)
{
    if (!_spans.empty())
        _text += ',';
    // The replace handler puts a replacement character in place of bytes that are not valid UTF-8;
    // the default handler would throw.
    const std::string text = object.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    _spans.push_back({std::size_t(_text.size()), text.size()});
    _text.append(text.data(), qsizetype(text.size()));
}

OfflineRows OfflineRows::Builder::finish()
{
    _text += ']';
    OfflineRows rows;
    // The text goes back to "[" and not to empty: append() relies on that bracket for its offsets.
    rows._buffer = FileBytes::fromBytes(std::exchange(_text, QByteArray("[")));
    rows._spans = std::exchange(_spans, {});
    return rows;
}

OfflineRows OfflineRows::join(std::vector<OfflineRows> parts)
{
    // A single part is handed on with its buffer, uncopied.
    if (parts.size() == 1)
        return std::move(parts.front());
    // Two brackets, and a comma counted for every row, so the estimate is one byte over when there
    // are rows: two rows of 7 bytes reserve 18 and fill 17.
    std::size_t bytes = 2;
    for (const OfflineRows &part : parts)
        for (const JsonScan::Span &s : part._spans)
            bytes += s.length + 1;
    QByteArray text;
    text.reserve(qsizetype(bytes));
    text += '[';
    std::vector<JsonScan::Span> spans;
    spans.reserve(std::size_t(count(parts)));
    for (OfflineRows &part : parts) {
        for (qsizetype i = 0; i < part.size(); ++i) {
            if (!spans.empty())
                text += ',';
            const std::string_view row = part.raw(i);
            spans.push_back({std::size_t(text.size()), row.size()});
            text.append(row.data(), qsizetype(row.size()));
        }
        // Drops this part's hold on its buffer once its rows are copied, so that source texts need
        // not all stay in memory until the end.
        part = OfflineRows();
    }
    text += ']';
    OfflineRows rows;
    rows._buffer = FileBytes::fromBytes(std::move(text));
    rows._spans = std::move(spans);
    return rows;
}

qsizetype OfflineRows::count(const std::vector<OfflineRows> &parts)
{
    qsizetype rows = 0;
    for (const OfflineRows &part : parts)
        rows += part.size();
    return rows;
}

OfflineRows OfflineRows::fromObjects(const std::vector<ordered_json> &rows)
{
    Builder builder;
    for (const ordered_json &row : rows)
        if (row.is_object())
            builder.append(row);
    return builder.finish();
}

std::optional<OfflineRows> OfflineRows::fromDocument(std::shared_ptr<const FileBytes> document)
{
    // The spans are offsets into this document's view, so the same document becomes the buffer
    // below. An empty array gives a list without rows, not none.
    JsonScan::ArrayScan scan = JsonScan::scanArray(document->view());
    if (scan.root != JsonScan::Root::Array)
        return std::nullopt;
    OfflineRows result;
    result._buffer = std::move(document);
    result._spans = std::move(scan.objects);
    return result;
}

ordered_json OfflineRows::object(qsizetype i) const
{
    // raw() does not check the index, so i must lie between 0 and size() - 1. Every call parses
    // the row again.
    const std::string_view text = raw(i);
    return ordered_json::parse(text.begin(), text.end());
}

namespace {

// A number of checked text as the JSON library reads it: with a fraction or an exponent a
// double, else a negative integer or an unsigned one; none when it does not fit (the library
// then reads it as a double).
std::optional<ordered_json> number(std::string_view text)
{
    // The text must not be empty, since front() is read below. 18446744073709551615 still fits the
    // unsigned branch; one more is out of range and gives none, which sends decode() to the
    // library.
    const char *const begin = text.data(), *const end = begin + text.size();
    if (text.find_first_of(".eE") != std::string_view::npos) {
        double value = 0;
        const auto [rest, error] = std::from_chars(begin, end, value);
        if (error == std::errc() && rest == end)
            return ordered_json(value);
    } else if (text.front() == '-') {
        std::int64_t value = 0;
        const auto [rest, error] = std::from_chars(begin, end, value);
        if (error == std::errc() && rest == end)
            return ordered_json(value);
    } else {
        std::uint64_t value = 0;
        const auto [rest, error] = std::from_chars(begin, end, value);
        if (error == std::errc() && rest == end)
            return ordered_json(value);
    }
    return std::nullopt;
}

ordered_json decode(std::string_view value);

ordered_json decodeArray(std::string_view array)
{
    ordered_json out = ordered_json::array();
    JsonScan::forEachElement(array, [&](std::string_view value) { out.push_back(decode(value)); });
    return out;
}

ordered_json decodeObject(std::string_view object)
{
    ordered_json out = ordered_json::object();
    // A repeated key keeps its first place and its last value, as with the library.
    JsonScan::forEachMember(object, [&](std::string_view key, std::string_view value) {
        out[std::string(key)] = decode(value);
        return true;
    });
    return out;
}

// One value of checked text, as the JSON library's parser would give it, without that parser
// but for a number that fits no integer. A text without escapes is its bytes between the
// quotes (checked text is valid UTF-8).
ordered_json decode(std::string_view value)
{
    // In checked text the first byte settles the type, so no more than that is looked at here. An
    // empty view is not allowed.
    switch (value.front()) {
    case '"':
        if (value.find('\\') == std::string_view::npos)
            return std::string(value.substr(1, value.size() - 2));
        return JsonScan::decodeUtf8(value);
    case '[':
        return decodeArray(value);
    case '{':
        return decodeObject(value);
    case 't':
        return true;
    case 'f':
        return false;
    case 'n':
        return nullptr;
    default:
        if (std::optional<ordered_json> n = number(value))
            return std::move(*n);
        return ordered_json::parse(value.begin(), value.end());
    }
}

} // namespace

ordered_json OfflineRows::membersOf(std::string_view object, std::span<const std::string_view> keys)
{
    ordered_json out = ordered_json::object();
    // Room for every key named: a growing object copies its members.
    out.get_ref<ordered_json::object_t &>().reserve(keys.size());
    // Members come out in the order of the object's text, not of `keys`, and a key the object
    // lacks is left out, not set to null. The callback returns true even when all keys have been
    // met, so a later repeat of a key still replaces its value.
    JsonScan::forEachMember(object, [&](std::string_view key, std::string_view value) {
        if (std::find(keys.begin(), keys.end(), key) != keys.end())
            out[std::string(key)] = decode(value);
        return true;
    });
    return out;
}

// Puts the rows together again instead of returning the buffer, which may hold elements that
// fromDocument() dropped: a buffer of [{"a":1},5] is written as [{"a":1}]. A list without rows
// gives "[]" and never touches the buffer, which may be null.
QByteArray OfflineRows::toDocument() const
{
    QByteArray out;
    std::size_t total = 2;
    for (const JsonScan::Span &s : _spans)
        total += s.length + 1;
    out.reserve(qsizetype(total));
    out += '[';
    for (std::size_t i = 0; i < _spans.size(); ++i) {
        if (i)
            out += ',';
        const std::string_view row = raw(qsizetype(i));
        out.append(row.data(), qsizetype(row.size()));
    }
    out += ']';
    return out;
}
