/*
 * Keeps the notifications scheduled on this device in step with the agenda the server lists.
 * listOwnAndRearm fetches the window and hands it to rearm, which derives reminder times from
 * markers in the descriptions, updates the index file, then schedules and cancels through
 * NotificationService. schedule and cancel do the same for a single activity. All three read and
 * write the index with no suspension in between, so another coroutine on the same thread cannot
 * slip in and have its change overwritten.
 */
#include "state/agenda_reminders.h"

#include "services/atomic_file.h"
#include "services/client/brixalon_date_utils.h"
#include "services/device/notification_service.h"
#include "services/json_depth.h"
#include "state/local_prefs.h"
#include "state/sales_session_provider.h"

#include <QFile>
#include <QRegularExpression>

#include <map>

namespace {
using Json = nlohmann::ordered_json;

QString textOf(const Json &value) { return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString(); }

std::string utc(const QDateTime &value) { return BrixalonDateUtils::formatBrixalonDateTime(value).toStdString(); }

std::string isoUtc(const QDateTime &value) { return value.toUTC().toString(Qt::ISODateWithMs).toStdString(); }

// `set` keeps milliseconds, finer than the server texts, because rearm compares it with the moment
// the list was asked for.
Json entry(qint64 userId, const QDateTime &start, const QDateTime &at, const QDateTime &set)
{
    return Json{{"user", userId}, {"start", utc(start)}, {"at", utc(at)}, {"set", isoUtc(set)}};
}

// The reminder a listed activity calls for.
struct Armed {
    qint64 id = 0;
    QString body;
    QDateTime start;
    QDateTime at;
};

// The event must be an object, since value() throws otherwise; listEvents lets only objects
// through. Gives none without a marker of at least one minute, a start text and an integer id.
std::optional<Armed> reminderOf(const AgendaEvent &event, const QDateTime &now)
{
    const int minutes = AgendaReminders::markerMinutes(textOf(event.value("description", Json()))).value_or(0);
    if (minutes < 1)
        return std::nullopt;
    const QString startText = textOf(event.value("start", Json()));
    if (startText.isEmpty())
        return std::nullopt;
    // An unreadable start counts as now, which puts the reminder time in the past, so rearm does
    // not schedule it.
    const QDateTime start = BrixalonDateUtils::parseBrixalonDateTime(startText).value_or(now);
    const Json id = event.value("id", Json());
    if (!id.is_number_integer())
        return std::nullopt;
    // A start of 10:00 with a marker of 15 gives 09:45. Widening before the multiplication keeps a
    // large minute count from overflowing int.
    return Armed{id.get<qint64>(), textOf(event.value("name", Json())), start, start.addSecs(-qint64(minutes) * 60)};
}

// When the indexed reminder was scheduled; none for entries written before that was kept.
std::optional<QDateTime> setAt(const Json &row)
{
    const QDateTime set = QDateTime::fromString(textOf(row.value("set", Json())), Qt::ISODateWithMs);
    return set.isValid() ? std::optional<QDateTime>(set) : std::nullopt;
}
} // namespace

AgendaReminders AgendaReminders::forDevice()
{
    return AgendaReminders(detail::stateFolder() + QStringLiteral("/agenda_reminders.json"));
}

std::optional<int> AgendaReminders::markerMinutes(const QString &text)
{
    static const QRegularExpression marker(QStringLiteral("\\[REMINDER:(\\d+)\\]"));
    const QRegularExpressionMatch match = marker.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    // "[REMINDER:15]" gives 15; a run of digits beyond the range of int matches the pattern but
    // fails here.
    const int minutes = match.captured(1).toInt(&ok);
    return ok ? std::optional<int>(minutes) : std::nullopt;
}

QCoro::Task<> AgendaReminders::schedule(qint64 userId, qint64 id, QString title, QString body, QDateTime start,
                                        QDateTime scheduledAt)
{
    Json index = readIndex();
    // The entry is built before the service call because that call moves both date-times away.
    index[std::to_string(id)] = entry(userId, start, scheduledAt, QDateTime::currentDateTime());
    writeIndex(index);
    co_await NotificationService::instance().schedule(id, std::move(title), std::move(body), std::move(scheduledAt),
                                                      std::move(start));
}

QCoro::Task<> AgendaReminders::cancel(qint64 id)
{
    Json index = readIndex();
    // erase answers how many keys it removed, so the file is left alone for an id that was not
    // indexed; the notification is cancelled either way.
    if (index.erase(std::to_string(id)))
        writeIndex(index);
    co_await NotificationService::instance().cancel(id);
}

