// The agenda state object against the stand-in, in a zone six hours behind UTC: what each
// operation sends, what it answers, its failure table and the stand-in's record rules.
#include "agenda_world.h"

#include "services/client/brixalon_exception.h"

using agendatest::AgendaWorld;
using agendatest::Json;
using routetest::failureOf;
using routetest::j;
using routetest::stateErrorOf;

namespace {
// Both bounds are local wall-clock times, built before `initTestCase` sets the zone. They match
// the UTC values noted here only because the zone is applied when a time is converted: 09:00 plus
// six hours is 15:00.
const QDateTime kFrom(QDate(2026, 3, 2), QTime(9, 0)); // 15:00:00 UTC
const QDateTime kTo(QDate(2026, 3, 9), QTime(9, 0)); // 2026-03-09 15:00:00 UTC

// Keeps the order of the answer, so comparing the result checks the sorting as well as which rows
// came back.
std::vector<int> idsOf(const std::vector<AgendaEvent> &events)
{
    std::vector<int> out;
    for (const auto &e : events)
        out.push_back(e["id"].get<int>());
    return out;
}
} // namespace

// Each test function builds its own `AgendaWorld`, so records, faults and sessions do not carry
// over from one to the next. Only the process-wide zone is shared.
class TestCalendarProvider : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this slot once, before the first test function, so the zone is in place for
    // every conversion the tests make.
    void initTestCase() { agendatest::useZoneSixHoursBehindUtc(); }

    void listSendsUtcRangeFieldsOrderAndLimit();
    void listKeepsTheEarliestTwoHundred();
    void createSendsUtcTimesAndOnlyFilledValues_data();
    void createSendsUtcTimesAndOnlyFilledValues();
    void updateWritesAllFiveValues();
    void failureTable();
    void recordRulesFollowSupervision();
};

// Puts activities exactly on both bounds and one second outside each, so a change from inclusive
// to exclusive limits shows up as a missing or an extra id.
void TestCalendarProvider::listSendsUtcRangeFieldsOrderAndLimit()
{
    AgendaWorld w;
    w.signIn();
    const int atStart = w.event("inicio", w.srv.uid, "2026-03-02 15:00:00");
    const int inside = w.event("dentro", w.srv.uid, "2026-03-04 10:00:00");
    const int atEnd = w.event("fin", w.srv.uid, "2026-03-09 15:00:00");
    w.event("antes", w.srv.uid, "2026-03-02 14:59:59", "2026-03-02 18:00:00"); // still running at the start
    w.event("después", w.srv.uid, "2026-03-09 15:00:01");
    // Lies inside the range and Ana may read it as Beto's supervisor, so only the user condition
    // keeps it out of the answer.
    w.event("de Beto", w.betoUid, "2026-03-04 10:00:00");

    const auto events = brixtest::await(w.calendar->listEvents(kFrom, kTo, w.srv.uid));
    QCOMPARE(idsOf(events), (std::vector<int>{atStart, inside, atEnd}));
    // The start comes back as the server's UTC text; it is not turned into local time (04:00
    // here).
    QCOMPARE(QString::fromStdString(events[1]["start"].get<std::string>()), QStringLiteral("2026-03-04 10:00:00"));
    QVERIFY(events[1]["location"] == Json(false));

    const auto calls = w.calls("calendar.event/search_read");
    // One request must be enough: a second page or a follow-up read would fail here.
    QCOMPARE(calls.size(), size_t(1));
    const Json &p = calls[0];
    // The single positional argument is the domain. Its three conditions carry no operator, which
    // the server reads as "and". Both limits apply to `start`, which is why an activity that began
    // earlier but is still running is not listed.
    QCOMPARE(j(p["args"]), j(Json::array({Json::array({Json::array({"start", ">=", "2026-03-02 15:00:00"}),
                                                       Json::array({"start", "<=", "2026-03-09 15:00:00"}),
                                                       Json::array({"user_id", "=", w.srv.uid})})})));
    // Compared as an array, so the order of the fields counts as well as their names.
    QCOMPARE(j(p["kwargs"]["fields"]),
             j(Json::array({"name", "start", "stop", "allday", "location", "description", "user_id", "partner_ids"})));
    QVERIFY(p["kwargs"]["limit"] == Json(200));
    QVERIFY(p["kwargs"]["offset"] == Json(0));
    QVERIFY(p["kwargs"]["order"] == Json("start asc"));
    // Only the kind of value is checked; what the context holds is left open here.
    QVERIFY(p["kwargs"]["context"].is_object());
}

// Seeds 205 activities one minute apart, from a0 at 00:00 to a204 at 03:24 UTC on 3 March, all
// inside the range. The limit of 200 must keep a0 to a199 and drop the five latest.
void TestCalendarProvider::listKeepsTheEarliestTwoHundred()
{
    AgendaWorld w;
    w.signIn();
    // Stored latest first, so the server's order comes from "start asc".
    for (int i = 204; i >= 0; --i)
        w.event("a" + std::to_string(i), w.srv.uid,
                QDateTime(QDate(2026, 3, 3), QTime(0, 0), Qt::UTC).addSecs(i * 60).toString("yyyy-MM-dd HH:mm:ss").toStdString());
    const auto events = brixtest::await(w.calendar->listEvents(kFrom, kTo, w.srv.uid));
    QCOMPARE(events.size(), size_t(200));
    QVERIFY(events.front()["name"] == Json("a0"));
    QVERIFY(events.back()["name"] == Json("a199"));
}

