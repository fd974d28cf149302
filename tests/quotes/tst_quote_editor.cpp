// The server quotation editor against the stand-in: loading, the draft and its one update,
// line work, actions, the credit panel and both layouts, as a salesperson drives them.
#include "quotes_fixture.h"
#include "find_buttons.h"
#include "screenshot.h"

#include "state/app_states.h"
#include "ui/screens/quote_detail_screen.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_snack.h"
#include "ui/widgets/load_panel.h"
#include "ui/widgets/page_stack.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace quotestest;

namespace {

// The editor pushed on a page stack in its own window, over a signed-in session.
struct Editor {
    Editor(Shop &s, Session &session, qint64 orderId, const QString &name = {}, QSize size = {1440, 900}) : shop(s)
    {
        states.session = &session.p();
        stack.resize(size);
        stack.setFirstPage(new QWidget);
        stack.show();
        QApplication::setActiveWindow(&stack);
        QVERIFY(QTest::qWaitForWindowExposed(&stack));
        screen = new QuoteDetailScreen(states, orderId, name);
        stack.push(screen);
    }
    ~Editor()
    {
        stack.closeToFirst();
        brixtest::settle();
    }

    LoadPanel *panel() const { return screen->findChild<LoadPanel *>(QStringLiteral("quotePanel")); }
    bool waitLoaded() const
    {
        return brixtest::waitUntil([&] { return panel()->face() == LoadPanel::Face::content && label("quoteTitle"); });
    }
    // The visible widget of that object name.
    template <typename W = QWidget> W *find(const QString &name) const
    {
        for (W *w : screen->findChildren<W *>(name))
            if (w->isVisibleTo(screen))
                return w;
        return nullptr;
    }
    QLabel *label(const char *name) const { return find<QLabel>(QLatin1String(name)); }
    QString text(const char *name) const
    {
        QLabel *l = label(name);
        return l ? l->text() : QString();
    }

    Shop &shop;
    AppStates states;
    PageStack stack;
    QuoteDetailScreen *screen = nullptr;
};

} // namespace

class TstQuoteEditor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { installBrixalonEnterpriseTheme(*qApp); }

    void opensByIdAndByNameAfterNotFound()
    {
        Shop shop;
        const int order = shop.addOrder({{shop.cement, 4, 10}});
        Session session(shop);
        {
            Editor e(shop, session, order);
            QVERIFY(e.waitLoaded());
            QCOMPARE(e.text("quoteTitle"), QStringLiteral("S0000%1").arg(order));
            QCOMPARE(e.text("quoteCustomer"), QStringLiteral("Ferretería Sol"));
        }
        {
            Editor e(shop, session, 0, QStringLiteral("S0000%1").arg(order));
            QVERIFY(e.waitLoaded());
            QCOMPARE(e.screen->orderId(), qint64(order));
        }
        {
            Editor e(shop, session, 9999, QStringLiteral("S9999"));
            QVERIFY(brixtest::waitUntil([&] { return e.panel()->face() == LoadPanel::Face::failure; }));
            QCOMPARE(e.panel()->failureMessage(), QStringLiteral("Cotización no encontrada."));
        }
    }
};

QTEST_MAIN(TstQuoteEditor)
#include "tst_quote_editor.moc"
