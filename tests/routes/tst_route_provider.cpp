// The route state object against the stand-in's route module: the arguments of every call,
// the fallbacks for answers of another shape, the unbound and signed-out failures, the
// position source over a replayed NMEA log, and route tracking.
#include "route_world.h"

#include "nmea_replay.h"
#include "services/pending_result.h"
#include "state/route_visit_registration.h"

#include <QPointer>
#include <QSignalSpy>

using routetest::failureOf;
using routetest::j;
using routetest::Json;
using routetest::stateErrorOf;
using routetest::World;

namespace {
using Fix = std::optional<RouteGpsFix>;

// Sets only the three given fields; the rest of the fix, its timestamp included, keeps its
// default. A fix built without an accuracy holds nullopt there, not 0.
RouteGpsFix fixAt(double latitude, double longitude, std::optional<double> accuracy = std::nullopt)
{
    RouteGpsFix fix;
    fix.latitude = latitude;
    fix.longitude = longitude;
    fix.accuracy = accuracy;
    return fix;
}

// A fix source whose answers the test releases.
struct HeldFixes {
    // Raised before the wait begins, so a test can see that a position was asked for while no
    // answer has been given yet.
    int asked = 0;
    // One handle per request, in the order asked. Released handles stay in the list, so a second
    // release() also sets the earlier ones again. This relies on copies of a PendingResult sharing
    // one state: the coroutine awaits its own copy while the test answers this one.
    std::vector<PendingResult<Fix>> waiting;

    // Gives the same fix to every request made so far. A request made afterwards waits for another
    // release().
    void release(const Fix &fix)
    {
        for (auto &p : waiting)
            p.set(fix);
    }
};

// The shared pointer is taken by value so that the coroutine frame keeps the HeldFixes alive while
// it is suspended, even when the caller's copy is gone.
QCoro::Task<Fix> heldFix(std::shared_ptr<HeldFixes> held)
{
    // A QCoro task runs at once up to its first suspension, so the count has already risen when
    // the call returns, without a turn of the event loop.
    ++held->asked;
    PendingResult<Fix> answer;
    // Has to come before the co_await: once suspended, nothing here runs until the answer, and
    // release() would find no handle to set.
    held->waiting.push_back(answer);
    const Fix fix = co_await answer;
    co_return Fix(fix);
}

// Each call of the returned function is a new heldFix() request, but all of them count in the same
// HeldFixes that the test holds.
SalesRouteProvider::FixSource heldSource(const std::shared_ptr<HeldFixes> &held)
{
    return [held] { return heldFix(held); };
}

// The evidence a test's picker hands over: "image" (foto.png), "none" (declined) or "throws".
QCoro::Task<std::optional<VisitEvidence>> pickedEvidence(QString mode)
{
    // This is a coroutine, so the exception is kept in the task and comes out where the task is
    // awaited, not where the picker is called.
    if (mode == QLatin1String("throws"))
        throw std::runtime_error("no se pudo leer");
    if (mode == QLatin1String("none"))
        co_return std::nullopt;
    VisitEvidence evidence;
    evidence.name = QStringLiteral("foto.png");
    // The bytes ABC are QUJD in base64, which is the image text visitRegistrationEvidence()
    // expects in the create call.
    evidence.bytes = QByteArrayLiteral("ABC");
    co_return evidence;
}

// Runs a task started earlier to its end.
template <typename T> void finish(QCoro::Task<T> &task) { brixtest::await(std::move(task)); }

// Takes the route id from the first positional argument of each logged position call, in call
// order. It reads the server's log, so after clearLog() it shows only the pings sent since then.
std::vector<qint64> pingedRoutes(const World &w)
{
    std::vector<qint64> out;
    for (const Json &params : w.calls("brixalon.sales.route/mobile_track_position"))
        out.push_back(params["args"][0].get<qint64>());
    return out;
}
} // namespace

