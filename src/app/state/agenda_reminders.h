#pragma once

#include "state/calendar_provider.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

// This device's agenda reminders. They go to NotificationService::instance(); an index file
// remembers which activity ids were scheduled for which user, with the activity's start, the
// reminder time and when it was scheduled, so that a load of the own agenda can cancel the
// reminders whose activity is gone or no longer calls for them. The file is re-read at every call.
class AgendaReminders {
public:
    explicit AgendaReminders(QString indexPath) : _indexPath(std::move(indexPath)) { }
    // The index "agenda_reminders.json" under the per-user data folder (the temporary folder when
    // that cannot be had).
    static AgendaReminders forDevice();

    // The own agenda's window around now: an hour back, a week ahead.
    static constexpr qint64 kBackSeconds = 3600;
    static constexpr qint64 kAheadSeconds = 604800;

    // The minutes of the first "[REMINDER:<digits>]" in `text`; none without one or when the
    // digits do not read as an integer.
    static std::optional<int> markerMinutes(const QString &text);

    // Lists `ownUid`'s agenda in its window and re-arms this device's reminders from it.
    static QCoro::Task<std::vector<AgendaEvent>> listOwnAndRearm(CalendarProvider *calendar, qint64 ownUid);
    // Whether `index` (what readIndex answers) holds a reminder of activity `id`.
    static bool isSet(const nlohmann::ordered_json &index, qint64 id);
    // An activity's reminder line: "desactivado" below a minute, else its minutes and whether
    // this device holds it.
    static QString reminderLine(int minutes, bool setHere);

    // Schedules the reminder (replacing one of the same id) and indexes it for `userId`.
    QCoro::Task<> schedule(qint64 userId, qint64 id, QString title, QString body, QDateTime start, QDateTime scheduledAt);
    QCoro::Task<> cancel(qint64 id);

    // For `events`, the user's own agenda as listed for [from, to] when asked for at `asked`:
    // schedules a reminder ("Recordatorio", the name as body) for each activity with a marker
    // whose reminder time is after `now`, then cancels the indexed reminders of that user that
    // were scheduled before `asked` and either start in the listed range while no listed
    // activity calls for them any more (one whose time has come is left to show), or start
    // before the range (long shown). A list cut at CalendarProvider::listLimit covers only the
    // starts before its last one.
    QCoro::Task<> rearm(qint64 userId, std::vector<AgendaEvent> events, QDateTime from, QDateTime to, QDateTime now,
                        QDateTime asked);

    // The index: activity id (text) -> {user, start, at} (UTC server texts) and set (when it was
    // scheduled, UTC ISO 8601 with milliseconds).
    nlohmann::ordered_json readIndex() const;

private:
    void writeIndex(const nlohmann::ordered_json &index) const;

    QString _indexPath;
};
