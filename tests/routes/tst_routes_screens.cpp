// The routes list and the route of the day on real widgets against the stand-in.
#include "route_screens.h"

#include "fake_file_picker.h"
#include "temp_home.h"

#include "ui/screens/customers/customer_create_screen.h"
#include "ui/screens/customers/customer_row_card.h"
#include "ui/screens/customers/customers_list_screen.h"
#include "ui/screens/quotations/editor/quote_detail_screen.h"
#include "ui/screens/routes/monitor/sales_route_monitor_screen.h"
#include "ui/screens/routes/sales_route_detail_screen.h"
#include "ui/screens/routes/sales_routes_screen.h"
#include "ui/widgets/brixalon_bottom_sheet.h"
#include "ui/widgets/brixalon_text_field.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QToolButton>

using routetest::Json;
using routetest::Screens;

namespace {

// The tests compare the whole list, so a metric that should be absent is noticed as well as a
// wrong text.
QStringList metrics(QWidget *card) { return routetest::labelTexts(card, QStringLiteral("routeMetric")); }

// Returns the cards with this object name in the order findChildren() lists them, and tests index
// into that order. Visibility is asked relative to the screen: hidden cards are skipped, but the
// cards of a screen covered by another page still count.
QList<QWidget *> cards(QWidget *screen, const char *name)
{
    QList<QWidget *> out;
    for (QWidget *card : screen->findChildren<QWidget *>(QLatin1String(name)))
        if (card->isVisibleTo(screen))
            out << card;
    return out;
}

// The file dialog the native picker shows, once it is open.
QFileDialog *shownFileDialog()
{
    // A dialog is a window of its own even when it has a parent, so it is looked for among the
    // top-level widgets. The result is null until it is visible, which suits polling with
    // waitUntil().
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QFileDialog *>(w); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// Reaches the menu without opening it. Actions triggered this way run even while the button is
// disabled, which aRunningQuotationKeepsTheStopMenusShut() makes use of.
QMenu *menuOf(QWidget *card) { return card->findChild<QToolButton *>(QStringLiteral("stopMenu"))->menu(); }

// Finds an entry by its data value, because the text can change: "location" reads "Ver ubicación"
// or "Establecer ubicación" depending on the stop. Callers use the result without a check, so the
// value has to be in the menu.
QAction *entry(QWidget *card, const char *value)
{
    for (QAction *action : menuOf(card)->actions())
        if (action->data().toString() == QLatin1String(value))
            return action;
    return nullptr;
}

// Builds one planned stop as the server would send it. A null partner or line id leaves the key
// out altogether, so stop(7, nullptr, 14.1, 0) has a partner_id and no line_id. The phone numbers
// default to false, Odoo's value for an empty text field.
Json stop(Json partnerId, Json lineId, Json latitude, Json longitude, Json phone = false, Json mobile = false)
{
    Json s{{"partner_name", "Abarrotes Ana"},
           {"partner_phone", phone},
           {"partner_mobile", mobile},
           {"partner_latitude", latitude},
           {"partner_longitude", longitude}};
    if (!partnerId.is_null())
        s["partner_id"] = partnerId;
    if (!lineId.is_null())
        s["line_id"] = lineId;
    return s;
}

} // namespace

// Each test owns a Screens, which holds the World with its server and the page stack. A test signs
// in, pushes a screen and drives it with clicks, then waits for label texts, dialogs or logged
// calls, since answers arrive through the event loop. Opening an own route without a position
// raises the "Ubicación requerida" notice, so tests about something else dismiss it first.
// clearLog() sets the counts back to zero, and tests that skip it count the first load too.
class TstRoutesScreens : public QObject {
    Q_OBJECT

    // Opens the route of the day of `routeId` and waits for its plan.
    SalesRouteDetailScreen *openRoute(Screens &s, int routeId)
    {
        auto *screen = s.push(new SalesRouteDetailScreen(s.states(), routeId));
        // An empty face or the loading panel means that the load has not ended. Failure and empty
        // panels also end the wait, so a caller that needs the plan has to check which face is
        // shown. After a timeout the result is null.
        if (!brixtest::waitUntil(
                [&] { return !Screens::face(screen).isEmpty() && Screens::face(screen) != QLatin1String("loadPanelLoading"); }))
            return nullptr;
        return screen;
    }

    // The routes list signed in, its two routes shown, still asking for a position that a source
    // answering nothing within its second does not give.
    static void openListStillLocating(Screens &s, SalesRoutesScreen *&screen)
    {
        s.w.signIn();
        // Installed before the list is pushed, so that its first request already uses this source.
        // The second it takes to give up is the time in which callers find the list still
        // locating.
        RoutePositionSource::installForScreens(brixtest::nmeaReplaySource(QByteArray(), std::chrono::milliseconds(1000)));
        // Handed back through a reference because QVERIFY leaves the function with a plain return,
        // which only a void function allows.
        screen = s.push(new SalesRoutesScreen(s.states()));
        QVERIFY(brixtest::waitUntil([&] { return cards(screen, "routeCard").size() == 2; }));
        // While the position is asked, the list says so.
        QVERIFY(brixtest::waitUntil(
            [&] { return routetest::labelTexts(screen, QStringLiteral("locating")) == QStringList{"Obteniendo ubicación..."}; }));
    }

    // Chooses `value` in the menu of the first stop card, picks the visit type and saves.
    static void visit(Screens &s, QWidget *screen, const char *value, const char *type, const QString &note = {},
                      bool photo = false)
    {
        // Works on the first stop card and triggers the action directly, without popping up the
        // menu.
        entry(cards(screen, "stopCard").front(), value)->trigger();
        QVERIFY(routetest::saveVisitDialog(s, type, note, photo));
    }

private Q_SLOTS:
    // Qt Test runs this once before the first test; the theme is set on the application and so
    // applies to each screen built later.
    void initTestCase() { installBrixalonEnterpriseTheme(*qApp); }
    // Runs after every test and every data row, so a picker installed by one of them does not
    // reach the next.
    void cleanup() { FilePicker::install(nullptr); }

