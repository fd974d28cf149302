#include "services/offline/offline_rows.h"

#include <algorithm>
#include <utility>

using nlohmann::ordered_json;

void OfflineRows::Builder::append(const ordered_json &object)
{
    if (!_spans.empty())
        _text += ',';
    const std::string text = object.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    _spans.push_back({std::size_t(_text.size()), text.size()});
    _text.append(text.data(), qsizetype(text.size()));
}

OfflineRows OfflineRows::Builder::finish()
{
    _text += ']';
    OfflineRows rows;
    rows._buffer = FileBytes::fromBytes(std::exchange(_text, QByteArray("[")));
    rows._spans = std::exchange(_spans, {});
    return rows;
}

OfflineRows OfflineRows::join(std::vector<OfflineRows> parts)
{
    if (parts.size() == 1)
        return std::move(parts.front());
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
    const std::string_view text = raw(i);
    return ordered_json::parse(text.begin(), text.end());
}

ordered_json OfflineRows::membersOf(std::string_view object, std::span<const std::string_view> keys)
{
    ordered_json out = ordered_json::object();
    JsonScan::forEachMember(object, [&](std::string_view key, std::string_view value) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            return true;
        // A text without escapes is its bytes between the quotes (checked text is valid UTF-8).
        if (JsonScan::isString(value) && value.find('\\') == std::string_view::npos)
            out[std::string(key)] = std::string(value.substr(1, value.size() - 2));
        else
            out[std::string(key)] = ordered_json::parse(value.begin(), value.end());
        return true;
    });
    return out;
}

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
