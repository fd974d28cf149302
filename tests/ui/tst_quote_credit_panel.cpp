// The quotation credit panel as a widget: which form each view shows, the status's look, the
// term choice a person makes, and an open term list that a new answer leaves open.
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_drop_down.h"
#include "ui/widgets/quote_credit_panel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace {

// The two views it makes differ in editing alone, so a difference in the parts shown comes from
// that flag.
QuoteCreditView panelView(bool editing)
{
    QuoteCreditView v;
    v.kind = QuoteCreditView::Kind::panel;
    v.status = QStringLiteral("blocked");
    v.amounts = QStringLiteral("Disponible: $ 0.00 • Mora: $ 12.00 • 45 día(s)");
    v.editing = editing;
    // The ids 0 and 9 differ from the positions 0 and 1, which lets termChoice tell an id from an
    // index.
    v.terms = {{0, QStringLiteral("Contado")}, {9, QStringLiteral("30 días")}};
    v.currentTerm = 0;
    v.termAllowed = false;
    v.termLine = QStringLiteral("Plazo: 30 días");
    return v;
}

// The first descendant of that name not hidden below root, or null. Hidden namesakes are passed
// over, and root itself need not be on screen.
QWidget *shown(QWidget *root, const char *name)
{
    for (QWidget *w : root->findChildren<QWidget *>(QLatin1String(name)))
        if (w->isVisibleTo(root))
            return w;
    return nullptr;
}

} // namespace

// Hands whole views to a panel and finds its parts by object name. Both tests build their own
// window, so no view carries over between them.
class TstQuoteCreditPanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { installBrixalonEnterpriseTheme(*qApp); }

    void formsOfTheView()
    {
        QWidget window;
        auto *panel = new QuoteCreditPanel(&window);
        window.show();
        // A default view hides the panel as a whole, so visibility is asked relative to the
        // window.
        panel->setView({});
        QVERIFY(!panel->isVisibleTo(&window));

        QuoteCreditView plain;
        plain.kind = QuoteCreditView::Kind::plainTerm;
        plain.plainTerm = QStringLiteral("Plazo: 30 días");
        panel->setView(plain);
        QVERIFY(panel->isVisibleTo(&window));
        QVERIFY(!shown(panel, "creditPanel"));
        QCOMPARE(qobject_cast<QLabel *>(shown(panel, "termLine"))->text(), plain.plainTerm);

        panel->setView(panelView(false));
        QVERIFY(shown(panel, "creditPanel"));
        QCOMPARE(qobject_cast<QLabel *>(shown(panel, "creditLabel"))->text(), QStringLiteral("Bloqueado por mora"));
        QVERIFY(shown(panel, "creditPanel")->styleSheet().contains(QStringLiteral("#ffebee")));
        QVERIFY(!shown(panel, "creditMessage"));
        QVERIFY(!shown(panel, "termChoice"));
        QVERIFY(!shown(panel, "termWarning")); // outside editing the term is only named
        QCOMPARE(qobject_cast<QLabel *>(shown(panel, "termLine"))->text(), QStringLiteral("Plazo: 30 días"));

        // The same panel takes the views in turn, so parts of the last one must be hidden again:
        // termLine showed a moment ago and must now be gone.
        panel->setView(panelView(true));
        QVERIFY(shown(panel, "termChoice"));
        QVERIFY(shown(panel, "termWarning"));
        QVERIFY(!shown(panel, "termLine"));
    }

    // A person's choice reaches the editor; a new answer with the same terms leaves the open list open.
    void termChoice()
    {
        QWidget window;
        auto *panel = new QuoteCreditPanel(&window);
        window.resize(400, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        panel->setView(panelView(true));
        QSignalSpy chosen(panel, &QuoteCreditPanel::termChosen);
        auto *combo = panel->findChild<QComboBox *>(QStringLiteral("termCombo"));
        combo->showPopup();
        // The list must be seen open first, or the check after the new view would prove nothing.
        QVERIFY(QTest::qWaitFor([&] { return combo->view()->isVisible(); }));
        QuoteCreditView again = panelView(true);
        // Changed amounts with unchanged terms: the panel has something to update, but no reason
        // to rebuild the list.
        again.amounts = QStringLiteral("Disponible: $ 5.00 • Mora: $ 0.00");
        panel->setView(again);
        QVERIFY(combo->view()->isVisible());
        QCOMPARE(chosen.count(), 0); // no choice made by the answer
        combo->hidePopup();
        combo->setCurrentIndex(1);
        // QComboBox emits activated for a person's choice but not for setCurrentIndex, so the test
        // emits it by hand.
        Q_EMIT combo->activated(1);
        QCOMPARE(chosen.count(), 1);
        // Position 1 carries the id 9; a signal that sent the position would give 1.
        QCOMPARE(chosen.takeFirst().at(0).toLongLong(), qint64(9));
        panel->setBusy(true);
        QVERIFY(!panel->findChild<BrixalonDropDown *>(QStringLiteral("termChoice"))->isEnabled());
    }
};

QTEST_MAIN(TstQuoteCreditPanel)
#include "tst_quote_credit_panel.moc"