// Qt Test calls this before the test of the same name and runs that test once per row. The
// expected values leave out the user, whose id exists only once the test has built its world.
void TestCalendarProvider::createSendsUtcTimesAndOnlyFilledValues_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("withUser");
    QTest::addColumn<Json>("expected");
    // The spaces around the name stay, unlike those around description and location. With the zone
    // applied, 09:00 becomes 15:00 and 10:30 becomes 16:30.
    const Json base{
        {"name", " [Cita][Medio] Visita "}, {"start", "2026-03-02 15:00:00"}, {"stop", "2026-03-02 16:30:00"}, {"allday", false}};
    Json all = base;
    all["location"] = "Oficina";
    // Trimming touches only the ends: the line break between the notes and the reminder mark must
    // survive.
    all["description"] = "Notas\n[REMINDER:30]";
    QTest::newRow("everything, trimmed") << " Notas\n[REMINDER:30] \n"
                                         << "  Oficina " << true << all;
    // Blank text means the key is absent from the request, not sent as an empty string; an absent
    // user is left out in the same way.
    Json blanks = base;
    QTest::newRow("blank location and description, no user") << " \t\n"
                                                             << "   " << false << blanks;
}

void TestCalendarProvider::createSendsUtcTimesAndOnlyFilledValues()
{
    QFETCH(QString, description);
    QFETCH(QString, location);
    QFETCH(bool, withUser);
    QFETCH(Json, expected);
    AgendaWorld w;
    w.signIn();
    // Beto's id is known only now. Without a user the expected object keeps no `user_id` key at
    // all, so a null or zero sent in its place would fail the comparison.
    if (withUser)
        expected["user_id"] = w.betoUid;
    const std::optional<qint64> user = withUser ? std::optional<qint64>(w.betoUid) : std::nullopt;
    const qint64 id = brixtest::await(w.calendar->createEvent(description, location, QStringLiteral(" [Cita][Medio] Visita "),
                                                              QDateTime(QDate(2026, 3, 2), QTime(9, 0)),
                                                              QDateTime(QDate(2026, 3, 2), QTime(10, 30)), user));
    QVERIFY(id > 0);
    QCOMPARE(j(w.lastArgs("calendar.event/create")), j(Json::array({expected})));
    // Reads the record back by the answered id, which shows that the id belongs to the activity
    // just created and is not merely positive.
    QVERIFY(w.stored(int(id))["start"] == Json("2026-03-02 15:00:00"));
}

// An update differs from a creation in how it treats blanks: all five values are always written,
// so an emptied field replaces the old text instead of leaving it in place.
void TestCalendarProvider::updateWritesAllFiveValues()
{
    AgendaWorld w;
    w.signIn();
    // Starts with a filled description and location, so that there is something to clear.
    const int id = w.event("x", w.srv.uid, "2026-03-04 10:00:00", {}, "vieja", "Calle 1");
    // A description of spaces and a null location both have to arrive as "". Start and stop are
    // equal, which is accepted as it stands.
    QVERIFY(brixtest::await(w.calendar->updateEvent(QStringLiteral("  "), id, QString(), QStringLiteral("[Visita][Alto] y"),
                                                    QDateTime(QDate(2026, 3, 5), QTime(9, 0)),
                                                    QDateTime(QDate(2026, 3, 5), QTime(9, 0)))));
    const Json expected{{"name", "[Visita][Alto] y"},
                        {"start", "2026-03-05 15:00:00"},
                        {"stop", "2026-03-05 15:00:00"},
                        {"location", ""},
                        {"description", ""}};
    QCOMPARE(j(w.lastArgs("calendar.event/write")), j(Json::array({Json::array({id}), expected})));
    // The write carries no `user_id`, so the activity keeps its owner.
    QVERIFY(w.stored(id)["user_id"] == Json(w.srv.uid));
}

