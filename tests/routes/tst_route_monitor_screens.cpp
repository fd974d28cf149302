// The supervisor's monitoring list and map on real widgets against the stand-in.
#include "route_screens.h"

#include "ui/screens/routes/monitor/sales_route_monitor_map_screen.h"
#include "ui/screens/routes/monitor/sales_route_monitor_screen.h"
#include "ui/widgets/app_empty_state.h"
#include "ui/widgets/desktop_map_fallback.h"

#include <QCalendarWidget>
#include <QLabel>

#include <ctime>
#include <optional>
#include <QToolButton>

using routetest::Json;
using routetest::Screens;

namespace {

// Visibility is judged relative to the screen, so a map counts even when the screen itself is not
// shown, but one on a hidden part of the page does not. The result is null when there is no such
// map.
DesktopMapFallback *mapOf(QWidget *screen)
{
    for (auto *map : screen->findChildren<DesktopMapFallback *>())
        if (map->isVisibleTo(screen))
            return map;
    return nullptr;
}

// "label @ lat, lon" of every point the map lists; none while the page shows no map.
std::optional<QStringList> mapPoints(QWidget *screen)
{
    auto *map = mapOf(screen);
    // A null result means that the page is not showing a map yet, and an empty list means a map
    // without points. Waiting code relies on the difference, because an empty list alone could not
    // tell a page still loading from a loaded day without positions.
    if (!map || Screens::face(screen) != QLatin1String("loadPanelContent"))
        return std::nullopt;
    QStringList out;
    for (QLabel *coordinates : map->findChildren<QLabel *>(QStringLiteral("coordinates"))) {
        QString label;
        // The name is taken from the tool tip of the other label in the same row. With several
        // others the last would win, so this relies on a row holding one name and one coordinate
        // label.
        for (QLabel *sibling : coordinates->parentWidget()->findChildren<QLabel *>())
            if (sibling != coordinates)
                label = sibling->toolTip();
        out << label + QStringLiteral(" @ ") + coordinates->text();
    }
    return out;
}

// The same for a comparison that prints "<no map>" when the page shows none.
QStringList shownPoints(QWidget *screen) { return mapPoints(screen).value_or(QStringList{QStringLiteral("<no map>")}); }

// The subtitle under the map's title.
QString mapSubtitle(QWidget *screen)
{
    auto *map = mapOf(screen);
    const QList<QLabel *> labels = map ? map->findChildren<QLabel *>() : QList<QLabel *>();
    for (qsizetype i = 0; i + 1 < labels.size(); ++i)
        if (labels[i]->text() == QLatin1String("Monitoreo de vendedores"))
            return labels[i + 1]->text();
    return QStringLiteral("<none>");
}

// The fixed counts and amount give every row the same first line, "Hoy: 2 visitas registradas · 1
// pedidos · L 150.50". A null location leaves the key out instead of sending null.
Json person(const char *name, Json lastLocation, int id = 51)
{
    Json p{{"user_id", id}, {"user_name", name}, {"visits_count", 2}, {"orders_count", 1}, {"amount_total", 150.5}};
    if (!lastLocation.is_null())
        p["last_location"] = lastLocation;
    return p;
}

// The coordinates stay Json so that whole numbers and decimals remain distinct: the list prints 0
// as "0" but 14.0 as "14.0". The time is in UTC, so 10:00 appears as 04:00 in the zone set by
// initTestCase.
Json at(Json latitude, Json longitude)
{
    return Json{
        {"route_name", "Ruta Centro"}, {"timestamp", "2026-03-02 10:00:00"}, {"latitude", latitude}, {"longitude", longitude}};
}

// Beto's route: a stop with coordinates, one without and one off the map's range, and his
// last position.
void planBetosThreeStops(Screens &s)
{
    // The stops are planned for Monday, the weekday of 2026-03-02, which the tests expect as
    // today. A day with another weekday gets none of them.
    s.w.plan(s.w.betoRoute, s.w.partner("Abarrotes Ana", 14.0818, -87.2068), "mon", 1);
    s.w.plan(s.w.betoRoute, s.w.partner("Sin Mapa"), "mon", 2);
    s.w.plan(s.w.betoRoute, s.w.partner("Lejano", 14.2, 190.0), "mon", 3);
    s.w.trackBeto(14.05, -87.25);
}

} // namespace

class TstRouteMonitorScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        installBrixalonEnterpriseTheme(*qApp);
        // Six hours behind UTC, so that the server's times are seen converted.
        qputenv("TZ", "CST6");
        // Makes the C library read the TZ value just set. Without it, local time could still
        // follow the zone of the machine, and the expected 04:00 would depend on where the test
        // runs.
        tzset();
    }

    void dashboardOnListAndMap_data()
    {
        QTest::addColumn<Json>("dashboard");
        QTest::addColumn<QStringList>("listTitles"); // empty: "Sin vendedores asignados"
        QTest::addColumn<QStringList>("listSubtitles");
        QTest::addColumn<QStringList>("points");
        QTest::addColumn<QString>("subtitle");
        // The two people differ in name, place and id, so a row shows which of the two arrays each
        // screen has read.
        const Json a = person("Ana Sub", at(14.1, -87.2), 61);
        const Json b = person("Beto User", at(15.5, -88.0), 62);
        // When both arrays are present, the list shows the subordinates and the map shows the
        // users.
        QTest::newRow("subordinates vs users")
            << Json{{"subordinates", Json::array({a})}, {"users", Json::array({b})}} << QStringList{"Ana Sub"}
            << QStringList{"Hoy: 2 visitas registradas · 1 pedidos · L 150.50\nÚltima ubicación: Ruta Centro · 02/03/2026 "
                           "04:00\n14.1, "
                           "-87.2"}
            << QStringList{"Beto User @ 15.500000, -88.000000"} << QStringLiteral("Beto User");
        // An empty users array still takes precedence on the map: it does not fall back to the
        // subordinates, so there are no points and the subtitle is the general one.
        QTest::newRow("no users on the map")
            << Json{{"users", Json::array()}, {"subordinates", Json::array({a})}} << QStringList{"Ana Sub"}
            << QStringList{"Hoy: 2 visitas registradas · 1 pedidos · L 150.50\nÚltima ubicación: Ruta Centro · 02/03/2026 "
                           "04:00\n14.1, "
                           "-87.2"}
            << QStringList{} << QStringLiteral("Coordenadas disponibles.");
        // Without a users key the map does take the subordinates. A timestamp that cannot be
        // parsed is printed as it came, and with no route name the line starts directly with it.
        // The list prints 1, 2 as received, while the map pads them to six decimals.
        QTest::newRow("a time that does not read")
            << Json{{"subordinates",
                     Json::array({person("Ana Sub", Json{{"timestamp", "ayer"}, {"latitude", 1}, {"longitude", 2}})})}}
            << QStringList{"Ana Sub"}
            << QStringList{"Hoy: 2 visitas registradas · 1 pedidos · L 150.50\nÚltima ubicación: ayer\n1, 2"}
            << QStringList{"Ana Sub @ 1.000000, 2.000000"} << QStringLiteral("Ana Sub");
        // The two screens differ here: the list changes to its empty face, while the map stays on
        // the content face with no points.
        QTest::newRow("nobody") << Json{{"subordinates", Json::array()}} << QStringList{} << QStringList{} << QStringList{}
                                << QStringLiteral("Coordenadas disponibles.");
        // The list keeps all four entries, including the repeated one, and calls a blank name
        // "Vendedor". The map drops the person without a location and the one at 0, 0, shows the
        // repeated one once and wraps the longitude, 190 - 360 = -170. Its subtitle stays empty
        // although the point's label falls back to "Vendedor".
        QTest::newRow("unnamed, unplaced, at 0 0, past 180")
            << Json{{"subordinates", Json::array({person("", at(14.0, 190.0), 71), person("Sin Gps", nullptr, 72),
                                                  person("Cero", at(0, 0), 73), person("", at(14.0, 190.0), 71)})}}
            << QStringList{"Vendedor", "Sin Gps", "Cero", "Vendedor"}
            << QStringList{"Hoy: 2 visitas registradas · 1 pedidos · L 150.50\nÚltima ubicación: Ruta Centro · 02/03/2026 "
                           "04:00\n14.0, "
                           "190.0",
                           "Hoy: 2 visitas registradas · 1 pedidos · L 150.50\nSin ubicación",
                           "Hoy: 2 visitas registradas · 1 pedidos · L 150.50\nÚltima ubicación: Ruta Centro · 02/03/2026 "
                           "04:00\n0, 0",
                           "Hoy: 2 visitas registradas · 1 pedidos · L 150.50\nÚltima ubicación: Ruta Centro · 02/03/2026 "
                           "04:00\n14.0, "
                           "190.0"}
            << QStringList{"Vendedor @ 14.000000, -170.000000"} << QString();
    }
    void dashboardOnListAndMap()
    {
        QFETCH(Json, dashboard);
        QFETCH(QStringList, listTitles);
        QFETCH(QStringList, listSubtitles);
        QFETCH(QStringList, points);
        QFETCH(QString, subtitle);
        Screens s;
        s.w.signIn();
        // Set before the list is pushed, so that its first load already gets this row's dashboard.
        s.w.answerWith("mobile_supervisor_dashboard", dashboard);

        auto *list = s.push(new SalesRouteMonitorScreen(s.states()));
        // An empty list of titles marks the row where the empty face is expected, as no row titles
        // would be there to compare.
        if (listTitles.isEmpty()) {
            QVERIFY(brixtest::waitUntil([&] { return Screens::face(list) == QLatin1String("loadPanelEmpty"); }));
            QVERIFY(routetest::labelTexts(list, QString()).contains(QStringLiteral("Sin vendedores asignados")));
        } else {
            QVERIFY(brixtest::waitUntil([&] { return Screens::face(list) == QLatin1String("loadPanelContent"); }));
            QCOMPARE(routetest::labelTexts(list, QStringLiteral("monitorRowTitle")), listTitles);
            QCOMPARE(routetest::labelTexts(list, QStringLiteral("monitorRowSubtitle")), listSubtitles);
        }
        if (QTest::currentDataTag() == QByteArray("subordinates vs users"))
            s.shot(QStringLiteral("route_monitor_list"));

        list->findChild<QToolButton *>(QStringLiteral("monitorMap"))->click();
        // The map is opened through the list's own button and not built here, so the cast also
        // checks that the button leads to the right page.
        auto *map = qobject_cast<SalesRouteMonitorMapScreen *>(s.stack->topPage());
        QVERIFY(map);
        // The face alone is not enough, because mapSubtitle needs a visible map to read from.
        QVERIFY(brixtest::waitUntil(
            [&] { return mapOf(map) != nullptr && Screens::face(map) == QLatin1String("loadPanelContent"); }));
        QCOMPARE(shownPoints(map), points);
        QCOMPARE(mapSubtitle(map), subtitle);
        QCOMPARE(s.count("brixalon.sales.route/mobile_route_plan"), size_t(0)); // no routes listed
    }

    void mapFollowsTheFirstRouteAndTheNewestDay()
    {
        Screens s;
        planBetosThreeStops(s);
        s.w.signIn();
        // The first load of today answers late, after the user chose another day.
        s.w.srv.server.addFault("brixalon.sales.route/mobile_supervisor_dashboard", standin::Fault::delay(1500));

        auto *map = s.push(new SalesRouteMonitorMapScreen(s.states()));
        // Waits until today's request has reached the server, so that the delay falls on it and
        // not on the request for the day chosen next.
        QVERIFY(brixtest::waitUntil([&] { return s.count("brixalon.sales.route/mobile_supervisor_dashboard") == 1; }));
        map->findChild<QToolButton *>(QStringLiteral("pickDate"))->click();
        auto *calendar = s.stack->findChild<QCalendarWidget *>(QStringLiteral("pickerCalendar"));
        QVERIFY(calendar);
        // The calendar runs from 1 January of the year before the shown day to 1 January of the
        // year after it. Today is in 2026, which gives 2025 to 2027.
        QCOMPARE(calendar->minimumDate(), QDate(2025, 1, 1));
        QCOMPARE(calendar->maximumDate(), QDate(2027, 1, 1));
        calendar->setSelectedDate(QDate(2025, 6, 10));
        QVERIFY(Screens::press(s.stack.get(), QStringLiteral("Aceptar")));
        // Days before the track: no position, and a Tuesday plan without stops.
        QVERIFY(brixtest::waitUntil([&] { return s.count("brixalon.sales.route/mobile_get_route_tracks") == 1; }));
        // Two dashboard requests but a single one for tracks: the first day is still waiting for
        // its delayed answer, so only the chosen day has got as far as the route.
        QVERIFY(brixtest::waitUntil([&] { return s.count("brixalon.sales.route/mobile_supervisor_dashboard") == 2; }));
        // Longer than the 1500 ms delay, so the old answer has come in before the checks. It must
        // change neither the shown date nor the points.
        brixtest::quietFor(1700); // the late answer of the first day arrives meanwhile
        QCOMPARE(map->shownDate().date(), QDate(2025, 6, 10));
        // The empty list also proves that a map is showing, because a page without one would give
        // "<no map>".
        QCOMPARE(shownPoints(map), QStringList{});
        QCOMPARE(routetest::j(s.w.lastArgs("brixalon.sales.route/mobile_route_plan")),
                 routetest::j(Json::array({s.w.betoRoute, "2025-06-10"})));

        map->findChild<QToolButton *>(QStringLiteral("pickDate"))->click();
        calendar = s.stack->findChild<QCalendarWidget *>(QStringLiteral("pickerCalendar"));
        // The range moved with the shown day: 2025 now gives 2024 to 2026.
        QCOMPARE(calendar->minimumDate(), QDate(2024, 1, 1));
        QCOMPARE(calendar->maximumDate(), QDate(2026, 1, 1));
        // A different day is selected and then cancelled. The reload below has to ask for
        // 2025-06-10 again, which shows that the selection was dropped.
        calendar->setSelectedDate(QDate(2026, 1, 1));
        QVERIFY(Screens::press(s.stack.get(), QStringLiteral("Cancelar")));

        // "Actualizar" loads the shown day again, from its dashboard to the first route's tracks.
        s.w.srv.server.clearLog();
        map->findChild<QToolButton *>(QStringLiteral("reload"))->click();
        // The tracks are the last request of the chain, so once they are logged the dashboard
        // arguments can be read too.
        QVERIFY(brixtest::waitUntil([&] { return s.count("brixalon.sales.route/mobile_get_route_tracks") == 1; }));
        QCOMPARE(routetest::j(s.w.lastArgs("brixalon.sales.route/mobile_supervisor_dashboard")),
                 routetest::j(Json::array({"2025-06-10"})));
        QCOMPARE(routetest::j(s.w.lastArgs("brixalon.sales.route/mobile_get_route_tracks")),
                 routetest::j(Json::array({s.w.betoRoute, "2025-06-10"})));
        // A logged request does not mean that the page has its answer yet. Comparing with an
        // optional holding an empty list keeps waiting while mapPoints has no value.
        QVERIFY(brixtest::waitUntil([&] { return mapPoints(map) == std::optional<QStringList>(QStringList{}); }));
        QCOMPARE(map->shownDate().date(), QDate(2025, 6, 10));
    }

    void todayAsksThePlanWithTheEmptyDate()
    {
        Screens s;
        planBetosThreeStops(s);
        s.w.signIn();
        auto *map = s.push(new SalesRouteMonitorMapScreen(s.states()));
        // Three points are the position and the two stops that can be drawn. While the page loads,
        // value_or gives an empty list and the wait goes on.
        QVERIFY(brixtest::waitUntil([&] { return mapPoints(map).value_or(QStringList()).size() == 3; }));
        // The position comes first and has no number. "Sin Mapa" is skipped without using one up,
        // so the third planned stop is number 2, and its longitude 190 is shown as -170.
        QCOMPARE(shownPoints(map),
                 (QStringList{"Beto Vendedor @ 14.050000, -87.250000", "1. Abarrotes Ana @ 14.081800, -87.206800",
                              "2. Lejano @ 14.200000, -170.000000"}));
        // For today the plan is asked with an empty date, while the dashboard and the tracks get
        // the day written out. For another day, as in the test above, the plan gets the date as
        // well.
        QCOMPARE(routetest::j(s.w.lastArgs("brixalon.sales.route/mobile_route_plan")),
                 routetest::j(Json::array({s.w.betoRoute, ""})));
        QCOMPARE(routetest::j(s.w.lastArgs("brixalon.sales.route/mobile_supervisor_dashboard")),
                 routetest::j(Json::array({"2026-03-02"})));
        QCOMPARE(routetest::j(s.w.lastArgs("brixalon.sales.route/mobile_get_route_tracks")),
                 routetest::j(Json::array({s.w.betoRoute, "2026-03-02"})));
        s.shot(QStringLiteral("route_monitor_map"));
    }

    void aRouteThatFailsToLoadKeepsThePositions()
    {
        Screens s;
        // The stop has coordinates, so it would appear on the map if the plan were kept after the
        // tracks fail.
        s.w.plan(s.w.betoRoute, s.w.partner("Abarrotes Ana", 14.0818, -87.2068));
        s.w.trackBeto(14.05, -87.25);
        s.w.signIn();
        // Only the tracks are made to fail. The plan can still be answered, and the test shows
        // that this answer is not drawn on its own.
        s.w.srv.server.addFault("brixalon.sales.route/mobile_get_route_tracks",
                                standin::Fault::rpcError("odoo.exceptions.UserError", "Ruta archivada."));
        auto *map = s.push(new SalesRouteMonitorMapScreen(s.states()));
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() != nullptr; }));
        // The dialog puts its own prefix before the server's message, which stays readable to the
        // user.
        QCOMPARE(s.dialog()->findChild<QLabel *>(QStringLiteral("dialogMessage"))->text(),
                 QStringLiteral("No se pudo cargar la ruta: Ruta archivada."));
        // Neither the plan nor the tracks of the failed route show; the position stays.
        QCOMPARE(shownPoints(map), QStringList{"Beto Vendedor @ 14.050000, -87.250000"});
        QCOMPARE(mapSubtitle(map), QStringLiteral("Beto Vendedor"));
        QVERIFY(Screens::press(s.dialog(), QStringLiteral("Aceptar")));
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() == nullptr; }));
        // The failure is reported in the dialog only. After it closes, the page is still on its
        // content face and not on the failure face.
        QCOMPARE(Screens::face(map), QStringLiteral("loadPanelContent"));
    }

    void failuresShowOnTheirFace()
    {
        Screens s;
        s.w.signIn();
        // A text stands where the map expects an array. The map treats that as a failed load,
        // while the list, which finds no subordinates, shows its empty face.
        s.w.answerWith("mobile_supervisor_dashboard", Json{{"users", "nadie"}});
        auto *map = s.push(new SalesRouteMonitorMapScreen(s.states()));
        QVERIFY(brixtest::waitUntil([&] { return Screens::face(map) == QLatin1String("loadPanelFailure"); }));
        // Only the prefix is compared, as the rest depends on the wording of the error.
        QVERIFY(map->findChild<LoadPanel *>()->failureMessage().startsWith(QStringLiteral("Error: ")));
        // The list reads such a dashboard as one without salespeople.
        auto *list = s.push(new SalesRouteMonitorScreen(s.states()));
        QVERIFY(brixtest::waitUntil([&] { return Screens::face(list) == QLatin1String("loadPanelEmpty"); }));
    }

    void aNonSupervisorIsRefused()
    {
        brixtest::SessionServerOptions options = routetest::routeUser();
        // Replaces the groups of the usual test user with a single one, which leaves the account
        // without supervisor rights but still able to sign in.
        options.groups = {routetest::kRouteUser.toStdString()};
        Screens s(options);
        s.w.signIn();
        auto *list = s.push(new SalesRouteMonitorScreen(s.states()));
        QVERIFY(brixtest::waitUntil([&] { return Screens::face(list) == QLatin1String("loadPanelEmpty"); }));
        QVERIFY(routetest::labelTexts(list, QString()).contains(QStringLiteral("No tienes permisos de supervisor.")));
        auto *map = s.push(new SalesRouteMonitorMapScreen(s.states()));
        QVERIFY(brixtest::waitUntil([&] { return Screens::face(map) == QLatin1String("loadPanelEmpty"); }));
        QVERIFY(routetest::labelTexts(map, QString()).contains(QStringLiteral("No tienes permisos de supervisor.")));
        // Both screens refuse before asking the server. The count has to be taken here, because
        // the direct call below sends that same request itself.
        QCOMPARE(s.count("brixalon.sales.route/mobile_supervisor_dashboard"), size_t(0));
        // The server refuses such a caller as well.
        QVERIFY(!routetest::failureOf(s.w.routes->supervisorDashboard(s.w.h.now)).isEmpty());
    }
};

QTEST_MAIN(TstRouteMonitorScreens)
#include "tst_route_monitor_screens.moc"
