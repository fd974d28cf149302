#pragma once

// What the agenda screens read of one activity (an AgendaEvent as the server sends it). The list
// and the detail read some keys differently: the list shows texts only and cleans the location
// for display, the detail edits the values as stored.

#include <QString>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <optional>

struct AgendaActivity {
    // The id when it is an integer (the list's reminder lookup); none otherwise.
    std::optional<qint64> integerId;
    // The id by `asInt`, else 0 (the detail's).
    qint64 id = 0;
    QString name; // only a text counts (the list's title)
    QString start; // the server's UTC text; only a text counts
    QString stop;
    QString description; // only a text counts (the list's reminder marker)
    QString shownLocation; // by `cleanLocation` (the list's)
    QString storedName; // by `cleanFalse`, a missing name as the empty text (the detail's)
    QString storedLocation; // by `cleanFalse`
    QString storedDescription; // by `cleanFalse`
    std::optional<qint64> ownerUserId; // user_id (the first element of a pair) by `asInt`

    // A map; anything else reads as an empty one.
    static AgendaActivity fromEvent(const nlohmann::ordered_json &event);

    // Its text: none, false and the exact text "false" give the empty text (no trimming).
    static QString cleanFalse(const nlohmann::ordered_json &value);
    // None or false give the empty text; otherwise its text trimmed, and "false" in any letter
    // case gives the empty text.
    static QString cleanLocation(const nlohmann::ordered_json &value);
    // An integer unchanged, another number truncated, anything else its text read as an
    // integer; none when none or unreadable.
    static std::optional<qint64> asInt(const nlohmann::ordered_json &value);
};
