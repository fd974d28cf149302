// The quotations list and the local quotation editor against the stand-in: server and local
// sections, the search and state filter, creation online and offline, the batch upload, and
// the editor's view, edit, save and upload paths.
#include "quotes_fixture.h"

#include "ui/screens/offline_quote_detail_screen.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_snack.h"
#include "ui/widgets/page_stack.h"

#include "screenshot.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace quotestest;

namespace {

bool waitFor(const std::function<bool()> &done) { return brixtest::waitUntil(done); }

template <typename T = QWidget>
T *named(QWidget *root, const QString &name)
{
    for (T *w : root->findChildren<T *>(name))
        if (w->isVisibleTo(root))
            return w;
    return nullptr;
}

QString labelText(QWidget *root, const QString &name)
{
    QLabel *label = named<QLabel>(root, name);
    return label ? label->text() : QStringLiteral("<none>");
}

QStringList labelTexts(QWidget *root, const QString &name)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>(name))
        if (label->isVisibleTo(root))
            texts << label->text();
    return texts;
}

// The shop signed in with its offline copy downloaded, and a window with a page stack whose
// first page stands for the home screen.
struct World {
    explicit World(QSize size = {1440, 900})
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        stack = new PageStack(&window);
        layout->addWidget(stack);
        stack->setFirstPage(new QWidget);
        window.resize(size);
        h.signIn(shop.srv.config());
        shop.srv.server.clearLog();
        window.show();
        QApplication::setActiveWindow(&window);
        [&] { QVERIFY(QTest::qWaitForWindowExposed(&window)); }();
    }

    SalesSessionProvider &p() { return *h.provider; }
    AppStates states() const { return AppStates{h.provider.get(), nullptr, nullptr, {}}; }

    // A queued quotation of the shop's customer with `lines` (product_id, qty, price_unit ...).
    QString queued(const Json &lines = Json::array(), const QString &partner = QStringLiteral("Ferretería Sol"))
    {
        const QString id = brixtest::await(p().createOfflineQuotation(shop.customer, partner));
        OfflineQuotation record = *p().getOfflineQuotation(id);
        for (const Json &line : lines)
            record.lines.push_back(OfflineQuotationLine::fromJson(line));
        brixtest::await(p().saveOfflineQuotation(record));
        return id;
    }
    template <typename Screen>
    Screen *open(Screen *screen)
    {
        stack->push(screen);
        return screen;
    }
    OfflineQuoteDetailScreen *openLocal(const QString &localId)
    {
        return open(new OfflineQuoteDetailScreen(states(), localId));
    }

    BrixalonSnackHost *snack() { return BrixalonSnackHost::forWindow(&window); }
    // Waits until the snack note `message` shows; true when it shows for `ms`.
    bool waitSnack(const QString &message, int ms = 4000)
    {
        BrixalonSnackHost *host = snack();
        int shownFor = -1;
        waitFor([&] {
            if (host->currentMessage() != message)
                return false;
            for (QTimer *timer : host->findChildren<QTimer *>())
                if (timer->isActive())
                    shownFor = timer->interval();
            return shownFor > 0;
        });
        if (shownFor != ms)
            qWarning("snack \"%s\" shown for %d ms (current \"%s\")", qPrintable(message), shownFor,
                     qPrintable(host->currentMessage()));
        return shownFor == ms;
    }
    BrixalonAlertDialog *waitDialog()
    {
        waitFor([&] { return BrixalonAlertDialog::openOn(&window) != nullptr; });
        return BrixalonAlertDialog::openOn(&window);
    }
    // Presses `label` in the open dialog and waits until it closed.
    bool answerDialog(const QString &label)
    {
        BrixalonAlertDialog *dialog = waitDialog();
        if (!dialog)
            return false;
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text() == label) {
                QTest::mouseClick(b, Qt::LeftButton);
                return waitFor([&] { return BrixalonAlertDialog::openOn(&window) != dialog; });
            }
        return false;
    }
    QString dialogText()
    {
        BrixalonAlertDialog *dialog = waitDialog();
        QStringList texts;
        if (dialog)
            for (QLabel *label : dialog->findChildren<QLabel *>())
                texts << label->text();
        return texts.join(QLatin1Char('\n'));
    }

    Shop shop;
    brixtest::SessionHarness h;
    QWidget window;
    PageStack *stack = nullptr;
};

void click(QWidget *root, const QString &name)
{
    QAbstractButton *button = named<QAbstractButton>(root, name);
    QVERIFY2(button, qPrintable(name));
    QVERIFY2(button->isEnabled(), qPrintable(name));
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

class TstQuoteLists : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { installBrixalonEnterpriseTheme(*qApp); }

    void localEditorShowsTheQueuedRecord()
    {
        World w;
        const QString id = w.queued(Json::array({Json{{"product_id", w.shop.cement}, {"product_name", "Cemento"},
                                                      {"qty", "2"}, {"price_unit", 10.5}}}));
        auto *screen = w.openLocal(id);
        QCOMPARE(labelText(screen, "partnerName"), QStringLiteral("Ferretería Sol"));
        QCOMPARE(labelText(screen, "total"), QStringLiteral("Total: ") + w.p().formatMoney(21));
        QCOMPARE(labelTexts(screen, "lineName"), QStringList{"Cemento"});
        QVERIFY(named(screen, "editQuote"));
        QVERIFY(!named(screen, "saveQuote"));
    }
};

QTEST_MAIN(TstQuoteLists)
#include "tst_quote_lists.moc"
