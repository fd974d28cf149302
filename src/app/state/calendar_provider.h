#pragma once

#include "state/session_bound_provider.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

class SalesSessionProvider;

// One calendar.event record exactly as search_read delivers it (the server's `false` where a
// field is empty): id, name, start and stop (UTC "yyyy-MM-dd HH:mm:ss"), allday, location,
// description, user_id ([id, name]) and partner_ids.
using AgendaEvent = nlohmann::ordered_json;

// The agenda state object: lists, creates, changes and deletes the server's activities, always
// online through the bound session object's client. It keeps nothing and never notifies.
// Date-times given are local; they are sent as UTC server texts.
//
// Failures: unbound, every operation throws std::logic_error "SalesSessionProvider no
// inicializado". Without a client, listEvents and createEvent throw BrixalonException "Cliente
// BRIXALON no inicializado." and pass the client's failures on; updateEvent and deleteEvent
// answer false for those.
class CalendarProvider : public SessionBoundProvider {
    Q_OBJECT
public:
    using SessionBoundProvider::SessionBoundProvider;

    static constexpr int listLimit = 200;

    // The user's activities whose start lies in [from, to], at most `listLimit` by start.
    QCoro::Task<std::vector<AgendaEvent>> listEvents(QDateTime from, QDateTime to, qint64 userId);
    // Answers the new record's id. Location and description are trimmed and left out when blank;
    // the name is sent as given.
    QCoro::Task<qint64> createEvent(QString description, QString location, QString name, QDateTime start, QDateTime stop,
                                    std::optional<qint64> userId);
    // Writes name, start, stop and the trimmed location and description (empty ones as "").
    QCoro::Task<bool> updateEvent(QString description, qint64 id, QString location, QString name, QDateTime start,
                                  QDateTime stop);
    QCoro::Task<bool> deleteEvent(qint64 id);

private:
    SalesSessionProvider &_session() const { return session(); }
};
