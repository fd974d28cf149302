// What a screen reader finds in the accessibility tree of the real screens: the switches by
// their labels, the counters by label and value, a shown snack as an alert message, a scroll
// area asked for a child past its last.
#include "shell_fixture.h"

#include "ui/screens/shell/home_screen.h"
#include "ui/screens/shell/login_screen.h"
#include "ui/screens/shell/settings_screen.h"
#include "ui/widgets/accessible_scroll_area.h"
#include "ui/widgets/brixalon_snack.h"
#include "ui/widgets/brixalon_switch.h"

#include <QAccessible>
#include <QScrollArea>
#include <QScrollBar>

#include <memory>

using shelltest::ShellApp;
using View = AppBootstrap::View;

namespace {

// The interfaces below `root` (depth first) named `name`, labels left out (a label is named by its text).
QList<QAccessibleInterface *> named(QAccessibleInterface *root, const QString &name)
{
    QList<QAccessibleInterface *> found;
    if (!root)
        return found;
    if (root->text(QAccessible::Name) == name && root->role() != QAccessible::StaticText)
        found << root;
    for (int i = 0; i < root->childCount(); ++i)
        found << named(root->child(i), name);
    return found;
}

QAccessibleInterface *treeOf(QWidget *window) { return QAccessible::queryAccessibleInterface(window); }

} // namespace

class TstAccessibilityTree : public QObject {
    Q_OBJECT
private slots:
    void loginSwitchesByTheirLabels();
    void countersAndSnack();
    void scrollAreaHasNoChildPastItsLast_data();
    void scrollAreaHasNoChildPastItsLast();
};

void TstAccessibilityTree::loginSwitchesByTheirLabels()
{
    ShellApp s;
    s.start();
    QVERIFY(s.waitForView(View::login));
    auto *login = s.shown<LoginScreen>();
    for (BrixalonSwitch *toggle : {login->manualDbSwitch(), login->badCertificatesSwitch()}) {
        const QString label = toggle == login->manualDbSwitch() ? QStringLiteral("Especificar base de datos")
                                                                : QStringLiteral("Aceptar certificados inválidos");
        const auto found = named(treeOf(s.app.get()), label);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first()->object(), toggle);
        QVERIFY(found.first()->state().checkable);
        QCOMPARE(bool(found.first()->state().checked), toggle->isChecked());
    }
}

void TstAccessibilityTree::countersAndSnack()
{
    brixtest::SessionServer srv;
    ShellApp s;
    s.start();
    QVERIFY(s.waitForView(View::login));
    brixtest::await(s.session().login(srv.config()));
    QVERIFY(s.waitForView(View::home));
    auto *home = s.shown<HomeScreen>();
    QWidget *tile = home->moduleTile(QStringLiteral("Ajustes"));
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    auto *settings = qobject_cast<SettingsScreen *>(s.app->pageStack()->topPage());
    QVERIFY(settings);
    const QString pending = QStringLiteral("Pendientes: ") + settings->metricValue(QStringLiteral("Pendientes"));
    QCOMPARE(named(treeOf(settings), pending).size(), 1);
    const QString products = QStringLiteral("Productos: ") + settings->metricValue(QStringLiteral("Productos"));
    QCOMPARE(named(treeOf(settings), products).size(), 1);
    // The home screen's counters below the pushed page are read the same way.
    const QString quotes = QStringLiteral("Pendientes: ") + home->metricValue(QStringLiteral("Pendientes"));
    QCOMPARE(named(treeOf(home), quotes).size(), 1);

    showSnack(settings, QStringLiteral("Datos locales borrados."));
    const auto found = named(treeOf(s.app.get()), QStringLiteral("Datos locales borrados."));
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first()->role(), QAccessible::Notification);
    // Gone with the note.
    QTRY_VERIFY_WITH_TIMEOUT(named(treeOf(s.app.get()), QStringLiteral("Datos locales borrados.")).isEmpty(),
                             brixtest::kWaitCeilingMs);
}

void TstAccessibilityTree::scrollAreaHasNoChildPastItsLast_data()
{
    QTest::addColumn<bool>("plain");
    QTest::newRow("scroll area") << false;
    QTest::newRow("abstract scroll area") << true;
}

// A reader counts the children, the list shrinks and its scroll bar hides, then it asks for the
// child it counted last.
void TstAccessibilityTree::scrollAreaHasNoChildPastItsLast()
{
    QFETCH(bool, plain);
    installScrollAreaAccessible();
    std::unique_ptr<QAbstractScrollArea> area(plain ? new QAbstractScrollArea : new QScrollArea);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->resize(200, 200);
    area->show();
    QVERIFY(QTest::qWaitForWindowExposed(area.get()));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(area.get());
    QVERIFY(iface);
    QCOMPARE(iface->childCount(), 2);
    QCOMPARE(iface->child(0)->object(), area->viewport());
    QCOMPARE(iface->child(1)->object(), area->verticalScrollBar()->parentWidget());
    QCOMPARE(iface->indexOfChild(iface->child(1)), 1);

    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QCOMPARE(iface->childCount(), 1);
    QVERIFY(!iface->child(1));
    QVERIFY(!iface->child(-1));
    QCOMPARE(iface->child(0)->object(), area->viewport());
}

QTEST_MAIN(TstAccessibilityTree)
#include "tst_accessibility_tree.moc"
