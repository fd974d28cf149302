// The home screen: grid columns, the header's database line, counters, module tiles with and
// without the route condition, the pages the tiles open and the refresh.
#include "shell_fixture.h"

#include "ui/screens/common/module_page.h"
#include "ui/screens/shell/home_screen.h"
#include "ui/screens/shell/settings_screen.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/brixalon_header_band.h"
#include "ui/widgets/brixalon_tile_grid.h"

#include <QPushButton>
#include <QToolButton>

using shelltest::ShellApp;
using View = AppBootstrap::View;

namespace {
const QString kRouteUser = QStringLiteral("brixalon_route_audit.group_brixalon_sales_route_user");
const QString kRouteSupervisor = QStringLiteral("brixalon_route_audit.group_brixalon_sales_route_supervisor");
const QString kRouteAdmin = QStringLiteral("brixalon_route_audit.group_brixalon_sales_route_admin");
// The order counts, because the screen's titles are compared as a whole list. The route condition
// adds two titles in the middle, not at the end.
const QStringList kFive = {"Cotizaciones", "Clientes", "Productos", "Agenda", "Ajustes"};
const QStringList kSeven = {"Cotizaciones", "Clientes", "Productos", "Recaudación", "Ruta de ventas", "Agenda", "Ajustes"};
} // namespace

class TstHomeScreen : public QObject {
    Q_OBJECT
private:
    // Signs in from a fresh start against `srv` and waits for the home screen.
    static HomeScreen *signIn(ShellApp &s, const brixtest::SessionServer &srv, QSize size = {1440, 900}, bool manualDb = true,
                              const QString &db = QStringLiteral("ventas"))
    {
        // The login screen has to be up before the sign-in, so that the later wait sees a real
        // change of view. A null result lets the caller's QVERIFY stop the case.
        s.start(size);
        if (!s.waitForView(View::login))
            return nullptr;
        brixtest::await(s.session().login(srv.config(manualDb, db)));
        if (!s.waitForView(View::home))
            return nullptr;
        // The application owns the screen. After another sign-in the screen has to be fetched
        // again, as modulesFollowTheRouteCondition() does.
        return s.shown<HomeScreen>();
    }

private slots:
    void columnRules_data();
    void columnRules();
    void modulesFollowTheRouteCondition_data();
    void modulesFollowTheRouteCondition();
    void headerAndCounters();
    void tilesOpenTheirPages_data();
    void tilesOpenTheirPages();
    void refreshShowsTheIndicatorUntilTheCheckEnds();
    void screenshots();
};

void TstHomeScreen::columnRules_data()
{
    // The widths stand in pairs on both sides of each step: module columns grow at 620, 900 and
    // 1220, metric columns only at 720. So 719 gives 2 and 2, while 720 gives 2 and 3.
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("modules");
    QTest::addColumn<int>("metrics");
    QTest::newRow("400") << 400 << 1 << 2;
    QTest::newRow("619") << 619 << 1 << 2;
    QTest::newRow("620") << 620 << 2 << 2;
    QTest::newRow("719") << 719 << 2 << 2;
    QTest::newRow("720") << 720 << 2 << 3;
    QTest::newRow("899") << 899 << 2 << 3;
    QTest::newRow("900") << 900 << 3 << 3;
    QTest::newRow("1219") << 1219 << 3 << 3;
    QTest::newRow("1220") << 1220 << 4 << 3;
}

void TstHomeScreen::columnRules()
{
    QFETCH(int, width);
    QFETCH(int, modules);
    QFETCH(int, metrics);
    QCOMPARE(HomeScreen::moduleColumnsForWidth(width), modules);
    QCOMPARE(HomeScreen::metricColumnsForWidth(width), metrics);
}

void TstHomeScreen::modulesFollowTheRouteCondition_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("routes");
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<QStringList>("titles");
    // Both halves of the condition are needed: here the group is held but the server has no
    // routes, and in the next row it is the other way round. Both give the five plain modules.
    QTest::newRow("no route model") << 16 << false << QStringList{kRouteUser} << kFive;
    QTest::newRow("routes, in no group") << 16 << true << QStringList{} << kFive;
    // Any one of the three groups is enough, and each adds the same two tiles.
    QTest::newRow("route user") << 16 << true << QStringList{kRouteUser} << kSeven;
    QTest::newRow("route supervisor") << 16 << true << QStringList{kRouteSupervisor} << kSeven;
    QTest::newRow("route admin") << 16 << true << QStringList{kRouteAdmin} << kSeven;
    // has_group is a record method from 18.
    QTest::newRow("route user on 18") << 18 << true << QStringList{kRouteUser} << kSeven;
    QTest::newRow("routes, in no group, on 19") << 19 << true << QStringList{} << kFive;
    QTest::newRow("route supervisor on 19") << 19 << true << QStringList{kRouteSupervisor} << kSeven;
}

