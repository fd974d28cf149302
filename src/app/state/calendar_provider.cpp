/*
 * Translates agenda operations into search, create, write and unlink calls on one server model.
 * Each operation takes the bound session, builds its domain or values in a plain helper where it
 * needs them, and awaits the session's client. Listing and creating let exceptions through to the
 * caller, while updating and deleting turn those of the client call into false.
 */
#include "state/calendar_provider.h"

#include "services/client/brixalon_client.h"
#include "services/client/brixalon_date_utils.h"
#include "state/sales_session_provider.h"

namespace {
using Json = nlohmann::ordered_json;

const QString kModel = QStringLiteral("calendar.event");

std::string utc(const QDateTime &value) { return BrixalonDateUtils::formatBrixalonDateTime(value).toStdString(); }

// Domains and values are built outside the coroutines (GCC 12 mis-compiles braced lists there).
Json rangeDomain(const QDateTime &from, const QDateTime &to, qint64 userId)
{
    // The server joins conditions listed side by side with "and"; both ends of the range are
    // included.
    return Json::array(
        {Json::array({"start", ">=", utc(from)}), Json::array({"start", "<=", utc(to)}), Json::array({"user_id", "=", userId})});
}

QStringList listedFields()
{
    return {QStringLiteral("name"),     QStringLiteral("start"),       QStringLiteral("stop"),    QStringLiteral("allday"),
            QStringLiteral("location"), QStringLiteral("description"), QStringLiteral("user_id"), QStringLiteral("partner_ids")};
}

Json createValues(const QString &description, const QString &location, const QString &name, const QDateTime &start,
                  const QDateTime &stop, std::optional<qint64> userId)
{
    Json values = Json::object();
    values["name"] = name.toStdString();
    values["start"] = utc(start);
    values["stop"] = utc(stop);
    values["allday"] = false;
    if (const QString text = location.trimmed(); !text.isEmpty())
        values["location"] = text.toStdString();
    if (const QString text = description.trimmed(); !text.isEmpty())
        values["description"] = text.toStdString();
    // Without a user the key is left out, which leaves the choice of owner to the server.
    if (userId)
        values["user_id"] = *userId;
    return values;
}

// Location and description go out even when blank, unlike in createValues: a key left out of a
// write keeps its old value, so clearing a field needs the "". The owner and `allday` are not sent
// and stay as they are.
Json updateValues(const QString &description, const QString &location, const QString &name, const QDateTime &start,
                  const QDateTime &stop)
{
    Json values = Json::object();
    values["name"] = name.toStdString();
    values["start"] = utc(start);
    values["stop"] = utc(stop);
    values["location"] = location.trimmed().toStdString();
    values["description"] = description.trimmed().toStdString();
    return values;
}

// The parentheses matter: oneId(7) is [7], while braces would make the list [1, 7].
QList<qint64> oneId(qint64 id) { return QList<qint64>(1, id); }
} // namespace

// The parameters come by value because a coroutine keeps them in its frame across suspensions; a
// reference could dangle by then.
QCoro::Task<std::vector<AgendaEvent>> CalendarProvider::listEvents(QDateTime from, QDateTime to, qint64 userId)
{
    SalesSessionProvider &session = _session();
    const Json domain = rangeDomain(from, to, userId);
    const auto rpc = session.client();
    // AgendaReminders::rearm depends on this order: it takes the last row's start as the end of
    // what a full list covers.
    const QString order = QStringLiteral("start asc");
    const Json rows = co_await rpc->searchRead(kModel, session.baseContext(), domain, listedFields(), listLimit, 0, order);
    std::vector<AgendaEvent> events;
    // Entries that are not objects are dropped, so readers can call value() on each event.
    for (const Json &row : rows)
        if (row.is_object())
            events.push_back(row);
    co_return events;
}

QCoro::Task<qint64> CalendarProvider::createEvent(QString description, QString location, QString name, QDateTime start,
                                                  QDateTime stop, std::optional<qint64> userId)
{
    SalesSessionProvider &session = _session();
    const Json values = createValues(description, location, name, start, stop, userId);
    const auto rpc = session.client();
    const qint64 id = co_await rpc->create(kModel, session.baseContext(), values);
    co_return qint64(id);
}

QCoro::Task<bool> CalendarProvider::updateEvent(QString description, qint64 id, QString location, QString name, QDateTime start,
                                                QDateTime stop)
{
    // Taken outside the try, so that an unbound provider throws instead of answering false.
    SalesSessionProvider &session = _session();
    const Json values = updateValues(description, location, name, start, stop);
    try {
        // Fetched inside the try, so that a failure to get the client also answers false.
        const auto rpc = session.client();
        const bool accepted = co_await rpc->write(kModel, session.baseContext(), oneId(id), values);
        co_return bool(accepted);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> CalendarProvider::deleteEvent(qint64 id)
{
    // Outside the try for the same reason as in updateEvent.
    SalesSessionProvider &session = _session();
    try {
        const auto rpc = session.client();
        const bool deleted = co_await rpc->unlink(kModel, session.baseContext(), oneId(id));
        co_return bool(deleted);
    } catch (...) {
        co_return false;
    }
}
