/*
 * Checks the map fallback widget by the coordinate texts of its rows and by the links it passes to
 * the launcher. init makes _launcher the current UrlLauncher and empties its record before each
 * test, and cleanup withdraws it. In between, a test clicks the route button or a row and compares
 * what was recorded. The shortestDecimal table covers the number form that the expected links use.
 */
#include "services/device/map_links.h"
#include "services/device/url_launcher.h"
#include "recording_launcher.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/desktop_map_fallback.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

using brixtest::RecordingLauncher;

// points(3) gives Parada 1 to Parada 3 at 14.0, 14.001 and 14.002 by -87.0, -87.001 and -87.002;
// zero gives an empty list.
QList<BrixalonMapPoint> points(int count)
{
    QList<BrixalonMapPoint> list;
    for (int i = 0; i < count; ++i)
        list.append({QStringLiteral("Parada %1").arg(i + 1), 14.0 + i * 0.001, -87.0 - i * 0.001});
    return list;
}

} // namespace

class TstMapFallback : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installBrixalonEnterpriseTheme(*qApp); }
    void init()
    {
        UrlLauncher::setCurrent(&_launcher);
        _launcher.opened.clear();
    }
    // The current launcher is a member of this object, so it is withdrawn before the object can
    // go.
    void cleanup() { UrlLauncher::setCurrent(nullptr); }

    void shortestDecimal_data();
    void shortestDecimal();
    void hundredPointsShowEightyRowsAndLinkTheEnds();
    void onePointRouteIsThePointLink();
    void noPoints();
    void wholeDegreesRowAndLink();

private:
    RecordingLauncher _launcher;
};

void TstMapFallback::shortestDecimal_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("four decimals") << 14.0818 << "14.0818";
    QTest::newRow("negative") << -87.2068 << "-87.2068";
    QTest::newRow("whole") << 14.0 << "14.0";
    QTest::newRow("negative whole") << -87.0 << "-87.0";
    QTest::newRow("zero") << 0.0 << "0.0";
    // Qt's default number format would write this value as 1e-07.
    QTest::newRow("tiny, no exponent") << 0.0000001 << "0.0000001";
    // The sum is not the double nearest to 0.3, so it takes 17 digits to read back the same value.
    QTest::newRow("binary fraction") << 0.1 + 0.2 << "0.30000000000000004";
}

void TstMapFallback::shortestDecimal()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    // The leading :: reaches the free function; the bare name would find this slot.
    QCOMPARE(::shortestDecimal(value), text);
    // The text must also read back as the same double, so no precision is lost in a link.
    QCOMPARE(text.toDouble(), value);
}

void TstMapFallback::hundredPointsShowEightyRowsAndLinkTheEnds()
{
    auto list = points(100);
    list[0] = {QStringLiteral("Inicio"), 14.0818, -87.2068};
    list[99] = {QStringLiteral("Fin"), 15.5, -88.025};
    DesktopMapFallback map(QStringLiteral("Ruta del día"), QStringLiteral("100 paradas"), list);
    const QStringList rows = map.rowCoordinateTexts();
    // Rows stop at 80, yet the route below must still end at index 99, which has no row.
    QCOMPARE(rows.size(), 80);
    // Rows use six decimals and links the shortest form: 14.0818 is 14.081800 here and 14.0818 in
    // the link.
    QCOMPARE(rows.first(), QStringLiteral("14.081800, -87.206800"));
    QVERIFY(map.routeButton()->isEnabled());

    map.routeButton()->click();
    const QString base = mapServiceBaseUrl();
    QCOMPARE(_launcher.opened, QStringList{base + "/maps/dir/?api=1&origin=14.0818,-87.2068&destination=15.5,-88.025"});

    map.clickRowOpen(0);
    QCOMPARE(_launcher.opened.last(), base + "/maps/search/?api=1&query=14.0818,-87.2068");
}

void TstMapFallback::onePointRouteIsThePointLink()
{
    DesktopMapFallback map(QStringLiteral("Cliente"), QStringLiteral("Ubicación"), points(1));
    QVERIFY(map.routeButton()->isEnabled());
    map.routeButton()->click();
    map.clickRowOpen(0);
    QCOMPARE(_launcher.opened.size(), 2);
    // One point leaves no separate start and end, so the route button must open the same search
    // link as the row.
    QCOMPARE(_launcher.opened[0], _launcher.opened[1]);
    QVERIFY(_launcher.opened[0].contains("/maps/search/?api=1&query=14.0,-87.0"));
}

void TstMapFallback::noPoints()
{
    DesktopMapFallback map(QStringLiteral("Cliente"), QStringLiteral("Sin datos"), {});
    QVERIFY(!map.routeButton()->isEnabled());
    auto *empty = map.findChild<QLabel *>(QStringLiteral("mapEmpty"));
    QVERIFY(empty);
    QCOMPARE(empty->text(), QStringLiteral("Sin coordenadas disponibles."));
    QVERIFY(map.rowCoordinateTexts().isEmpty());
    // click() on a disabled button does nothing, so the record has to stay empty.
    map.routeButton()->click();
    QVERIFY(_launcher.opened.isEmpty());
}

void TstMapFallback::wholeDegreesRowAndLink()
{
    DesktopMapFallback map(QStringLiteral("T"), QStringLiteral("S"), {{QStringLiteral("Centro"), 14, -87}});
    QCOMPARE(map.rowCoordinateTexts(), QStringList{QStringLiteral("14.000000, -87.000000")});
    map.clickRowOpen(0);
    QCOMPARE(_launcher.opened, QStringList{mapServiceBaseUrl() + "/maps/search/?api=1&query=14.0,-87.0"});
    QVERIFY(mapServiceBaseUrl().startsWith("https://"));
}

QTEST_MAIN(TstMapFallback)
#include "tst_map_fallback.moc"