void TstHomeScreen::modulesFollowTheRouteCondition()
{
    QFETCH(int, version);
    QFETCH(bool, routes);
    QFETCH(QStringList, groups);
    QFETCH(QStringList, titles);
    brixtest::SessionServerOptions options;
    // The options are passed to the server's constructor, so they are filled in first.
    options.odooVersion = version;
    options.salesRoutes = routes;
    for (const QString &g : groups)
        options.groups.push_back(g.toStdString());
    brixtest::SessionServer srv(options);
    // Declared after the server and therefore destroyed before it: the application shuts down
    // while the server is still there to answer. The other cases keep this order too.
    ShellApp s;
    HomeScreen *home = signIn(s, srv);
    QVERIFY(home);
    QCOMPARE(home->moduleTitles(), titles);
    // The grid lays out exactly the tiles shown.
    QCOMPARE(home->moduleGrid()->visibleTiles().size(), titles.size());

    // After a sign-out and a sign-in without the capability, the route tiles go.
    if (titles.size() == 7) {
        brixtest::await(s.session().logout());
        QVERIFY(s.waitForView(View::login));
        // Removed between the two sign-ins, so the second one meets a server that cannot answer
        // the group question. That must hide the route tiles without stopping the sign-in.
        srv.server.removeMethod("res.users", "has_group");
        brixtest::await(s.session().login(srv.config(true, QStringLiteral("ventas"))));
        QVERIFY(s.waitForView(View::home));
        QCOMPARE(s.shown<HomeScreen>()->moduleTitles(), kFive);
    }
}

void TstHomeScreen::headerAndCounters()
{
    brixtest::SessionServer srv;
    ShellApp s;
    HomeScreen *home = signIn(s, srv, {1440, 900}, true, QStringLiteral("ventas"));
    QVERIFY(home);
    QCOMPARE(home->appBar()->title(), QStringLiteral("BRIXALON Ventas"));
    QCOMPARE(home->header()->title(), QStringLiteral("Centro de ventas"));
    // The last word is the database name given to signIn() above.
    QCOMPARE(home->header()->subtitle(), QStringLiteral("Sesión BRIXALON · Base ventas"));
    // No local quotation waits: no pill, "Pendientes" 0 in the neutral tone.
    QVERIFY(home->pendingPill()->isHidden());
    QCOMPARE(home->metricValue(QStringLiteral("Pendientes")), QStringLiteral("0"));
    QCOMPARE(home->metricColor(QStringLiteral("Pendientes")), brixalonTheme().colors.primary);
    // Compared with the session's own lists, so the case does not depend on how many records the
    // server offers.
    QCOMPARE(home->metricValue(QStringLiteral("Productos")), QString::number(s.session().offlineProducts().size()));
    QCOMPARE(home->metricValue(QStringLiteral("Clientes")), QString::number(s.session().offlinePartners().size()));
    // At 1440 wide the tiles have their larger heights; screenshots() checks the smaller ones at
    // 700.
    QCOMPARE(home->metricGrid()->columnCount(), 3);
    QCOMPARE(home->metricGrid()->tileHeight(), 104);
    QCOMPARE(home->moduleGrid()->tileHeight(), 136);
}

void TstHomeScreen::tilesOpenTheirPages_data()
{
    QTest::addColumn<QString>("tile");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("title");
    QTest::newRow("quotes") << "Cotizaciones"
                            << "QuotesListScreen"
                            << "Cotizaciones";
    QTest::newRow("customers") << "Clientes"
                               << "CustomersListScreen"
                               << "Clientes";
    QTest::newRow("products") << "Productos"
                              << "ProductsListScreen"
                              << "Productos";
    QTest::newRow("collections") << "Recaudación"
                                 << "CollectionsScreen"
                                 << "Recaudación";
    // The tile and its page differ by one letter, "Ruta" and "Rutas", which is why the title has a
    // column of its own.
    QTest::newRow("routes") << "Ruta de ventas"
                            << "SalesRoutesScreen"
                            << "Rutas de ventas";
    QTest::newRow("agenda") << "Agenda"
                            << "CalendarScreen"
                            << "Agenda";
    QTest::newRow("settings") << "Ajustes"
                              << "SettingsScreen"
                              << "Ajustes";
}