QCoro::Task<> AgendaReminders::rearm(qint64 userId, std::vector<AgendaEvent> events, QDateTime from, QDateTime to, QDateTime now,
                                     QDateTime asked)
{
    // Each listed activity's reminder time; those still to come are handed over again.
    std::map<qint64, std::string> calledFor;
    std::vector<Armed> armed;
    for (const AgendaEvent &event : events) {
        if (auto reminder = reminderOf(event, now)) {
            // Times already past are noted too, so that the stale check below finds them still
            // called for and leaves their entries alone; only future ones are scheduled again.
            calledFor[reminder->id] = utc(reminder->at);
            if (reminder->at > now)
                armed.push_back(std::move(*reminder));
        }
    }

    // A full list may have left out activities after its last start.
    bool endIncluded = true;
    // If the last row of a full list starts at 12:00, others starting at 12:00 may have been cut
    // off, so the range then ends just before 12:00. This relies on the rows being sorted by
    // start.
    if (events.size() >= size_t(CalendarProvider::listLimit)) {
        if (const auto last = BrixalonDateUtils::parseBrixalonDateTime(textOf(events.back().value("start", Json())))) {
            to = *last;
            endIncluded = false;
        }
    }
    Json index = readIndex();
    // Overwrites an entry of the same id before the stale check, so a moved activity is not judged
    // by its old times.
    for (const Armed &reminder : armed)
        index[std::to_string(reminder.id)] = entry(userId, reminder.start, reminder.at, now);
    std::vector<qint64> stale;
    for (auto it = index.begin(); it != index.end();) {
        bool ok = false;
        const qint64 id = QString::fromStdString(it.key()).toLongLong(&ok);
        const Json &row = it.value();
        const auto start = BrixalonDateUtils::parseBrixalonDateTime(textOf(row.value("start", Json())));
        const bool ownUser = row.value("user", Json()) == Json(userId);
        const bool beforeRange = start && *start < from;
        const bool inRange = start && *start >= from && (endIncluded ? *start <= to : *start < to);
        // Scheduled after the rows were asked for: this list cannot know its activity.
        const auto set = setAt(row);
        // A reminder saved while the request was under way has a `set` later than `asked` and is
        // kept; an entry without `set` counts as old.
        const bool newer = set && *set >= asked;
        const auto called = calledFor.find(id);
        // The reminder time must match as well as the id. If the entry says 09:45 and the activity
        // has moved so that its reminder falls at 08:45, already past, the entry no longer matches
        // and can go.
        const bool stillCalledFor = called != calledFor.end() && Json(called->second) == row.value("at", Json());
        // Entries of other users, with unreadable ids or starting after the range stay. So do
        // those whose own start does not parse, as both range tests are then false.
        if (ok && ownUser && !newer && (beforeRange || (inRange && !stillCalledFor))) {
            stale.push_back(id);
            // erase answers the next position; `row` refers to the removed entry and must not be
            // used after it.
            it = index.erase(it);
        } else {
            ++it;
        }
    }
    writeIndex(index);

    NotificationService &service = NotificationService::instance();
    for (const Armed &reminder : armed)
        co_await service.schedule(reminder.id, QStringLiteral("Recordatorio"), reminder.body, reminder.at, reminder.start);
    for (const qint64 id : stale)
        co_await service.cancel(id);
}

QCoro::Task<std::vector<AgendaEvent>> AgendaReminders::listOwnAndRearm(CalendarProvider *calendar, qint64 ownUid)
{
    // Taken before the request, so that reminders scheduled during the wait count as newer. The
    // clock is read again afterwards to decide which reminders are still to come.
    const QDateTime asked = QDateTime::currentDateTime();
    const QDateTime from = asked.addSecs(-kBackSeconds);
    const QDateTime to = asked.addSecs(kAheadSeconds);
    std::vector<AgendaEvent> events = co_await calendar->listEvents(from, to, ownUid);
    AgendaReminders reminders = forDevice();
    co_await reminders.rearm(ownUid, events, from, to, QDateTime::currentDateTime(), asked);
    co_return events;
}

bool AgendaReminders::isSet(const Json &index, qint64 id) { return index.contains(std::to_string(id)); }

QString AgendaReminders::reminderLine(int minutes, bool setHere)
{
    if (minutes < 1)
        return QStringLiteral("Recordatorio: desactivado");
    if (setHere)
        return QStringLiteral("Recordatorio: %1 min antes (solo este dispositivo)").arg(minutes);
    return QStringLiteral("Recordatorio: %1 min antes (sin programar en este dispositivo)").arg(minutes);
}

Json AgendaReminders::readIndex() const
{
    QFile in(_indexPath);
    if (!in.open(QIODevice::ReadOnly))
        return Json::object();
    const QByteArray text = in.readAll();
    if (JsonDepth::exceeds(std::string_view(text.constData(), std::size_t(text.size()))))
        return Json::object();
    // With exceptions switched off, broken text parses to a discarded value, which is not an
    // object and so counts as an empty index, like an unreadable file.
    auto parsed = Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    return parsed.is_object() ? parsed : Json::object();
}

void AgendaReminders::writeIndex(const Json &index) const
{
    // `replace` puts the Unicode replacement character where text is not valid UTF-8; the default
    // handler would throw.
    const std::string text = index.dump(-1, ' ', false, Json::error_handler_t::replace);
    // A lost index only keeps stale reminders a little longer.
    (void)AtomicFile::write(_indexPath, QByteArray::fromStdString(text));
}