    void routeCards()
    {
        Screens s;
        s.w.signIn();
        // Three edge rows: nothing planned but two visits made; an empty name with more visits
        // than planned; and a row without an id.
        s.w.answerWith("mobile_my_routes", Json::array({Json{{"id", s.w.anaRoute},
                                                             {"name", "Ruta Centro"},
                                                             {"user_id", s.w.srv.uid},
                                                             {"planned_count", 0},
                                                             {"visited_count", 2},
                                                             {"target_day", 1500.0}},
                                                        Json{{"id", s.w.anaSecondRoute},
                                                             {"name", ""},
                                                             {"planned_count", 6},
                                                             {"visited_count", 9},
                                                             {"orders_count", 3},
                                                             {"amount_total", 420.5}},
                                                        Json{{"name", "Sin id"}, {"planned_count", 4}, {"visited_count", 1}}}));
        auto *screen = s.push(new SalesRoutesScreen(s.states()));
        QVERIFY(brixtest::waitUntil([&] { return cards(screen, "routeCard").size() == 3; }));
        const auto list = cards(screen, "routeCard");
        // With 0 planned clients the share cannot be divided out, and the bar stays at 0 despite
        // the two visits.
        QCOMPARE(list[0]->findChild<QProgressBar *>()->value(), 0);
        // orders_count is absent from this row and shows as 0. The target metric appears because
        // the row has a target_day of 1500.
        QCOMPARE(metrics(list[0]),
                 (QStringList{"Clientes visitados: 2/0", "Pedidos: 0", "Meta: " + s.w.h.provider->formatMoney(1500)}));
        // 9 visits of 6 planned would be 1500 on a bar whose full value is 1000, so it is capped.
        QCOMPARE(list[1]->findChild<QProgressBar *>()->value(), 1000);
        // This row has no target_day, so the target metric is left out and not shown as zero.
        QCOMPARE(metrics(list[1]), (QStringList{"Clientes visitados: 9/6", "Pedidos: 3"}));
        // An empty name is replaced by the plain word "Ruta".
        QCOMPARE(routetest::labelTexts(list[1], QStringLiteral("routeName")), QStringList{"Ruta"});
        QCOMPARE(routetest::labelTexts(list[1], QStringLiteral("routeAmount")),
                 QStringList{s.w.h.provider->formatMoney(420.5) + " · 3 pedidos"});
        // 1 visit of 4 planned is a quarter of 1000.
        QCOMPARE(list[2]->findChild<QProgressBar *>()->value(), 250);
        QVERIFY(brixtest::waitUntil([&] { return s.dialogTitle() == QStringLiteral("Ubicación requerida"); }));
        s.shot(QStringLiteral("routes_list"));
        QVERIFY(Screens::press(s.dialog(), QStringLiteral("Entendido")));
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() == nullptr; }));

        // The route without an id is listed, but there is nothing to open: the click leaves the
        // list on top.
        QTest::mouseClick(cards(screen, "routeCard")[2], Qt::LeftButton);
        QCOMPARE(s.stack->topPage(), screen);
        QTest::mouseClick(cards(screen, "routeCard")[1], Qt::LeftButton);
        QVERIFY(qobject_cast<SalesRouteDetailScreen *>(s.stack->topPage()));
    }

    void trackingIsTriedAgainAfterTheLocationNotice()
    {
        Screens s;
        SalesRoutesScreen *screen = nullptr;
        openListStillLocating(s, screen);
        // A failed check inside the helper returns only from the helper. Without this the test
        // would go on with a screen that may still be null.
        if (QTest::currentTestFailed())
            return;
        QVERIFY(brixtest::waitUntil([&] { return s.dialogTitle() == QStringLiteral("Ubicación requerida"); }));
        // Once the request has ended without a fix, the locating text goes away as the notice
        // comes.
        QVERIFY(routetest::labelTexts(screen, QStringLiteral("locating")).isEmpty());
        QVERIFY(Screens::press(s.dialog(), QStringLiteral("Entendido")));
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() == nullptr; }));

        // Still no position: "Actualizar" asks again and says so again.
        screen->findChild<QToolButton *>(QStringLiteral("reload"))->click();
        QVERIFY(brixtest::waitUntil([&] { return s.dialogTitle() == QStringLiteral("Ubicación requerida"); }));
        QVERIFY(Screens::press(s.dialog(), QStringLiteral("Entendido")));
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() == nullptr; }));

        // Location turned on: the next "Actualizar" starts the tracking of the first route.
        RoutePositionSource::installForScreens(brixtest::nmeaReplaySource(14.0818, -87.2068));
        screen->findChild<QToolButton *>(QStringLiteral("reload"))->click();
        QVERIFY(brixtest::waitUntil([&] { return s.w.routes->isTracking(s.w.anaRoute); }));
        // With a fix the tracking starts silently; the notice belongs only to the case without a
        // position.
        QVERIFY(s.dialog() == nullptr);
        // Ends the tracking so that its timer does not ping on while the screens are taken down.
        s.w.routes->stopTracking();
    }

    // A route opened while the list still asks for the position: one notice, the route's.
    void aRouteOpenedMeanwhileGivesOneLocationNotice()
    {
        Screens s;
        SalesRoutesScreen *screen = nullptr;
        openListStillLocating(s, screen);
        if (QTest::currentTestFailed())
            return;
        // The click comes while the list's request is still inside its one second, so two requests
        // for a position are open at the same time.
        QTest::mouseClick(cards(screen, "routeCard")[0], Qt::LeftButton);
        QVERIFY(qobject_cast<SalesRouteDetailScreen *>(s.stack->topPage()));
        QVERIFY(brixtest::waitUntil([&] { return s.dialogTitle() == QStringLiteral("Ubicación requerida"); }));
        QVERIFY(Screens::press(s.dialog(), QStringLiteral("Entendido")));
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() == nullptr; }));
        // Much longer than the source's 1000 ms limit, so a second notice from the list's own
        // request would have appeared by now.
        brixtest::quietFor(2500);
        QVERIFY2(s.dialog() == nullptr, qPrintable(s.dialogTitle()));
    }

    void monitoringAndTheNoticeFollowTheGroups()
    {
        // These options give a user without supervisor rights or the route user's tracking: the
        // two routes are listed, but the monitor button stays hidden and no location notice comes.
        Screens s(brixtest::SessionServerOptions{});
        s.w.signIn();
        auto *screen = s.push(new SalesRoutesScreen(s.states()));
        QVERIFY(brixtest::waitUntil([&] { return cards(screen, "routeCard").size() == 2; }));
        auto *monitor = screen->findChild<QToolButton *>(QStringLiteral("monitor"));
        QVERIFY(!monitor->isVisibleTo(screen));
        // The notice would come a little after the cards, so its absence is checked only after a
        // quiet spell.
        brixtest::quietFor(200);
        QVERIFY(s.dialog() == nullptr);

        Screens sup;
        sup.w.signIn();
        auto *supScreen = sup.push(new SalesRoutesScreen(sup.states()));
        auto *supMonitor = supScreen->findChild<QToolButton *>(QStringLiteral("monitor"));
        QVERIFY(brixtest::waitUntil([&] { return sup.dialog() != nullptr; }));
        QVERIFY(Screens::press(sup.dialog(), QStringLiteral("Entendido")));
        // The default user of Screens may supervise, so the same button is shown here, and a click
        // on it opens the monitor.
        QVERIFY(supMonitor->isVisibleTo(supScreen));
        supMonitor->click();
        QVERIFY(qobject_cast<SalesRouteMonitorScreen *>(sup.stack->topPage()));
    }

    void withoutTheModuleOrRoutes_data()
    {
        QTest::addColumn<bool>("module");
        QTest::addColumn<bool>("supervisor");
        QTest::addColumn<QString>("title");
        QTest::newRow("module absent") << false << true << QStringLiteral("Rutas de ventas no habilitadas");
        QTest::newRow("no routes") << true << false << QStringLiteral("Sin rutas asignadas");
        // A supervisor is not told to wait for a supervisor.
        QTest::newRow("no own routes, supervisor") << true << true << QStringLiteral("Sin rutas propias");
    }
    void withoutTheModuleOrRoutes()
    {
        QFETCH(bool, module);
        QFETCH(bool, supervisor);
        QFETCH(QString, title);
        // routeUser() is what makes the user a supervisor in these rows; the module flag decides
        // whether the server has the routes at all.
        Screens s(supervisor ? routetest::routeUser() : brixtest::SessionServerOptions{}, module);
        s.w.signIn();
        // Without the module no route call is sent, so an empty list as answer matters only in the
        // other two rows.
        if (module)
            s.w.answerWith("mobile_my_routes", Json::array());
        auto *screen = s.push(new SalesRoutesScreen(s.states()));
        QVERIFY(brixtest::waitUntil([&] { return Screens::face(screen) == QLatin1String("loadPanelEmpty"); }));
        QVERIFY(routetest::labelTexts(screen, QString()).contains(title));
        // The labels are joined into one text because the phrase is only the beginning of a longer
        // sentence, which a search in the list for an equal entry would not find.
        QCOMPARE(
            routetest::labelTexts(screen, QString()).join(QLatin1Char('\n')).contains(QStringLiteral("Cuando el supervisor")),
            module && !supervisor);
        // With no route to track, the user is not bothered about the location either, although no
        // position is available.
        brixtest::quietFor(200);
        QVERIFY(s.dialog() == nullptr);
        s.shot(module ? QStringLiteral("routes_none") : QStringLiteral("routes_module_absent"));
    }

    void stopMenuRules()
    {
        Screens s;
        s.w.signIn();
        // Three stops for the rules below: one without a line_id whose longitude is 0, one at (0,
        // 0) with only a mobile number, and one complete.
        Json plan{{"route", {{"id", s.w.anaRoute}, {"name", "Ruta Centro"}, {"user_id", s.w.srv.uid}}},
                  {"stats", {{"planned_count", 3}, {"visited_count", 1}}},
                  {"planned", Json::array({stop(7, nullptr, 14.1, 0), stop(7, 8, 0, 0, false, "9999-0000"),
                                           stop(7, 9, 14.1, -87.2, "2222-1111", "9999-0000")})}};
        s.w.answerWith("mobile_route_plan", plan);
        auto *screen = openRoute(s, s.w.anaRoute);
        QVERIFY(screen);
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() != nullptr; }));
        QVERIFY(Screens::press(s.dialog(), QStringLiteral("Entendido")));
        const auto stops = cards(screen, "stopCard");
        QCOMPARE(stops.size(), 3);
        // Latitude 14.1 with longitude 0 counts as a location. Only when both are 0 is it taken as
        // not set, as the next stop shows.
        QCOMPARE(entry(stops[0], "location")->text(), QStringLiteral("Ver ubicación"));
        QVERIFY(entry(stops[0], "navigate")->isEnabled());
        QCOMPARE(entry(stops[1], "location")->text(), QStringLiteral("Establecer ubicación"));
        QVERIFY(!entry(stops[1], "navigate")->isEnabled());
        // The phone is false and is left out, so the mobile stands alone without a separator. With
        // both numbers given, the next stop joins them with " / ".
        QCOMPARE(routetest::labelTexts(stops[1], QStringLiteral("stopPhone")), QStringList{"9999-0000"});
        QCOMPARE(routetest::labelTexts(stops[2], QStringLiteral("stopPhone")), QStringList{"2222-1111 / 9999-0000"});
        // The stats in the answer hold only the two client counts; orders and amount are absent
        // and are shown as zero.
        QCOMPARE(routetest::labelTexts(screen, QStringLiteral("routeToday")),
                 QStringList{"Hoy: 1/3 clientes visitados · 0 pedidos · " + s.w.h.provider->formatMoney(0)});
        QVERIFY(routetest::labelTexts(screen, QStringLiteral("routeTarget")).isEmpty());
        // Without line_id nothing happens.
        for (const char *value : {"location", "visit", "visit_quote", "quote"})
            entry(stops[0], value)->trigger();
        // The entries exist and can be triggered, so the test gives a dialog, a page or a request
        // time to appear before it states that none did.
        brixtest::quietFor(200);
        QVERIFY(s.dialog() == nullptr);
        QCOMPARE(s.stack->topPage(), screen);
        QCOMPARE(s.count("sale.order/create"), size_t(0));
        // (0, 0) opens the coordinates screen editable.
        entry(stops[1], "location")->trigger();
        QVERIFY(brixtest::waitUntil([&] { return s.stack->topPage()->objectName() == QLatin1String("PartnerLocationScreen"); }));
    }

    void aNotificationKeepsTheCardsAndTheOpenMenu()
    {
        Screens s;
        s.w.signIn();
        s.w.answerWith("mobile_route_plan",
                       Json{{"route", {{"id", s.w.anaRoute}, {"name", "Ruta Centro"}, {"user_id", s.w.srv.uid}}},
                            {"stats", {{"planned_count", 2}, {"visited_count", 0}}},
                            {"planned", Json::array({stop(7, 8, 14.1, -87.2), stop(7, 9, 14.1, -87.2)})}});
        auto *screen = openRoute(s, s.w.anaRoute);
        QVERIFY(screen);
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() != nullptr; }));
        QVERIFY(Screens::press(s.dialog(), QStringLiteral("Entendido")));
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() == nullptr; }));
        const QList<QWidget *> before = cards(screen, "stopCard");
        QCOMPARE(before.size(), 2);
        // A QPointer, so that a menu deleted by a rebuild of the cards makes the checks fail and
        // does not leave a dangling pointer.
        QPointer<QMenu> menu = menuOf(before.front());
        menu->popup(before.front()->mapToGlobal(QPoint(0, 0)));
        QVERIFY(brixtest::waitUntil([&] { return menu && menu->isVisible(); }));

        // Taken from the plain pointers before the notification. If the screen replaced its cards,
        // these would turn null.
        const QList<QPointer<QWidget>> kept(before.begin(), before.end());
        // Makes the session provider report its state again, a change that has nothing to do with
        // the plan on screen.
        brixtest::await(s.w.h.provider->forceCheckOnline());
        // Lets work that the notification queued run before the cards are checked.
        QCoreApplication::processEvents();
        for (const QPointer<QWidget> &card : kept)
            QVERIFY(card && card->isVisibleTo(screen));
        // An open menu belongs to its card's button, so it can stay open only if the card itself
        // is kept.
        QVERIFY(menu && menu->isVisible());
        QVERIFY(routetest::labelTexts(screen, QStringLiteral("routeToday")).front().startsWith(QStringLiteral("Hoy: ")));
        menu->close();
    }

    void planErrors_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("message");
        // This code has a sentence of its own. Others, such as "inactive" in the next row, are
        // shown as they came, after a fixed opening.
        QTest::newRow("not found") << QStringLiteral("route_not_found")
                                   << QStringLiteral("La ruta ya no existe o no tienes acceso a ella.");
        QTest::newRow("other") << QStringLiteral("inactive") << QStringLiteral("El servidor respondió: inactive");
    }
    void planErrors()
    {
        QFETCH(QString, error);
        QFETCH(QString, message);
        Screens s;
        s.w.signIn();
        s.w.answerWith("mobile_route_plan", Json{{"error", error.toStdString()}});
        auto *screen = openRoute(s, s.w.anaRoute);
        // A refusal inside the answer shows the empty panel; a call that fails shows the failure
        // panel with "Reintentar", as failedLoadsOfferReintentar() checks.
        QVERIFY(brixtest::waitUntil([&] { return Screens::face(screen) == QLatin1String("loadPanelEmpty"); }));
        QVERIFY(routetest::labelTexts(screen, QString()).contains(message));
        QVERIFY(routetest::labelTexts(screen, QString()).contains(QStringLiteral("Ruta no disponible")));
        brixtest::quietFor(200);
        QVERIFY(s.dialog() == nullptr); // no tracking start without a plan
    }

    // Follows one stop through a visit without a position, a visit with quotation by phone, and
    // the return from the editor.
    void phoneVisitWithQuotationOpensTheEditor()
    {
        Screens s;
        s.w.planAbarrotesAna();
        s.w.signIn();
        auto *screen = openRoute(s, s.w.anaRoute);
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() != nullptr; }));
        QVERIFY(Screens::press(s.dialog(), QStringLiteral("Entendido")));
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() == nullptr; }));
        // From here on the log starts empty, so the counts below leave out the sign-in and the
        // first load of the plan.
        s.w.srv.server.clearLog();

        // "Presencial" without a fix sends nothing.
        entry(cards(screen, "stopCard").front(), "visit")->trigger();
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() != nullptr; }));
        s.shot(QStringLiteral("route_visit_dialog"));
        const QPointer<QPlainTextEdit> note = s.dialog()->findChild<QPlainTextEdit *>(QStringLiteral("Nota"));
        // Measured before the message appears, to be compared once the dialog has made room for
        // it.
        const int noteHeight = note->height();
        // Saves with the preselected type, the in-person one, which needs a position; none is
        // available in this test.
        QTest::mouseClick(s.dialog()->findChild<QPushButton *>(QStringLiteral("visitSave")), Qt::LeftButton);
        QVERIFY(brixtest::waitUntil([&] {
            return s.dialog()
                   && routetest::labelTexts(s.dialog(), QStringLiteral("visitLocation"))
                          == QStringList{"No se pudo obtener la ubicación. Activa el GPS y otorga el permiso "
                                         "para registrar la visita presencial."};
        }));
        // The dialog grows for the message; the note keeps its size.
        QTRY_COMPARE_WITH_TIMEOUT(note->height(), noteHeight, brixtest::kWaitCeilingMs);
        // The log was cleared before the dialog opened, so this covers requests of any kind and
        // not just the check-in.
        QCOMPARE(s.w.srv.server.requests().size(), size_t(0));
        QVERIFY(Screens::press(s.dialog(), QStringLiteral("Cancelar")));
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() == nullptr; }));

        // A visit by phone needs no position, so it goes through with the same position source
        // that has just failed.
        visit(s, screen, "visit_quote", "phone", QStringLiteral("  "));
        QVERIFY(brixtest::waitUntil([&] { return qobject_cast<QuoteDetailScreen *>(s.stack->topPage()) != nullptr; }));
        const auto orders = s.w.srv.server.records("sale.order");
        QCOMPARE(orders.size(), size_t(1));
        const Json args = s.w.lastArgs("brixalon.sales.route/mobile_checkin");
        QCOMPARE(routetest::j(args[2]), routetest::j(Json("phone")));
        // The note of two blanks is sent as null.
        QVERIFY(args[6].is_null());
        // The check-in carries the id of the new order, so the quotation has to be created before
        // the visit is registered.
        QCOMPARE(routetest::j(args[7]), routetest::j(orders.front()["id"]));
        QCOMPARE(s.count("brixalon.sales.route/mobile_route_plan"), size_t(1)); // the reload

        // Back from the editor, the day's figures show what the quotation now holds.
        s.w.srv.server.writeRecord("sale.order", orders.front()["id"].get<int>(), Json{{"amount_total", 166.3}});
        // Coming back has to load the plan again: the amount changed only on the server, and the
        // screen can learn it only from there.
        s.stack->goBack();
        QVERIFY(brixtest::waitUntil([&] { return s.stack->topPage() == screen; }));
        const QString today = QStringLiteral("Hoy: 1/1 clientes visitados · 1 pedidos · ") + s.w.h.provider->formatMoney(166.3);
        QVERIFY2(brixtest::waitUntil(
                     [&] { return routetest::labelTexts(screen, QStringLiteral("routeToday")) == QStringList{today}; }),
                 qPrintable(routetest::labelTexts(screen, QStringLiteral("routeToday")).join(QLatin1Char('|'))));
        // The reload replaces the cards: one stop is shown, not the old card next to the new one.
        QCOMPARE(cards(screen, "stopCard").size(), 1);
    }

    // The server unreachable at the check-in: the dialog stays with the typed note and says
    // why; "Guardar" again registers the visit once the server answers.
    void aFailedVisitKeepsItsNote()
    {
        Screens s;
        s.w.planAbarrotesAna();
        s.w.signIn();
        auto *screen = openRoute(s, s.w.anaRoute);
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() != nullptr; }));
        QVERIFY(Screens::press(s.dialog(), QStringLiteral("Entendido")));
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() == nullptr; }));
        // Without always() the fault hits one call only, so the second "Guardar" reaches a server
        // that answers.
        s.w.srv.server.addFault("brixalon.sales.route/mobile_checkin", standin::Fault::drop());
        visit(s, screen, "visit", "phone", QStringLiteral("Cliente pide visita"));
        QVERIFY(brixtest::waitUntil([&] {
            const QStringList status = s.dialog() ? routetest::labelTexts(s.dialog(), QStringLiteral("visitLocation"))
                                                  : QStringList();
            // Only the opening is fixed; what follows is the text of the network error.
            return status.size() == 1 && status.front().startsWith(QStringLiteral("No se pudo registrar la visita: "));
        }));
        auto *note = s.dialog()->findChild<QPlainTextEdit *>(QStringLiteral("Nota"));
        QCOMPARE(note->toPlainText(), QStringLiteral("Cliente pide visita"));
        // The note can be edited again after the failure; the dialog must not stay locked as it is
        // while saving.
        QVERIFY(note->isEnabled());
        QTest::mouseClick(s.dialog()->findChild<QPushButton *>(QStringLiteral("visitSave")), Qt::LeftButton);
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() == nullptr; }));
        // Argument 6 is the note. It was typed once, before the failed attempt, and arrives with
        // the second one.
        QCOMPARE(routetest::j(s.w.lastArgs("brixalon.sales.route/mobile_checkin")[6]), routetest::j(Json("Cliente pide visita")));
        QVERIFY(brixtest::waitUntil([&] {
            // value(0) gives an empty text when the label is not there during the reload, where
            // front() would need a non-empty list.
            return routetest::labelTexts(screen, QStringLiteral("routeToday")).value(0).startsWith(QStringLiteral("Hoy: 1/1"));
        }));
    }

    void anInPersonVisitWaitsForItsPositionInTheDialog()
    {
        Screens s;
        s.w.planAbarrotesAna();
        s.w.signIn();
        // Serves both requests of this test: the tracking that starts with the route, and the
        // visit that is saved later. Each gives up after a second.
        RoutePositionSource::installForScreens(brixtest::nmeaReplaySource(QByteArray(), std::chrono::milliseconds(1000)));
        auto *screen = openRoute(s, s.w.anaRoute);
        // The tracking row says that the position is asked, then that tracking is not running.
        QVERIFY(brixtest::waitUntil([&] {
            return routetest::labelTexts(screen, QStringLiteral("routeTracking")) == QStringList{"Obteniendo ubicación..."};
        }));
        QVERIFY(brixtest::waitUntil([&] { return s.dialogTitle() == QStringLiteral("Ubicación requerida"); }));
        QVERIFY(Screens::press(s.dialog(), QStringLiteral("Entendido")));
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() == nullptr; }));
        QVERIFY(brixtest::waitUntil([&] {
            return routetest::labelTexts(screen, QStringLiteral("routeTracking"))
                   == QStringList{"Seguimiento no disponible: sin ubicación."};
        }));
        s.w.srv.server.clearLog();

        entry(cards(screen, "stopCard").front(), "visit")->trigger();
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() != nullptr; }));
        // Kept to check afterwards that the same dialog is still open and was not closed and built
        // again.
        auto *dialog = s.dialog();
        dialog->findChild<QPlainTextEdit *>(QStringLiteral("Nota"))->setPlainText(QStringLiteral("Pidió lista de precios"));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("visitSave")), Qt::LeftButton);
        // Read directly after the click without waiting: the text is set and "Guardar" is disabled
        // before the position is answered, so a second click cannot start another save.
        QCOMPARE(routetest::labelTexts(dialog, QStringLiteral("visitLocation")), QStringList{"Obteniendo ubicación..."});
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("visitSave"))->isEnabled());
        s.shot(QStringLiteral("route_visit_locating"));
        QVERIFY(brixtest::waitUntil([&] {
            return routetest::labelTexts(dialog, QStringLiteral("visitLocation"))
                   == QStringList{"No se pudo obtener la ubicación. Activa el GPS y otorga el permiso para registrar la "
                                  "visita presencial."};
        }));
        // The dialog stays with what was typed, ready for another try or another type.
        QCOMPARE(s.dialog(), dialog);
        QCOMPARE(dialog->findChild<QPlainTextEdit *>(QStringLiteral("Nota"))->toPlainText(),
                 QStringLiteral("Pidió lista de precios"));
        QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("visitSave"))->isEnabled());
        // No position means no check-in: nothing has been sent since the log was cleared.
        QCOMPARE(s.w.srv.server.requests().size(), size_t(0));
        // Switching to a type that needs no position lets the same dialog be saved with the note
        // already typed.
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("visitType:phone")), Qt::LeftButton);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("visitSave")), Qt::LeftButton);
        QVERIFY(brixtest::waitUntil([&] { return s.count("brixalon.sales.route/mobile_checkin") == 1; }));
        // The note has come through the failed attempt and the change of type unaltered.
        QCOMPARE(routetest::j(s.w.lastArgs("brixalon.sales.route/mobile_checkin")[6]),
                 routetest::j(Json("Pidió lista de precios")));
    }

    void aRunningQuotationKeepsTheStopMenusShut_data()
    {
        QTest::addColumn<QString>("first");
        QTest::newRow("Crear cotización") << QStringLiteral("quote");
        QTest::newRow("Visita + Cotización") << QStringLiteral("visit_quote");
    }
    void aRunningQuotationKeepsTheStopMenusShut()
    {
        QFETCH(QString, first);
        Screens s;
        s.w.planAbarrotesAna();
        s.w.plan(s.w.anaRoute, s.w.partner("Bodega Sur", 14.1, -87.1), "mon", 20);
        s.w.signIn();
        auto *screen = openRoute(s, s.w.anaRoute);
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() != nullptr; }));
        QVERIFY(Screens::press(s.dialog(), QStringLiteral("Entendido")));
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() == nullptr; }));
        // The create is held back for 1500 ms, which leaves time to try the menus while the
        // quotation is still open.
        s.w.srv.server.addFault("sale.order/create", standin::Fault::delay(1500));
        // Held in a local so that the pointer from constData() stays valid in either branch.
        const QByteArray value = first.toLatin1();
        if (first == QLatin1String("quote"))
            entry(cards(screen, "stopCard").front(), value.constData())->trigger();
        else
            visit(s, screen, value.constData(), "phone");
        // Waits for the request to reach the server, so that the checks below fall within its
        // delay.
        QVERIFY(brixtest::waitUntil([&] { return s.count("sale.order/create") == 1; }));
        // Until the answer, no stop menu opens and no entry starts anything.
        for (QWidget *card : cards(screen, "stopCard"))
            QVERIFY(!card->findChild<QToolButton *>(QStringLiteral("stopMenu"))->isEnabled());
        // The visit's own dialog waits for its registration; no other one opens.
        QWidget *shown = s.dialog();
        // "quote" runs without a dialog, while "visit_quote" keeps the visit dialog open until the
        // registration ends.
        QCOMPARE(shown != nullptr, first == QLatin1String("visit_quote"));
        // Triggering the actions goes past the disabled buttons, so this checks that the entries
        // themselves do nothing while a quotation is running.
        for (const char *again : {"quote", "visit_quote", "visit"})
            entry(cards(screen, "stopCard").front(), again)->trigger();
        brixtest::settle();
        QCOMPARE(s.dialog(), shown);
        QVERIFY(brixtest::waitUntil([&] { return qobject_cast<QuoteDetailScreen *>(s.stack->topPage()) != nullptr; }));
        // One order, although quotation entries were triggered again during the wait.
        QCOMPARE(s.w.srv.server.records("sale.order").size(), size_t(1));
        s.stack->pop();
        // The cards are fetched anew at each poll, because the reload after the return may replace
        // them and leave none for a moment.
        QVERIFY(brixtest::waitUntil([&] {
            const auto stops = cards(screen, "stopCard");
            return !stops.isEmpty() && stops.front()->findChild<QToolButton *>(QStringLiteral("stopMenu"))->isEnabled();
        }));
    }

    void failedLoadsOfferReintentar_data()
    {
        QTest::addColumn<bool>("routeOfTheDay");
        QTest::addColumn<QString>("title");
        QTest::newRow("routes list") << false << QStringLiteral("No se pudieron cargar las rutas");
        QTest::newRow("route of the day") << true << QStringLiteral("No se pudo cargar la ruta");
    }
    void failedLoadsOfferReintentar()
    {
        QFETCH(bool, routeOfTheDay);
        QFETCH(QString, title);
        Screens s;
        s.w.signIn();
        // The same steps serve both screens; only the method that fails and the title shown depend
        // on the row.
        const std::string method = routeOfTheDay ? "mobile_route_plan" : "mobile_my_routes";
        // The fault is used up by the first load, so "Reintentar" gets the server's real answer.
        s.w.srv.server.addFault("brixalon.sales.route/" + method,
                                standin::Fault::rpcError("odoo.exceptions.UserError", "Servidor ocupado."));
        // The two screens are different classes, so one branch is cast to the common base that the
        // conditional expression needs.
        QWidget *screen = routeOfTheDay ? static_cast<QWidget *>(new SalesRouteDetailScreen(s.states(), s.w.anaRoute))
                                        : new SalesRoutesScreen(s.states());
        s.push(screen);
        QVERIFY(brixtest::waitUntil([&] { return Screens::face(screen) == QLatin1String("loadPanelFailure"); }));
        // The panel shows the server's own sentence without the exception's class name.
        QCOMPARE(screen->findChild<LoadPanel *>()->failureMessage(), QStringLiteral("Servidor ocupado."));
        QVERIFY(routetest::labelTexts(screen, QString()).contains(title));
        QVERIFY(s.dialog() == nullptr); // no tracking start without a load
        QVERIFY(Screens::press(screen, QStringLiteral("Reintentar")));
        QVERIFY(brixtest::waitUntil([&] { return Screens::face(screen) == QLatin1String("loadPanelContent"); }));
        // One failed call and one retry: the screen does not repeat the load by itself.
        QCOMPARE(s.count("brixalon.sales.route/" + method), size_t(2));
    }

    void aNewCustomerJoinsTheRoute()
    {
        Screens s;
        s.w.signIn();
        auto *screen = openRoute(s, s.w.anaRoute);
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() != nullptr; }));
        QVERIFY(Screens::press(s.dialog(), QStringLiteral("Entendido")));
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() == nullptr; }));
        QVERIFY(routetest::labelTexts(screen, QString()).contains(QStringLiteral("Sin clientes planificados para hoy")));
        s.w.srv.server.clearLog();
        screen->findChild<QPushButton *>(QStringLiteral("routeCustomers"))->click();
        // The button only opens a sheet of choices; the sheet is looked up on the page stack it
        // lies on.
        QVERIFY(brixtest::waitUntil([&] { return BrixalonBottomSheet::openOn(s.stack.get()) != nullptr; }));
        QVERIFY(Screens::press(BrixalonBottomSheet::openOn(s.stack.get()), QStringLiteral("Crear cliente y agregar a ruta")));
        QVERIFY(brixtest::waitUntil([&] { return qobject_cast<CustomerCreateScreen *>(s.stack->topPage()) != nullptr; }));
        QWidget *form = s.stack->topPage();
        form->findChild<BrixalonTextField *>(QStringLiteral("field:name"))->lineEdit()->insert(QStringLiteral("Pulpería Nueva"));
        QVERIFY(Screens::press(form, QStringLiteral("Guardar")));
        // Created, planned on today's weekday, and shown once the plan has loaded again.
        QVERIFY(brixtest::waitUntil([&] { return s.stack->topPage() == screen; }));
        // A second wait after the page change: the route is back on top before the reload brings
        // the new stop.
        QVERIFY(brixtest::waitUntil([&] { return cards(screen, "stopCard").size() == 1; }));
        // The id is not known to the test, so the new customer is looked up on the server by the
        // typed name.
        const int created =
            s.w.srv.server.search("res.partner", Json::array({Json::array({"name", "=", "Pulpería Nueva"})})).at(0);
        // Saving the form leads to two records: the customer first, then the route line that needs
        // the customer's id.
        const Json line = s.w.lastArgs("brixalon.sales.route.line/create")[0];
        QCOMPARE(routetest::j(line["partner_id"]), routetest::j(Json(created)));
        QCOMPARE(routetest::j(line["weekday"]), routetest::j(Json("mon")));
        QCOMPARE(routetest::labelTexts(cards(screen, "stopCard").front(), QStringLiteral("stopName")),
                 QStringList{"Pulpería Nueva"});
    }

    void backFromTheCustomerPageReloadsWhenItChanged()
    {
        Screens s;
        // Planned without coordinates, so the stop first offers to set a location and can show the
        // change later.
        s.w.plan(s.w.anaRoute, s.w.partner("Abarrotes Ana"));
        s.w.signIn();
        auto *screen = openRoute(s, s.w.anaRoute);
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() != nullptr; }));
        QVERIFY(Screens::press(s.dialog(), QStringLiteral("Entendido")));
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() == nullptr; }));
        QCOMPARE(entry(cards(screen, "stopCard").front(), "location")->text(), QStringLiteral("Establecer ubicación"));
        s.w.srv.server.clearLog();

        // Back without a change: the plan stays as loaded.
        QTest::mouseClick(cards(screen, "stopCard").front(), Qt::LeftButton);
        QVERIFY(brixtest::waitUntil([&] { return s.stack->topPage() != screen; }));
        s.stack->goBack();
        QVERIFY(brixtest::waitUntil([&] { return s.stack->topPage() == screen; }));
        // A needless reload would be sent shortly after the return, so the count is taken only
        // after a quiet spell.
        brixtest::quietFor(200);
        QCOMPARE(s.count("brixalon.sales.route/mobile_route_plan"), size_t(0));

        // Geolocated there: back on the route, the plan loads again with the coordinates.
        QTest::mouseClick(cards(screen, "stopCard").front(), Qt::LeftButton);
        QVERIFY(brixtest::waitUntil([&] { return s.stack->topPage() != screen; }));
        QWidget *page = s.stack->topPage();
        // Until now there was no position, which is why the notice had to be dismissed above. From
        // here the customer page gets one.
        RoutePositionSource::installForScreens(brixtest::nmeaReplaySource(14.0818, -87.2068));
        QVERIFY(Screens::press(page, QStringLiteral("Geolocalizar")));
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() != nullptr; }));
        // The position found is only a proposal; it is saved after this confirmation.
        QVERIFY(Screens::press(s.dialog(), QStringLiteral("Usar ubicación")));
        QVERIFY(brixtest::waitUntil([&] { return s.count("res.partner/mobile_set_coords_v2") == 1; }));
        // The page is left only after the overlay has closed and the save has reached the server,
        // so the next plan can hold the coordinates.
        QVERIFY(brixtest::waitUntil([&] { return BrixalonModalOverlay::openOn(s.stack.get()) == nullptr; }));
        s.stack->goBack();
        QVERIFY(brixtest::waitUntil([&] { return s.stack->topPage() == screen; }));
        QVERIFY(brixtest::waitUntil([&] { return s.count("brixalon.sales.route/mobile_route_plan") == 1; }));
        // The count above shows only that the request has arrived. The card changes when its
        // answer has been shown, so that is awaited separately.
        QVERIFY(brixtest::waitUntil([&] {
            const auto stops = cards(screen, "stopCard");
            return !stops.isEmpty() && entry(stops.front(), "location")->text() == QStringLiteral("Ver ubicación");
        }));
    }

    void evidencePhoto_data()
    {
        // Whether the server's check-in answer holds an id. A proof needs one, since it is stored
        // against its visit.
        QTest::addColumn<bool>("visitId");
        QTest::newRow("visit with id") << true;
        QTest::newRow("check-in without id") << false;
    }
    void evidencePhoto()
    {
        QFETCH(bool, visitId);
        Screens s;
        s.w.planAbarrotesAna();
        s.w.signIn();
        if (!visitId)
            s.w.answerWith("mobile_checkin", Json{{"ok", true}});
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tienda.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The PNG signature followed by a few bytes: not a real picture, but recognisable and easy
        // to compare after the upload.
        file.write("\x89PNG\r\n\x1a\nfoto");
        file.close();
        auto *picker = brixtest::FakeFilePicker::installNew();
        // The fake picker hands over this path at once, without showing a dialog.
        picker->answer = path;
        auto *screen = openRoute(s, s.w.anaRoute);
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() != nullptr; }));
        QVERIFY(Screens::press(s.dialog(), QStringLiteral("Entendido")));
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() == nullptr; }));

        visit(s, screen, "visit", "other", QStringLiteral("   "), true);
        // The first load and the reload after the visit, as the log is not cleared here. The
        // reload comes with or without a proof.
        QVERIFY(brixtest::waitUntil([&] { return s.count("brixalon.sales.route/mobile_route_plan") == 2; }));
        // Without a visit id the user is not asked for a file at all, although the photo was
        // ticked.
        QCOMPARE(picker->calls, visitId ? 1 : 0);
        const auto proofs = s.w.srv.server.records("brixalon.sales.route.proof");
        QCOMPARE(proofs.size(), size_t(visitId ? 1 : 0));
        if (visitId) {
            // Only the last part of the path is sent, not the temporary folder.
            QCOMPARE(routetest::j(proofs.front()["filename"]), routetest::j(Json("tienda.png")));
            // The typed note was blank, so the proof gets this fixed text. A real note is passed
            // on, as the test with the file dialog shows.
            QCOMPARE(routetest::j(proofs.front()["note"]), routetest::j(Json("Evidencia de visita")));
            // The file's bytes are sent unchanged, as base64 text.
            QCOMPARE(routetest::j(proofs.front()["image"]),
                     routetest::j(Json(QByteArray("\x89PNG\r\n\x1a\nfoto").toBase64().toStdString())));
        }
    }

    // The native picker's window-modal file dialog, after position requests that ended without a
    // fix: the typed note goes with the proof, and the route reloads with the heap intact.
    void evidencePhotoFromTheFileDialogAfterFailedPositions()
    {
        Screens s;
        s.w.planAbarrotesAna();
        s.w.signIn();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tienda.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\x89PNG\r\n\x1a\nfoto");
        file.close();
        // With no picker installed, the file is chosen in the real QFileDialog.
        FilePicker::install(nullptr);
        auto *screen = openRoute(s, s.w.anaRoute);
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() != nullptr; }));
        QVERIFY(Screens::press(s.dialog(), QStringLiteral("Entendido")));
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() == nullptr; }));

        const QString noFix = QStringLiteral("No se pudo obtener la ubicación. Activa el GPS y otorga el permiso para "
                                             "registrar la visita presencial.");
        // Each round opens a new dialog, lets the position request end without a fix and cancels,
        // so two ended requests lie behind the visit that follows.
        for (int attempt = 0; attempt < 2; ++attempt) {
            entry(cards(screen, "stopCard").front(), "visit")->trigger();
            QVERIFY(brixtest::waitUntil([&] { return s.dialog() != nullptr; }));
            auto *dialog = s.dialog();
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("visitSave")), Qt::LeftButton);
            QVERIFY(brixtest::waitUntil(
                [&] { return routetest::labelTexts(dialog, QStringLiteral("visitLocation")) == QStringList{noFix}; }));
            QVERIFY(Screens::press(dialog, QStringLiteral("Cancelar")));
            QVERIFY(brixtest::waitUntil([&] { return s.dialog() == nullptr; }));
        }

        visit(s, screen, "visit", "phone", QStringLiteral("Cliente pide visita"), true);
        QFileDialog *files = nullptr;
        // The assignment inside the condition keeps the dialog found by the successful poll for
        // the lines below.
        QVERIFY(brixtest::waitUntil([&] { return (files = shownFileDialog()) != nullptr; }));
        // Window-modal, so it blocks only its own window and the test can go on driving it from
        // here.
        QCOMPARE(files->windowModality(), Qt::WindowModal);
        // The path typed into the dialog's name field, then Enter.
        auto *name = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        // The field carries the object name that Qt's own widget dialog gives it; a dialog drawn
        // by the platform would have no such child.
        QVERIFY(name);
        // The full path is typed, so the folder in which the dialog opened does not matter.
        QTest::keyClicks(name, path);
        QTest::keyClick(name, Qt::Key_Return);
        QVERIFY(brixtest::waitUntil([&] { return s.count("brixalon.sales.route/mobile_route_plan") == 2; }));
        // The second plan request has only arrived at this point; the content face shows that its
        // answer has been taken in as well.
        QVERIFY(brixtest::waitUntil([&] { return Screens::face(screen) == QLatin1String("loadPanelContent"); }));
        const auto proofs = s.w.srv.server.records("brixalon.sales.route.proof");
        QCOMPARE(proofs.size(), size_t(1));
        QCOMPARE(routetest::j(proofs.front()["filename"]), routetest::j(Json("tienda.png")));
        QCOMPARE(routetest::j(proofs.front()["note"]), routetest::j(Json("Cliente pide visita")));
        s.shot(QStringLiteral("route_visit_after_photo"));
    }

    void addingAnExistingCustomerOnASunday()
    {
        Screens s;
        // Moves the application's clock and not the server's. It is set before the sign-in and the
        // opening of the route, so both see the Sunday.
        s.w.h.now = QDateTime(QDate(2026, 3, 8), QTime(9, 0)); // a Sunday
        const int beto = s.w.partner("Ferretería Beto");
        s.w.signIn();
        auto *screen = openRoute(s, s.w.anaRoute);
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() != nullptr; }));
        QVERIFY(Screens::press(s.dialog(), QStringLiteral("Entendido")));
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() == nullptr; }));
        s.w.srv.server.clearLog();
        screen->findChild<QPushButton *>(QStringLiteral("routeCustomers"))->click();
        QVERIFY(brixtest::waitUntil([&] { return BrixalonBottomSheet::openOn(s.stack.get()) != nullptr; }));
        QVERIFY(Screens::press(BrixalonBottomSheet::openOn(s.stack.get()), QStringLiteral("Agregar cliente existente")));
        QVERIFY(brixtest::waitUntil([&] { return qobject_cast<CustomersListScreen *>(s.stack->topPage()) != nullptr; }));
        auto *list = s.stack->topPage();
        // The page opens before its customers are loaded, so the rows are awaited separately.
        QVERIFY(brixtest::waitUntil([&] { return !list->findChildren<CustomerRowCard *>().isEmpty(); }));
        QTest::mouseClick(list->findChildren<CustomerRowCard *>().front(), Qt::LeftButton);
        QVERIFY(brixtest::waitUntil([&] { return s.count("brixalon.sales.route.line/create") == 1; }));
        const Json values = s.w.lastArgs("brixalon.sales.route.line/create")[0];
        // The weekday comes from the application's clock: the server's day is still Monday, yet
        // "sun" is sent.
        QCOMPARE(routetest::j(values["weekday"]), routetest::j(Json("sun")));
        // The first row of the list was clicked, so this relies on that row being the customer
        // created above.
        QCOMPARE(routetest::j(values["partner_id"]), routetest::j(Json(beto)));
        // The plan reloads (the stand-in's day stays a Monday, so the Sunday line is not in it).
        QVERIFY(brixtest::waitUntil([&] { return s.count("brixalon.sales.route/mobile_route_plan") == 1; }));
    }

    void quotationAndAddCustomerFailuresAreSaid_data()
    {
        QTest::addColumn<bool>("addCustomer");
        QTest::addColumn<QString>("message");
        QTest::newRow("create quotation") << false << QStringLiteral("No se pudo crear la cotización: Cliente bloqueado.");
        QTest::newRow("add customer") << true << QStringLiteral("No se pudo agregar el cliente a la ruta: Cliente bloqueado.");
    }
    void quotationAndAddCustomerFailuresAreSaid()
    {
        QFETCH(bool, addCustomer);
        QFETCH(QString, message);
        Screens s;
        s.w.planAbarrotesAna();
        s.w.signIn();
        auto *screen = openRoute(s, s.w.anaRoute);
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() != nullptr; }));
        QVERIFY(Screens::press(s.dialog(), QStringLiteral("Entendido")));
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() == nullptr; }));
        // Only the call that the row is about fails; signing in and loading the route have already
        // gone through.
        s.w.srv.server.addFault(addCustomer ? "brixalon.sales.route.line/create" : "sale.order/create",
                                standin::Fault::rpcError("odoo.exceptions.UserError", "Cliente bloqueado."));
        // Cleared after the first load, so the plan count below tells whether the failure caused a
        // reload.
        s.w.srv.server.clearLog();
        if (addCustomer) {
            screen->findChild<QPushButton *>(QStringLiteral("routeCustomers"))->click();
            QVERIFY(brixtest::waitUntil([&] { return BrixalonBottomSheet::openOn(s.stack.get()) != nullptr; }));
            QVERIFY(Screens::press(BrixalonBottomSheet::openOn(s.stack.get()), QStringLiteral("Agregar cliente existente")));
            QVERIFY(brixtest::waitUntil([&] { return qobject_cast<CustomersListScreen *>(s.stack->topPage()) != nullptr; }));
            auto *list = s.stack->topPage();
            QVERIFY(brixtest::waitUntil([&] { return !list->findChildren<CustomerRowCard *>().isEmpty(); }));
            QTest::mouseClick(list->findChildren<CustomerRowCard *>().front(), Qt::LeftButton);
        } else {
            entry(cards(screen, "stopCard").front(), "quote")->trigger();
        }
        // The notice joins what was attempted with the server's own reason, "Cliente bloqueado.".
        QVERIFY(s.snacks.waitForShown(message));
        // Nothing opens and the plan is not reloaded.
        QCOMPARE(s.stack->topPage(), screen);
        QCOMPARE(s.count("brixalon.sales.route/mobile_route_plan"), size_t(0));
        // The button works again after the failure, so the user can make another attempt.
        QVERIFY(screen->findChild<QPushButton *>(QStringLiteral("routeCustomers"))->isEnabled());
    }

    void aSupervisorOnASalespersonsRouteStartsNoTracking()
    {
        Screens s;
        s.w.signIn();
        // A position is available, so the tracking that does not start cannot be put down to the
        // lack of a fix.
        RoutePositionSource::installForScreens(brixtest::nmeaReplaySource(14.0818, -87.2068));
        auto *beto = openRoute(s, s.w.betoRoute);
        QVERIFY(beto);
        // The supervisor does see the plan; only the tracking is withheld.
        QCOMPARE(Screens::face(beto), QStringLiteral("loadPanelContent"));
        // Time for a start that must not happen; the timer, the notice and the ping are checked
        // only afterwards.
        brixtest::quietFor(500);
        QVERIFY(!s.w.routes->trackingTimer());
        QVERIFY(s.dialog() == nullptr);
        QCOMPARE(s.count("brixalon.sales.route/mobile_track_position"), size_t(0));
        QCOMPARE(routetest::labelTexts(beto, QStringLiteral("routeTracking")), QStringList{"Iniciando seguimiento..."});
    }

    void theRouteUserWithAFixIsTracked()
    {
        Screens s;
        s.w.signIn();
        // Installed before the route opens, because the screen starts the tracking by itself once
        // its plan is there.
        RoutePositionSource::installForScreens(brixtest::nmeaReplaySource(14.0818, -87.2068));
        auto *own = openRoute(s, s.w.anaRoute);
        QVERIFY(own);
        QVERIFY(brixtest::waitUntil([&] {
            return routetest::labelTexts(own, QStringLiteral("routeTracking")) == QStringList{"Seguimiento activo (obligatorio)"};
        }));
        QVERIFY(s.w.routes->isTracking(s.w.anaRoute));
        // Just the ping of the start: the period is not shortened here, so the timer has not
        // ticked yet.
        QCOMPARE(s.count("brixalon.sales.route/mobile_track_position"), size_t(1));
        QVERIFY(s.dialog() == nullptr);
        // Ends the tracking before the screens are taken down, so that its timer stops with it.
        s.w.routes->stopTracking();
    }
};

// With the widgets module in use, this macro creates a QApplication, which the screens and the
// theme set in initTestCase() need.
QTEST_MAIN(TstRoutesScreens)
#include "tst_routes_screens.moc"