void TstHomeScreen::tilesOpenTheirPages()
{
    QFETCH(QString, tile);
    QFETCH(QString, screen);
    QFETCH(QString, title);
    brixtest::SessionServerOptions options;
    // Without routes and a route group, the "Recaudación" and "Ruta de ventas" tiles would not be
    // shown and their rows could not click them.
    options.salesRoutes = true;
    options.groups = {kRouteUser.toStdString()};
    brixtest::SessionServer srv(options);
    ShellApp s;
    HomeScreen *home = signIn(s, srv);
    QVERIFY(home);
    PageStack *stack = s.app->pageStack();
    QWidget *target = home->moduleTile(tile);
    QVERIFY(target && target->isVisible());
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    // Checked straight after the click, with no wait: the page has to be pushed within the click
    // itself. Depth 2 is the home screen plus the new page.
    QCOMPARE(stack->depth(), 2);
    // The object name identifies the screen without including the header of each module.
    QCOMPARE(stack->topPage()->objectName(), screen);
    auto *bar = stack->topPage()->findChild<BrixalonAppBar *>();
    QVERIFY(bar);
    // A module may add its context after the name ("Agenda · Mi agenda").
    QVERIFY2(bar->title().startsWith(title), qPrintable(bar->title()));
    QVERIFY(bar->backButton()->isVisible());
    QTest::mouseClick(bar->backButton(), Qt::LeftButton);
    // Back at depth 1, which also leaves the stack ready for the second way into the settings
    // below.
    QCOMPARE(stack->depth(), 1);

    if (tile == QLatin1String("Ajustes")) {
        // The title bar's "Ajustes" opens the same screen.
        QTest::mouseClick(home->settingsButton(), Qt::LeftButton);
        QCOMPARE(stack->depth(), 2);
        QVERIFY(qobject_cast<SettingsScreen *>(stack->topPage()));
    }
}

void TstHomeScreen::refreshShowsTheIndicatorUntilTheCheckEnds()
{
    brixtest::SessionServer srv;
    ShellApp s;
    HomeScreen *home = signIn(s, srv);
    QVERIFY(home);
    const std::string ping = "res.users/read";
    // Holds back the next two answers by 400 ms, one for each refresh below. Without the delay a
    // refresh could end before its indicator is looked at.
    srv.server.addFault(ping, standin::Fault::delay(400).times(2));
    // Signing in may already have made such calls, so the checks count from here and not from
    // zero.
    const size_t before = srv.count(ping);
    home->setFocus();
    QTest::keyClick(home, Qt::Key_F5);
    // Read right after the key press: the screen has to enter its refreshing state before any
    // answer arrives.
    QVERIFY(home->refreshing());
    QVERIFY(home->refreshIndicator()->isVisible());
    QVERIFY(!home->refreshButton()->isEnabled());
    // A second refresh while one runs starts nothing more.
    QTest::keyClick(home, Qt::Key_F5);
    QVERIFY(brixtest::waitUntil([&] { return !home->refreshing(); }));
    QVERIFY(!home->refreshIndicator()->isVisible());
    // Two key presses but one call, which shows that the second press was ignored.
    QCOMPARE(srv.count(ping), before + 1);

    // The button does the same.
    QTest::mouseClick(home->refreshButton(), Qt::LeftButton);
    QVERIFY(home->refreshIndicator()->isVisible());
    QVERIFY(brixtest::waitUntil([&] { return !home->refreshing(); }));
    QCOMPARE(srv.count(ping), before + 2);
    // The delayed answers were slow but not failures, so the session must still count as online.
    QVERIFY(s.session().isOnline());
}

void TstHomeScreen::screenshots()
{
    brixtest::SessionServerOptions options;
    options.salesRoutes = true;
    options.groups = {kRouteUser.toStdString()};
    brixtest::SessionServer srv(options);
    {
        ShellApp s;
        HomeScreen *home = signIn(s, srv);
        QVERIFY(home);
        // 1440 is past the last step at 1220, hence four columns. The window of 700 below falls
        // between 620 and 899 and gets two.
        QCOMPARE(home->moduleGrid()->columnCount(), 4);
        brixtest::settle();
        brixtest::grabToPng(s.app.get(), QStringLiteral("shell_home_desktop"));
    }
    {
        ShellApp s;
        HomeScreen *home = signIn(s, srv, {700, 900});
        QVERIFY(home);
        QCOMPARE(home->metricGrid()->tileHeight(), 96);
        QCOMPARE(home->moduleGrid()->tileHeight(), 128);
        QCOMPARE(home->moduleGrid()->columnCount(), 2);
        brixtest::settle();
        brixtest::grabToPng(s.app.get(), QStringLiteral("shell_home_narrow"));
    }
}

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TstHomeScreen)
#include "tst_home_screen.moc"
