// The route map (planned customers with coordinates, the count of those without) and the
// directions to one customer, as a person sees them.
#include "await_task.h"
#include "screenshot.h"
#include "session_fixture.h"

#include "recording_launcher.h"
#include "services/device/map_links.h"
#include "services/device/url_launcher.h"
#include "state/route_records.h"
#include "ui/screens/routes/sales_route_map_screen.h"
#include "ui/screens/routes/sales_route_navigation_screen.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/desktop_map_fallback.h"
#include "ui/widgets/page_stack.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

// Makes the JSON type storable in a QVariant, which QTest::addColumn and QFETCH use for the data
// table. The macro has to stand outside any namespace, so it comes before the anonymous one.
Q_DECLARE_METATYPE(nlohmann::ordered_json)

namespace {
using Json = nlohmann::ordered_json;

using brixtest::RecordingLauncher;

// Each entry goes through fromJson unfiltered, even one that is no object, such as the 5 in the
// data below. What such an entry becomes is therefore decided by the code under test and not by
// this helper.
std::vector<RoutePlanStop> stops(const Json &planned)
{
    std::vector<RoutePlanStop> out;
    for (const Json &entry : planned)
        out.push_back(RoutePlanStop::fromJson(entry));
    return out;
}

// The coordinates are Json and not double so that a row can pass 0, "14.1" or false and have
// exactly that type reach fromJson.
Json stop(const char *name, Json latitude, Json longitude)
{
    return Json{{"partner_name", name}, {"partner_latitude", std::move(latitude)}, {"partner_longitude", std::move(longitude)}};
}

// Recognises a row's label by its tool tip and skips the labels without one, so the other texts
// inside the map do not get into the list. The screen must already hold a DesktopMapFallback.
QStringList rowLabels(const QWidget &screen)
{
    QStringList labels;
    const auto *map = screen.findChild<DesktopMapFallback *>();
    for (const QLabel *label : map->findChildren<QLabel *>()) {
        const QString text = label->toolTip();
        if (!text.isEmpty())
            labels << text;
    }
    return labels;
}

// A footer that does not exist and one with empty text both give an empty string, so an expected
// QString() accepts either.
QString footerText(const QWidget &screen)
{
    const auto *footer = screen.findChild<QLabel *>(QStringLiteral("missingCoordinates"));
    return footer ? footer->text() : QString();
}
} // namespace

class TstRouteMapScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { installBrixalonEnterpriseTheme(*qApp); }
    void init()
    {
        // Runs before every test and data row, so links opened by a click land in _launcher and
        // the list starts empty. The tests compare the whole list, and a link left over from an
        // earlier row would fail them.
        UrlLauncher::setCurrent(&_launcher);
        _launcher.opened.clear();
    }
    void cleanup() { UrlLauncher::setCurrent(nullptr); }

    void mapListsThePlannedCustomersWithCoordinates_data()
    {
        QTest::addColumn<Json>("planned");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QString>("footer");
        // The pair 0, 0 counts as having no coordinates: "Sin Mapa" leaves the list and adds 1 to
        // the footer. The numbers count the listed customers and not the planned ones, so Beto,
        // third in the plan, is shown as 2.
        QTest::newRow("second at 0, 0") << Json::array(
            {stop("Abarrotes Ana", 14.0818, -87.2068), stop("Sin Mapa", 0, 0), stop("Ferretería Beto", 14.1, -87.1)})
                                        << QStringList{"1. Abarrotes Ana", "2. Ferretería Beto"}
                                        << QStringLiteral("Clientes sin coordenadas: 1.");
        // A single zero is a valid position: 0, -87.2 is listed and nothing is counted, so the
        // footer is empty.
        QTest::newRow("latitude 0 is a place")
            << Json::array({stop("Ecuador", 0, -87.2)}) << QStringList{"1. Ecuador"} << QString();
        // Of the four entries, the text latitude and the pair of false values are counted as
        // missing, which gives 2. The bare 5 is neither listed nor counted, and the entry without
        // a name is listed as "Cliente".
        QTest::newRow("text latitude is missing, a non-map is neither")
            << Json::array({stop("Texto", "14.1", -87.2), Json(5), Json{{"partner_latitude", 14.2}, {"partner_longitude", -87.3}},
                            stop("Falso", false, false)})
            << QStringList{"1. Cliente"} << QStringLiteral("Clientes sin coordenadas: 2.");
    }
    void mapListsThePlannedCustomersWithCoordinates()
    {
        QFETCH(Json, planned);
        QFETCH(QStringList, labels);
        QFETCH(QString, footer);
        SalesRouteMapScreen screen(AppStates{}, QStringLiteral("Ruta Centro"), stops(planned));
        screen.resize(1440, 900);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QCOMPARE(screen.appBar()->title(), QStringLiteral("Mapa: Ruta Centro"));
        QCOMPARE(rowLabels(screen), labels);
        QCOMPARE(footerText(screen), footer);
        // The checks inside hold only for this row's two points. Wrapping the tag in a QByteArray
        // compares the characters and not two pointers.
        if (QTest::currentDataTag() == QByteArray("second at 0, 0")) {
            // Coordinates are shown with six decimals, so 14.0818 reads 14.081800.
            QCOMPARE(screen.findChild<DesktopMapFallback *>()->rowCoordinateTexts(),
                     (QStringList{"14.081800, -87.206800", "14.100000, -87.100000"}));
            // A screen reader hears which customer each "Abrir" opens, and which one has no coordinates.
            QStringList openNames;
            for (const QToolButton *open : screen.findChildren<QToolButton *>(QStringLiteral("openPoint")))
                openNames.append(open->accessibleName());
            QCOMPARE(openNames, (QStringList{"Abrir 1. Abarrotes Ana", "Abrir 2. Ferretería Beto"}));
            QCOMPARE(screen.findChild<QLabel *>(QStringLiteral("missingCoordinates"))->accessibleDescription(),
                     QStringLiteral("Sin Mapa"));
            // With two points the button opens a route from the first to the second. The expected
            // link is built from the coordinates with empty names.
            screen.findChild<DesktopMapFallback *>()->routeButton()->click();
            QCOMPARE(_launcher.opened, QStringList{mapRouteLink({"", 14.0818, -87.2068}, {"", 14.1, -87.1}).toString()});
            brixtest::grabToPng(&screen, QStringLiteral("route_map_1440"));
            screen.resize(420, 800);
            // Delivers the events that the resize left posted, so that the picture shows the
            // narrow layout.
            QCoreApplication::sendPostedEvents();
            brixtest::grabToPng(&screen, QStringLiteral("route_map_420"));
        }
    }

    void mapOfAnUnnamedRouteWithoutPoints()
    {
        // Without a name the title keeps its prefix and trailing space. Without stops the route
        // button is disabled, and the footer has nothing to count.
        SalesRouteMapScreen screen(AppStates{}, QString(), {});
        screen.show();
        QCOMPARE(screen.appBar()->title(), QStringLiteral("Mapa: "));
        QVERIFY(screen.findChild<QLabel *>(QStringLiteral("mapEmpty")));
        QVERIFY(!screen.findChild<DesktopMapFallback *>()->routeButton()->isEnabled());
        QCOMPARE(footerText(screen), QString());
    }

    void directionsShowOnePointAndRecalculateFlashesTheSpinner()
    {
        PageStack stack;
        stack.resize(1440, 900);
        // Gives the stack a page below the screen, so that the pop at the end has one to return
        // to.
        stack.setFirstPage(new QWidget);
        stack.show();
        auto *screen = new SalesRouteNavigationScreen(AppStates{}, QStringLiteral("Abarrotes Ana"), 14.0818, -87.2068);
        stack.push(screen);
        QCOMPARE(screen->appBar()->title(), QStringLiteral("Cómo llegar: Abarrotes Ana"));
        auto *recalculate = screen->findChild<QToolButton *>(QStringLiteral("recalculate"));
        QCOMPARE(recalculate->accessibleName(), QStringLiteral("Recalcular"));

        // isVisible() also needs every ancestor to be visible, which is why the stack is shown
        // before the first use.
        const auto face = [screen](const char *name) {
            const auto *widget = screen->findChild<QWidget *>(QString::fromLatin1(name));
            return widget && widget->isVisible();
        };
        // Used after the first load and after the reload: the loading flag must be down and the
        // content visible, as either alone could be true in between.
        const auto shown = [&] { return !screen->loading() && face("loadPanelContent"); };
        QVERIFY(brixtest::waitUntil(shown));
        QVERIFY(recalculate->isEnabled());
        auto *map = screen->findChild<DesktopMapFallback *>();
        QCOMPARE(map->rowCoordinateTexts(), QStringList{"14.081800, -87.206800"});
        map->routeButton()->click();
        QCOMPARE(_launcher.opened, QStringList{mapPointLink({"", 14.0818, -87.2068}).toString()});
        brixtest::grabToPng(screen, QStringLiteral("route_navigation_1440"));
        stack.resize(420, 800);
        QCoreApplication::sendPostedEvents();
        brixtest::grabToPng(screen, QStringLiteral("route_navigation_420"));

        recalculate->click();
        // Checked without running the event loop, so the click itself has to start the loading and
        // switch the panel.
        QVERIFY(screen->loading());
        QVERIFY(face("loadPanelLoading"));
        QVERIFY(!face("loadPanelContent"));
        QVERIFY(!recalculate->isEnabled());
        // The button is disabled while loading, and click() on a disabled button does nothing.
        // This wait is what lets the next click start another load.
        QVERIFY(brixtest::waitUntil(shown));
        // The map is looked up again, so the check does not depend on the reload keeping the same
        // widget.
        QCOMPARE(screen->findChild<DesktopMapFallback *>()->rowCoordinateTexts(), QStringList{"14.081800, -87.206800"});

        // Closed while the spinner shows: nothing runs into the closed screen.
        recalculate->click();
        QPointer<SalesRouteNavigationScreen> guard(screen);
        stack.pop();
        // Runs the deletion that the pop deferred. The guard turns null only when the screen is
        // really destroyed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!guard);
        bool later = false;
        // The flag can only change once the event loop runs, which gives callbacks still pending
        // from the closed screen a chance to run while the test is watching.
        QTimer::singleShot(0, [&later] { later = true; });
        QVERIFY(brixtest::waitUntil([&] { return later; }));
    }

private:
    RecordingLauncher _launcher;
};

QTEST_MAIN(TstRouteMapScreens)
#include "tst_route_map_screens.moc"