// A slot ending in _data supplies the rows for the slot of the same name. Tests that need a server
// build their own World, so neither records nor tracking carry over from one to the next. The
// usual path is to create records, sign in, call w.routes, and then compare both the returned
// value and the arguments the server logged. answerWith() replaces the answer of one route method,
// which is how the odd answer shapes get in.
class TstRouteProvider : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The provider is built alone and given no session. The group question answers false without
    // failing, while the five operations below fail with the same message.
    void unboundObjectFailsEveryOperation()
    {
        SalesRouteProvider routes;
        const QString unbound = QStringLiteral("SalesSessionProvider no inicializado");
        QVERIFY(!routes.isSupervisorOrAdmin());
        QCOMPARE(stateErrorOf(routes.myRoutes()), unbound);
        QCOMPARE(stateErrorOf(routes.routePlan(1)), unbound);
        QCOMPARE(stateErrorOf(routes.checkIn(1, 2, QStringLiteral("phone"), std::nullopt, std::nullopt, std::nullopt, 0)),
                 unbound);
        QCOMPARE(stateErrorOf(routes.supervisorDashboard(QDateTime::currentDateTime())), unbound);
        QCOMPARE(stateErrorOf(routes.ping(fixAt(14.1, -87.2), 1)), unbound);
    }

    void supervisorOrAdminByGroup_data()
    {
        QTest::addColumn<QStringList>("groups"); // after "brixalon_route_audit.group_brixalon_sales_route_"
        QTest::addColumn<bool>("supervisorOrAdmin");
        QTest::newRow("route user") << QStringList{"user"} << false;
        QTest::newRow("supervisor") << QStringList{"user", "supervisor"} << true;
        // Only the admin group is given here, so the expected true shows that an administrator
        // does not need the supervisor group as well.
        QTest::newRow("administrator, not supervisor") << QStringList{"admin"} << true;
    }
    void supervisorOrAdminByGroup()
    {
        QFETCH(QStringList, groups);
        QFETCH(bool, supervisorOrAdmin);
        brixtest::SessionServerOptions options;
        // The rows hold only the last part of each group name: "admin" becomes
        // brixalon_route_audit.group_brixalon_sales_route_admin. The groups must be in the options
        // before the World is built from them.
        for (const QString &group : groups)
            options.groups.push_back("brixalon_route_audit.group_brixalon_sales_route_" + group.toStdString());
        World w(options);
        w.signIn();
        // Checked apart from the combined answer, so the supervisor row shows both sides: not an
        // administrator, yet allowed as supervisor or administrator.
        QCOMPARE(w.h.provider->isRouteAdmin(), groups.contains(QStringLiteral("admin")));
        QCOMPARE(w.routes->isSupervisorOrAdmin(), supervisorOrAdmin);
    }

    void signedOutOrWithoutModuleNeverCallsTheServer()
    {
        // No routes module and no client: an empty list, the server never asked.
        World bare(brixtest::SessionServerOptions{}, false);
        QVERIFY(brixtest::await(bare.routes->myRoutes()).empty());
        // Looks at the whole log, not at one method: before the sign-in the empty list must have
        // cost no request at all.
        QVERIFY(bare.srv.server.requests().empty());

        // Signed in without the module: still no route call.
        bare.signIn();
        QVERIFY(!bare.routes->isSupervisorOrAdmin());
        QVERIFY(brixtest::await(bare.routes->myRoutes()).empty());
        // The sign-in itself has filled the log by now, so only calls of this method are counted.
        QCOMPARE(bare.calls("brixalon.sales.route/mobile_my_routes").size(), size_t(0));

        // Module present but signed out: the client check fails.
        World w;
        const QString noClient = QStringLiteral("Cliente BRIXALON no inicializado.");
        // With the module present, being signed out is a failure with a message, unlike the empty
        // list that the World without the module gives above.
        QCOMPARE(failureOf(w.routes->routePlan(w.anaRoute)), noClient);
        QCOMPARE(failureOf(w.routes->addProof(QStringLiteral("QUJD"), QString(), QString(), 1)), noClient);
        QVERIFY(w.srv.server.requestsTo("brixalon.sales.route").empty());
    }

    void myRoutesSendsOneEmptyTextAndReadsTheRows()
    {
        World w;
        const int customer = w.partner("Abarrotes Ana", 14.08, -87.2);
        // Two lines take the default weekday and one is for "tue". The plannedCount of 2 expected
        // below shows that the Tuesday line is left out of the day's figures.
        w.plan(w.anaRoute, customer);
        w.plan(w.anaRoute, w.partner("Tienda Lunes"));
        w.plan(w.anaRoute, w.partner("Tienda Martes"), "tue");
        w.signIn();
        QVERIFY(w.routes->isSupervisorOrAdmin());

        const auto rows = brixtest::await(w.routes->myRoutes());
        // The argument list is one empty text, not an empty list: the parameter is sent even when
        // there is nothing to put in it.
        QCOMPARE(j(w.lastArgs("brixalon.sales.route/mobile_my_routes")), QStringLiteral("[\"\"]"));
        // The signed-in user's id travels in the call context, not among the positional arguments.
        QCOMPARE(w.calls("brixalon.sales.route/mobile_my_routes").front()["kwargs"]["context"]["uid"].get<int>(), w.srv.uid);
        QCOMPARE(int(rows.size()), 2); // Beto's route is not Ana's
        QCOMPARE(rows[0].id, std::optional<qint64>(w.anaRoute));
        QCOMPARE(rows[0].name, QStringLiteral("Ruta Centro"));
        QCOMPARE(rows[0].userId, std::optional<qint64>(w.srv.uid));
        QCOMPARE(rows[0].plannedCount, qint64(2));
        QCOMPARE(rows[0].targetDay, 1500.0);

        // Another shape: an empty list; entries that are not maps are dropped.
        w.answerWith("mobile_my_routes", Json{{"id", 1}});
        QVERIFY(brixtest::await(w.routes->myRoutes()).empty());
        // The number 7 is no map and is skipped; the map with only an id is kept, so one row with
        // id 9 comes out.
        w.answerWith("mobile_my_routes", Json::array({7, Json{{"id", 9}}}));
        const auto mixed = brixtest::await(w.routes->myRoutes());
        QCOMPARE(int(mixed.size()), 1);
        QCOMPARE(mixed[0].id, std::optional<qint64>(9));
    }

    void planDateArgument_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("sent");
        // An invalid QDateTime marks the row without a date; the test turns it into nullopt before
        // the call.
        QTest::newRow("none") << QDateTime() << QString();
        // The comparison is by calendar day: at 23:59 the date still counts as today and goes out
        // as an empty text, while the day before is written out as 2026-03-01.
        QTest::newRow("today, late") << QDateTime(QDate(2026, 3, 2), QTime(23, 59)) << QString();
        QTest::newRow("yesterday") << QDateTime(QDate(2026, 3, 1), QTime(10, 0)) << QStringLiteral("2026-03-01");
    }
    void planDateArgument()
    {
        QFETCH(QDateTime, date);
        QFETCH(QString, sent);
        World w;
        w.signIn();
        const auto day = date.isValid() ? std::optional<QDateTime>(date) : std::nullopt;
        const RoutePlan plan = brixtest::await(w.routes->routePlan(w.anaRoute, day));
        // The server must also have accepted the argument; a refused plan would still have logged
        // it.
        QVERIFY(!plan.error);
        const Json args = w.lastArgs("brixalon.sales.route/mobile_route_plan");
        QCOMPARE(args[0].get<int>(), w.anaRoute);
        QCOMPARE(QString::fromStdString(args[1].get<std::string>()), sent);
    }

    void planReadsTheServerAndItsRefusals()
    {
        World w;
        const int first = w.partner("Primera", 14.1, -87.2);
        const int second = w.partner("Segunda");
        // The lines are added in the opposite order of their sequence, 20 before 5. "Primera" at
        // index 0 below therefore shows that the plan is ordered by sequence and not by creation.
        w.plan(w.anaRoute, second, "mon", 20);
        w.plan(w.anaRoute, first, "mon", 5);
        // A user outside the signed-in supervisor's team. The route of this user has to be
        // refused, while betoRoute is allowed.
        const int stranger = w.srv.server.createRecord("res.users", Json{{"name", "Otra"}, {"login", "otra"}});
        const int strangerRoute = w.srv.server.createRecord("brixalon.sales.route",
                                                            Json{{"name", "Ajena"}, {"user_id", stranger}});
        w.signIn();

        const RoutePlan plan = brixtest::await(w.routes->loadRouteDetail(w.anaRoute));
        QCOMPARE(plan.routeName, QStringLiteral("Ruta Centro"));
        QCOMPARE(plan.routeUserId, std::optional<qint64>(w.srv.uid));
        QCOMPARE(int(plan.planned.size()), 2);
        QCOMPARE(plan.planned[0].partnerName, QStringLiteral("Primera"));
        QVERIFY(plan.planned[0].hasCoords());
        QVERIFY(!plan.planned[1].hasCoords());
        QCOMPARE(plan.plannedCount, qint64(2));

        // A supervisor sees the plan of a salesperson's route, nobody else's.
        QVERIFY(!brixtest::await(w.routes->routePlan(w.betoRoute)).error);
        // A refusal arrives inside the answer: the await succeeds and the plan carries the
        // server's error code.
        QCOMPARE(brixtest::await(w.routes->routePlan(strangerRoute)).error, std::optional<QString>("route_not_found"));

        // A list is no plan. The server sent no error code here, so "unexpected_response" is set
        // on the client side.
        w.answerWith("mobile_route_plan", Json::array({1, 2}));
        QCOMPARE(brixtest::await(w.routes->routePlan(w.anaRoute)).error, std::optional<QString>("unexpected_response"));
    }

    void checkInArguments_data()
    {
        QTest::addColumn<bool>("withFix");
        QTest::addColumn<QString>("note");
        QTest::addColumn<qint64>("lineId");
        // The JSON text of arguments 3 to 8: latitude, longitude, accuracy, note, order id and
        // line id.
        QTest::addColumn<QString>("tail");
        // The three blanks trim to an empty note, which is sent as null, and a line id of 0 also
        // becomes null. Only the order id 9 is left in the tail.
        QTest::newRow("no fix, blank note, line 0")
            << false << QStringLiteral("   ") << qint64(0) << QStringLiteral("[null,null,null,null,9,null]");
        QTest::newRow("fix, note trimmed, line 4") << true << QStringLiteral("  Cliente pidió catálogo ") << qint64(4)
                                                   << QStringLiteral("[14.5,-87.25,8.0,\"Cliente pidió catálogo\",9,4]");
    }
    void checkInArguments()
    {
        QFETCH(bool, withFix);
        QFETCH(QString, note);
        QFETCH(qint64, lineId);
        QFETCH(QString, tail);
        World w;
        const int customer = w.partner("Abarrotes Ana");
        w.signIn();
        const Fix fix = withFix ? Fix(fixAt(14.5, -87.25, 8.0)) : std::nullopt;
        const auto visit = brixtest::await(
            w.routes->checkIn(w.anaRoute, customer, QStringLiteral("phone"), fix, note, qint64(9), lineId));
        QVERIFY(visit);
        // The returned id must belong to a visit record that the server really holds.
        QCOMPARE(w.srv.server.record("brixalon.sales.route.visit", int(*visit)).has_value(), true);

        const Json args = w.lastArgs("brixalon.sales.route/mobile_checkin");
        // The arguments are positional, so the count is nine with or without a fix: absent values
        // go as null, because leaving one out would shift those after it.
        QCOMPARE(int(args.size()), 9);
        // The ids differ from World to World, so the first three arguments are compared with live
        // values and only the rest with the row's text.
        QCOMPARE(j(Json::array({args[0], args[1], args[2]})), j(Json::array({w.anaRoute, customer, "phone"})));
        QCOMPARE(j(Json(std::vector<Json>(args.begin() + 3, args.end()))), tail);
    }

    void checkInAnswersWithoutAnIntegerIdGiveNone_data()
    {
        QTest::addColumn<Json>("answer");
        QTest::addColumn<qint64>("expected"); // 0: none
        QTest::newRow("integer id") << Json{{"id", 7}} << qint64(7);
        // 7.0 is a number but not a JSON integer, and it is not rounded or converted into an id.
        QTest::newRow("real id") << Json{{"id", 7.0}} << qint64(0);
        QTest::newRow("false id") << Json{{"id", false}} << qint64(0);
        QTest::newRow("text id") << Json{{"id", "7"}} << qint64(0);
        QTest::newRow("a bare number") << Json(7) << qint64(0);
    }
    void checkInAnswersWithoutAnIntegerIdGiveNone()
    {
        QFETCH(Json, answer);
        QFETCH(qint64, expected);
        World w;
        w.signIn();
        w.answerWith("mobile_checkin", answer);
        const auto visit = brixtest::await(
            w.routes->checkIn(w.anaRoute, 1, QStringLiteral("other"), std::nullopt, std::nullopt, std::nullopt, 1));
        QCOMPARE(visit.value_or(0), expected);
        // value_or(0) alone could not tell a visit with id 0 from no visit; this check separates
        // the two.
        QCOMPARE(visit.has_value(), expected != 0);
    }

    void proofAndRouteLineAreCreatedWithTheirValues()
    {
        World w;
        const int customer = w.partner("Nueva Tienda");
        w.signIn();

        // A blank file name falls back to evidencia.jpg, and an empty note is sent as false,
        // Odoo's value for an empty text field.
        brixtest::await(w.routes->addProof(QStringLiteral("QUJD"), QStringLiteral("   "), QString(), 12));
        brixtest::await(
            w.routes->addProof(QStringLiteral("QUJD"), QStringLiteral(" foto.png "), QStringLiteral(" Fachada "), 12));
        const auto proofs = w.calls("brixalon.sales.route.proof/create");
        QCOMPARE(int(proofs.size()), 2);
        QCOMPARE(j(proofs[0]["args"][0]),
                 QStringLiteral(R"({"visit_id":12,"image":"QUJD","filename":"evidencia.jpg","note":false})"));
        QCOMPARE(j(proofs[1]["args"][0]),
                 QStringLiteral(R"({"visit_id":12,"image":"QUJD","filename":"foto.png","note":"Fachada"})"));

        const qint64 line = brixtest::await(w.routes->addCustomerToRoute(customer, w.anaRoute, QStringLiteral("mon")));
        // The caller gives only customer, route and weekday; sequence 10 and active true are
        // filled in by the provider.
        QCOMPARE(j(w.lastArgs("brixalon.sales.route.line/create")[0]),
                 QStringLiteral(R"({"route_id":%1,"partner_id":%2,"weekday":"mon","sequence":10,"active":true})")
                     .arg(w.anaRoute)
                     .arg(customer));
        const RoutePlan plan = brixtest::await(w.routes->routePlan(w.anaRoute));
        QCOMPARE(int(plan.planned.size()), 1);
        // The id returned by the create comes back as the lineId of the plan's single stop, so the
        // new line has landed in the day's plan.
        QCOMPARE(plan.planned[0].lineId, std::optional<qint64>(line));
    }

    // The visit stands whatever happens to its evidence; the image goes with the trimmed note.
    void visitRegistrationEvidence_data()
    {
        QTest::addColumn<bool>("takePhoto");
        QTest::addColumn<QString>("picked");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<int>("proofs");
        QTest::addColumn<bool>("pickFailed");
        QTest::newRow("image sent") << true << "image" << true << 1 << false;
        QTest::newRow("declined") << true << "none" << true << 0 << false;
        // A picker that throws counts as pickFailed with no proof sent; the test still demands a
        // visit id for this row, as for the others.
        QTest::newRow("picker fails") << true << "throws" << true << 0 << true;
        QTest::newRow("no evidence asked") << false << "image" << false << 0 << false;
    }
    void visitRegistrationEvidence()
    {
        QFETCH(bool, takePhoto);
        QFETCH(QString, picked);
        QFETCH(bool, asked);
        QFETCH(int, proofs);
        QFETCH(bool, pickFailed);
        World w;
        const int ana = w.planAbarrotesAna();
        w.signIn();
        // Works on plain pointers into the World, which is declared first and so is destroyed
        // after it.
        RouteVisitRegistration visits(w.h.provider.get(), w.routes.get());
        RouteVisitRequest request;
        request.routeId = w.anaRoute;
        request.partnerId = ana;
        request.choice.visitType = QStringLiteral("phone");
        request.choice.note = QStringLiteral(" Fachada ");
        request.choice.takePhoto = takePhoto;
        // The picker is a copied function object, so a bool captured by value would change only
        // inside the copy. The shared pointer lets the test see the write.
        const auto pickerAsked = std::make_shared<bool>(false);
        const VisitEvidencePicker picker = [picked, pickerAsked] {
            *pickerAsked = true;
            return pickedEvidence(picked);
        };

        const RouteVisitOutcome outcome = brixtest::await(visits.registerVisit(request, picker));
        QVERIFY(outcome.visitId);
        QCOMPARE(*pickerAsked, asked);
        QCOMPARE(bool(outcome.pickFailure), pickFailed);
        // Kept apart from pickFailure: a picker that fails or declines must not be reported as a
        // failed upload.
        QVERIFY(!outcome.proofFailure);
        const auto sent = w.calls("brixalon.sales.route.proof/create");
        QCOMPARE(int(sent.size()), proofs);
        // sent[0] exists only in the row that expects a proof.
        if (proofs)
            QCOMPARE(
                j(sent[0]["args"][0]),
                QStringLiteral(R"({"visit_id":%1,"image":"QUJD","filename":"foto.png","note":"Fachada"})").arg(*outcome.visitId));
    }

    void tracksAndDashboardFollowSupervision()
    {
        World w;
        const QDateTime day(QDate(2026, 3, 2), QTime(8, 0));
        w.srv.server.createRecord("brixalon.sales.route.track", Json{{"route_id", w.betoRoute},
                                                                     {"user_id", w.betoUid},
                                                                     {"latitude", 14.2},
                                                                     {"longitude", -87.1},
                                                                     {"timestamp", "2026-03-02 14:00:00"}});
        w.signIn();

        const auto tracks = brixtest::await(w.routes->routeTracks(w.betoRoute, day));
        // The day goes out in full even though it is today, unlike routePlan(), which sends an
        // empty text for today.
        QCOMPARE(j(w.lastArgs("brixalon.sales.route/mobile_get_route_tracks")),
                 QStringLiteral("[%1,\"2026-03-02\"]").arg(w.betoRoute));
        QCOMPARE(int(tracks.size()), 1);
        QCOMPARE(tracks[0].latitude, std::optional<double>(14.2));

        const SupervisorDashboard board = brixtest::await(w.routes->supervisorDashboard(day));
        QCOMPARE(j(w.lastArgs("brixalon.sales.route/mobile_supervisor_dashboard")), QStringLiteral("[\"2026-03-02\"]"));
        QCOMPARE(int(board.subordinates.size()), 1);
        QCOMPARE(int(board.users.size()), 1);
        QCOMPARE(board.subordinates[0].userId, std::optional<qint64>(w.betoUid));
        // The last location comes from the single track record created above, and with it the name
        // of the route it belongs to.
        QVERIFY(board.subordinates[0].lastLocation);
        QCOMPARE(board.subordinates[0].lastLocation->routeName, QStringLiteral("Ruta Beto"));

        w.answerWith("mobile_supervisor_dashboard", Json::array({Json{{"user_id", 3}}}));
        const SupervisorDashboard listed = brixtest::await(w.routes->supervisorDashboard(day));
        // A bare list is not read as subordinates, although its entry looks like one; the
        // dashboard comes out empty and its JSON has only that one key.
        QVERIFY(listed.subordinates.empty());
        QCOMPARE(j(listed.toJson()), QStringLiteral(R"({"subordinates":[]})"));
        w.answerWith("mobile_get_route_tracks", Json{{"latitude", 1}});
        QVERIFY(brixtest::await(w.routes->routeTracks(w.betoRoute, day)).empty());

        // A supervisor cannot report positions for a salesperson's route.
        QVERIFY(!failureOf(w.routes->ping(fixAt(14.1, -87.2), w.betoRoute)).isEmpty());
        // Still only the record created at the start, so the refused ping has stored nothing.
        QCOMPARE(int(w.srv.server.records("brixalon.sales.route.track").size()), 1);

        // Beto supervises nobody and may not see Ana's route: the server refuses both.
        World beto;
        beto.signIn(QStringLiteral("beto"));
        // The dashboard and the tracks are refused by failing the task, while the plan below is
        // refused with an error code inside a normal answer.
        QVERIFY(!failureOf(beto.routes->supervisorDashboard(day)).isEmpty());
        QVERIFY(!failureOf(beto.routes->routeTracks(beto.anaRoute, day)).isEmpty());
        QCOMPARE(brixtest::await(beto.routes->routePlan(beto.anaRoute)).error, std::optional<QString>("route_not_found"));
    }

    void positionSourceAnswers_data()
    {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<bool>("answers");
        QTest::newRow("a recorded fix") << brixtest::nmeaLog(14.0818, -87.2068) << true;
        // The log does hold a fix here, but latitude 0 with longitude 0 is treated as having no
        // position.
        QTest::newRow("a fix at 0, 0") << brixtest::nmeaLog(0, 0) << false;
        QTest::newRow("no fix within the time limit") << QByteArray() << false;
    }
    void positionSourceAnswers()
    {
        QFETCH(QByteArray, log);
        QFETCH(bool, answers);
        // The limit of 3000 ms bounds the wait; the row without any recorded fix is the one that
        // runs it out.
        const RoutePositionSource gps = brixtest::nmeaReplaySource(log, std::chrono::milliseconds(3000));
        const Fix fix = brixtest::await(gps.currentFix());
        QCOMPARE(fix.has_value(), answers);
        if (answers) {
            // NMEA writes degrees and decimal minutes as text, so the value read back is compared
            // with a tolerance. The longitude is negative, which is why 87.2068 is added below to
            // get the difference.
            QVERIFY(std::fabs(fix->latitude - 14.0818) < 1e-6);
            QVERIFY(std::fabs(fix->longitude + 87.2068) < 1e-6);
            QVERIFY(fix->accuracy);
            QVERIFY(fix->timestamp.isValid());
        }
    }

    void positionSourceWithoutAPlatformSourceAnswersNone()
    {
        // The factory yields no source object. The request has to end with an empty answer and
        // must not wait for a fix that cannot come.
        const RoutePositionSource none([](QObject *) { return nullptr; });
        QVERIFY(!brixtest::await(none.currentFix()));
    }

    void trackingReplacesTheTrackedRouteAndPings()
    {
        World w;
        w.signIn();
        // Short enough for the timer to tick during the test; it is set before tracking starts.
        w.routes->setTrackingPeriod(std::chrono::milliseconds(30));
        const RoutePositionSource gps = brixtest::nmeaReplaySource(14.0818, -87.2068);

        brixtest::await(w.routes->startTracking(w.anaRoute, gps.asFixSource(), w.srv.uid));
        QVERIFY(w.routes->isTracking(w.anaRoute));
        // Read without waiting: startTracking() ends only after its first ping has been sent.
        const Json args = w.lastArgs("brixalon.sales.route/mobile_track_position");
        QCOMPARE(int(args.size()), 5); // route, latitude, longitude, accuracy, time: no user id
        QCOMPARE(args[0].get<int>(), w.anaRoute);
        QVERIFY(std::fabs(args[1].get<double>() - 14.0818) < 1e-6);
        QVERIFY(args[4].is_string());
        QCOMPARE(int(w.srv.server.records("brixalon.sales.route.track").size()), 1);

        // The QPointer becomes null once the old timer is deleted. The test later waits for that,
        // so the deletion may also happen a little after the replacement.
        QPointer<QTimer> first = w.routes->trackingTimer();
        w.srv.server.clearLog();
        // Created after the first start, so it counts only the signals of the replacement.
        QSignalSpy changed(w.routes.get(), &SalesRouteProvider::changed);
        brixtest::await(w.routes->startTracking(w.anaSecondRoute, gps.asFixSource(), w.srv.uid));
        QCOMPARE(changed.count(), 2);
        // The log was cleared just before, so the single entry is the first ping of the new route
        // and the old route has sent nothing more.
        QCOMPARE(pingedRoutes(w), std::vector<qint64>{w.anaSecondRoute});
        QVERIFY(w.routes->isTracking(w.anaSecondRoute));
        QVERIFY(w.routes->trackingTimer() != first.data());
        QVERIFY(brixtest::waitUntil([&] { return !first; }));

        // The timer pings the new route again.
        QVERIFY(brixtest::waitUntil([&] { return pingedRoutes(w).size() >= 2; }));
        for (const qint64 route : pingedRoutes(w))
            QCOMPARE(route, qint64(w.anaSecondRoute));

        changed.clear();
        w.routes->stopTracking();
        w.routes->stopTracking();
        // The second stopTracking() finds nothing to stop and still emits changed, hence two
        // signals for two calls.
        QCOMPARE(changed.count(), 2);
        QVERIFY(!w.routes->trackingTimer());
        QVERIFY(!w.routes->trackedRouteId());
    }

    void trackingStopsWhenTheUserLeaves_data()
    {
        QTest::addColumn<bool>("otherUser");
        QTest::newRow("sign-out") << false;
        QTest::newRow("another user signs in") << true;
    }
    void trackingStopsWhenTheUserLeaves()
    {
        QFETCH(bool, otherUser);
        World w;
        w.signIn();
        w.routes->setTrackingPeriod(std::chrono::milliseconds(30));
        const RoutePositionSource gps = brixtest::nmeaReplaySource(14.0818, -87.2068);
        brixtest::await(w.routes->startTracking(w.anaRoute, gps.asFixSource(), w.srv.uid));
        QVERIFY(w.routes->isTracking(w.anaRoute));

        // Neither branch calls stopTracking(): the provider has to end the tracking by itself when
        // the session's user changes.
        if (otherUser)
            w.signIn(QStringLiteral("beto"));
        else
            brixtest::await(w.h.provider->logout());
        QVERIFY(!w.routes->trackingTimer());
        QVERIFY(!w.routes->trackedRouteId());
    }

    void trackingStartsOnlyForTheUsersOwnRoute_data()
    {
        QTest::addColumn<bool>("routeUser");
        QTest::addColumn<int>("whose"); // 0: Ana's route given as Beto's; 1: Beto's; 2: no salesperson
        QTest::newRow("a supervisor, a salesperson's route") << true << 1;
        QTest::newRow("someone else's user id") << true << 0;
        QTest::newRow("no salesperson known") << true << 2;
        QTest::newRow("not a route user, own route") << false << -1;
    }
    void trackingStartsOnlyForTheUsersOwnRoute()
    {
        QFETCH(bool, routeUser);
        QFETCH(int, whose);
        brixtest::SessionServerOptions o = routetest::routeUser();
        // This user holds only the supervisor group, so even an own route with the right user id
        // is refused.
        if (!routeUser)
            o.groups = {"brixalon_route_audit.group_brixalon_sales_route_supervisor"};
        World w(o);
        w.signIn();
        const RoutePositionSource gps = brixtest::nmeaReplaySource(14.0818, -87.2068);
        // A route user tracks an own route; anyone else is refused here already.
        failureOf(w.routes->startTracking(w.anaSecondRoute, gps.asFixSource(), w.srv.uid));
        const bool wasTracking = w.routes->isTracking(w.anaSecondRoute);
        // An accepted start gives the refused one below something to disturb; in the row without
        // the route group there is no tracking before or after.
        QCOMPARE(wasTracking, routeUser);
        w.srv.server.clearLog();

        const int route = whose == 1 ? w.betoRoute : w.anaRoute;
        // whose 0 pairs anaRoute with betoUid, 1 pairs betoRoute with betoUid, 2 gives no user at
        // all, and -1 gives the signed-in user's own route and id.
        const std::optional<qint64> user = whose == 1 || whose == 0 ? std::optional<qint64>(w.betoUid)
                                           : whose == 2             ? std::nullopt
                                                                    : std::optional<qint64>(w.srv.uid);
        QCOMPARE(failureOf(w.routes->startTracking(route, gps.asFixSource(), user)),
                 QStringLiteral("Solo puedes iniciar el seguimiento de tus propias rutas."));
        // The refusal comes before a ping is sent, so the server's log stays without one.
        QVERIFY(pingedRoutes(w).empty());
        // A refused start must leave the tracking that was already running as it was.
        QCOMPARE(w.routes->isTracking(w.anaSecondRoute), wasTracking);
    }

    void overlappingPingsAndStarts()
    {
        World w;
        w.signIn();
        w.routes->setTrackingPeriod(std::chrono::milliseconds(10));

        // A tick while the previous ping waits for its fix is skipped.
        const auto held = std::make_shared<HeldFixes>();
        // The task runs up to the held fix at once. That is why asked is already 1 on the next
        // line while the timer does not exist yet: it is armed only after the first ping.
        auto start = w.routes->startTracking(w.anaRoute, heldSource(held), w.srv.uid);
        QCOMPARE(held->asked, 1);
        QVERIFY(!w.routes->trackingTimer());
        held->release(fixAt(14.1, -87.2));
        finish(start);
        QVERIFY(w.routes->isTracking(w.anaRoute));
        // The second request comes from the timer's first tick. It is left unanswered until near
        // the end of the test, so that ping stays open.
        QVERIFY(brixtest::waitUntil([&] { return held->asked == 2; }));
        QSignalSpy ticks(w.routes->trackingTimer(), &QTimer::timeout);
        // Five more ticks pass while the ping waits; asked staying at 2 shows that none of them
        // asked for another fix.
        QVERIFY(brixtest::waitUntil([&] { return ticks.count() >= 5; }));
        QCOMPARE(held->asked, 2);

        // A second start while the first waits for its ping replaces it: the first never
        // pings nor arms its timer.
        const auto slow = std::make_shared<HeldFixes>();
        auto first = w.routes->startTracking(w.anaSecondRoute, heldSource(slow), w.srv.uid);
        const RoutePositionSource gps = brixtest::nmeaReplaySource(14.0818, -87.2068);
        w.srv.server.clearLog();
        brixtest::await(w.routes->startTracking(w.anaRoute, gps.asFixSource(), w.srv.uid));
        // Kept only to compare the address after the late answers have come in.
        QTimer *timer = w.routes->trackingTimer();
        // Both old requests are answered only now, with the new tracking already running: slow
        // belongs to the replaced start, held to the tick of the tracking before it. Neither may
        // swap the timer or change the tracked route.
        slow->release(fixAt(15.0, -86.0));
        held->release(fixAt(15.0, -86.0));
        finish(first);
        QCOMPARE(w.routes->trackingTimer(), timer);
        QVERIFY(w.routes->isTracking(w.anaRoute));
        for (const qint64 route : pingedRoutes(w))
            QCOMPARE(route, qint64(w.anaRoute));
    }

    void pingOfflineSendsNothing()
    {
        World w;
        w.signIn();
        w.srv.server.addFault("res.users/read", standin::Fault::drop().always());
        brixtest::await(w.h.provider->forceCheckOnline());
        // Removed before the ping, so the server would accept it. The ping that is not sent is
        // then due to the provider's offline state and not to the fault.
        w.srv.server.clearFaults();
        QVERIFY(!w.h.provider->isOnline());
        // Being offline is not a failure: the task ends normally and answers false.
        QVERIFY(!brixtest::await(w.routes->ping(fixAt(14.1, -87.2), w.anaRoute)));
        QVERIFY(pingedRoutes(w).empty());
    }
};

// Supplies main() and runs the slots. The .moc file is included below because the Q_OBJECT class
// is declared in this source file and not in a header.
QTEST_MAIN(TstRouteProvider)
#include "tst_route_provider.moc"