// Goes through the failures in stages: no session object, no client, a server that refuses, and a
// server that answers in the wrong shape. After the first stage, listing and creating fail with a
// message while updating and deleting just answer false.
void TestCalendarProvider::failureTable()
{
    AgendaWorld w;
    const QDateTime t(QDate(2026, 3, 2), QTime(9, 0));
    const QString unbound = QStringLiteral("SalesSessionProvider no inicializado");
    // Never given a session provider, unlike the one in `w`. Here all four operations report the
    // error, including update and delete.
    CalendarProvider loose;
    QCOMPARE(stateErrorOf(loose.listEvents(t, t, 1)), unbound);
    QCOMPARE(stateErrorOf(loose.createEvent({}, {}, QStringLiteral("x"), t, t, std::nullopt)), unbound);
    QCOMPARE(stateErrorOf(loose.updateEvent({}, 1, {}, QStringLiteral("x"), t, t)), unbound);
    QCOMPARE(stateErrorOf(loose.deleteEvent(1)), unbound);

    // Never signed in, then signed out: the same answers.
    const QString noClient = QStringLiteral("Cliente BRIXALON no inicializado.");
    // The first round ends by signing in and out again, so the second one meets a provider that
    // had a client and lost it.
    for (int round = 0; round < 2; ++round) {
        QCOMPARE(failureOf(w.calendar->listEvents(t, t, 1)), noClient);
        QCOMPARE(failureOf(w.calendar->createEvent({}, {}, QStringLiteral("x"), t, t, std::nullopt)), noClient);
        QCOMPARE(brixtest::await(w.calendar->updateEvent({}, 1, {}, QStringLiteral("x"), t, t)), false);
        QCOMPARE(brixtest::await(w.calendar->deleteEvent(1)), false);
        if (round == 0) {
            w.signIn();
            brixtest::await(w.h.provider->logout());
        }
    }

    // The rounds above end signed out; without a new session the calls below would stop at the
    // missing client and never reach the server.
    w.signIn();
    const int id = w.event("x", w.srv.uid, "2026-03-04 10:00:00");
    for (const char *method : {"search_read", "create", "write", "unlink"})
        w.srv.server.addFault(std::string("calendar.event/") + method,
                              standin::Fault::rpcError("odoo.exceptions.UserError", "Rechazado por el servidor"));
    QCOMPARE(failureOf(w.calendar->listEvents(t, t, w.srv.uid)), QStringLiteral("Rechazado por el servidor"));
    QCOMPARE(failureOf(w.calendar->createEvent({}, {}, QStringLiteral("x"), t, t, std::nullopt)),
             QStringLiteral("Rechazado por el servidor"));
    QCOMPARE(brixtest::await(w.calendar->updateEvent({}, id, {}, QStringLiteral("x"), t, t)), false);
    QCOMPARE(brixtest::await(w.calendar->deleteEvent(id)), false);
    // The refused unlink left the record in place, so the false above agrees with what the server
    // holds.
    QVERIFY(w.srv.server.record("calendar.event", id).has_value());

    // Answers of another shape.
    w.srv.server.registerMethod("calendar.event", "search_read", [](const standin::CallRequest &) { return Json("x"); });
    w.srv.server.registerMethod("calendar.event", "create", [](const standin::CallRequest &) { return Json("x"); });
    // A write counts as done only when the answer is the boolean true; the number 1 gives false.
    w.srv.server.registerMethod("calendar.event", "write", [](const standin::CallRequest &) { return Json(1); });
    QCOMPARE(failureOf(w.calendar->listEvents(t, t, w.srv.uid)),
             QStringLiteral("Respuesta inesperada de search_read en calendar.event."));
    QCOMPARE(failureOf(w.calendar->createEvent({}, {}, QStringLiteral("x"), t, t, std::nullopt)),
             QStringLiteral("Respuesta inesperada de create en calendar.event."));
    QCOMPARE(brixtest::await(w.calendar->updateEvent({}, id, {}, QStringLiteral("x"), t, t)), false);
}

// Seeds both activities straight into the server before anyone signs in, then looks at them
// through two sessions in turn.
void TestCalendarProvider::recordRulesFollowSupervision()
{
    AgendaWorld w;
    const int anas = w.event("de Ana", w.srv.uid, "2026-03-04 10:00:00");
    const int betos = w.event("de Beto", w.betoUid, "2026-03-04 11:00:00");
    const QDateTime t(QDate(2026, 3, 5), QTime(9, 0));

    // Ana supervises Beto: she reads and changes his activities.
    w.signIn();
    QCOMPARE(idsOf(brixtest::await(w.calendar->listEvents(kFrom, kTo, w.betoUid))), std::vector<int>{betos});
    QVERIFY(brixtest::await(w.calendar->updateEvent({}, betos, {}, QStringLiteral("cambiado"), t, t)));
    QVERIFY(w.stored(betos)["name"] == Json("cambiado"));

    // Beto sees nothing of Ana's, and the server refuses his write and unlink of it.
    brixtest::await(w.h.provider->logout());
    w.signIn(QStringLiteral("beto"));
    // Reading another user's activities is not a failure: the rows are filtered out and the list
    // is simply empty.
    QVERIFY(brixtest::await(w.calendar->listEvents(kFrom, kTo, w.srv.uid)).empty());
    // False alone does not tell a refusal from another failure, so the stored name is checked
    // below to show that neither this write nor the unlink took effect.
    QCOMPARE(brixtest::await(w.calendar->updateEvent({}, anas, {}, QStringLiteral("ajeno"), t, t)), false);
    QCOMPARE(brixtest::await(w.calendar->deleteEvent(anas)), false);
    QVERIFY(w.stored(anas)["name"] == Json("de Ana"));
    // Beto may delete his own activity even though Ana changed it last.
    QVERIFY(brixtest::await(w.calendar->deleteEvent(betos)));
    QVERIFY(!w.srv.server.record("calendar.event", betos));
}

QTEST_MAIN(TestCalendarProvider)
#include "tst_calendar_provider.moc"
