#pragma once

#include <QByteArray>

#include "services/file_bytes.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "services/offline/json_scan.h"

// An immutable list of JSON objects kept as their compact text in one shared buffer (the text
// of a JSON array). Rows are decoded only when asked for, so a catalogue with large picture
// texts costs little more memory than its file. Copies share the buffer.
class OfflineRows {
public:
    OfflineRows() = default;

    // Rows appended one at a time as compact text, e.g. while a download's pages arrive.
    class Builder {
    public:
        void append(const nlohmann::ordered_json &object);
        qsizetype count() const { return qsizetype(_spans.size()); }
        // The rows appended so far; the builder starts again empty.
        OfflineRows finish();

    private:
        QByteArray _text = QByteArray("[");
        std::vector<JsonScan::Span> _spans;
    };

    // The rows of every part, in order, in one buffer.
    static OfflineRows join(std::vector<OfflineRows> parts);
    static qsizetype count(const std::vector<OfflineRows> &parts);

    // The objects among `rows`, in order (other values are dropped).
    static OfflineRows fromObjects(const std::vector<nlohmann::ordered_json> &rows);
    // The object elements of a JSON array document; none when `document` is not valid JSON
    // or not an array. Other elements are dropped.
    static std::optional<OfflineRows> fromDocument(std::shared_ptr<const FileBytes> document);

    qsizetype size() const { return qsizetype(_spans.size()); }
    bool isEmpty() const { return _spans.empty(); }

    // A fresh decoded copy of row i.
    nlohmann::ordered_json object(qsizetype i) const;
    // Row i's members named in `keys`, decoded; the others are passed over undecoded.
    nlohmann::ordered_json members(qsizetype i, std::span<const std::string_view> keys) const { return membersOf(raw(i), keys); }
    // The same for the checked text of one JSON object.
    static nlohmann::ordered_json membersOf(std::string_view object, std::span<const std::string_view> keys);
    // The compact JSON text of row i.
    std::string_view raw(qsizetype i) const
    {
        const JsonScan::Span &s = _spans[std::size_t(i)];
        return _buffer->view().substr(s.offset, s.length);
    }
    // The JSON array of all rows, as written to a file.
    QByteArray toDocument() const;

private:
    std::shared_ptr<const FileBytes> _buffer;
    std::vector<JsonScan::Span> _spans;
};
