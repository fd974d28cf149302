// The quotations list and the local quotation editor against the stand-in: server and local
// sections, the search and state filter, creation online and offline, the batch upload, and
// the editor's view, edit, save and upload paths.
#include "quotes_fixture.h"

#include "state/offline_quote_draft.h"
#include "ui/screens/catalog/products_list_screen.h"
#include "ui/screens/customers/customers_list_screen.h"
#include "ui/screens/quotations/editor/offline_quote_detail_screen.h"
#include "ui/screens/quotations/editor/quote_detail_screen.h"
#include "ui/screens/quotations/quotes_list_screen.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_drop_down.h"
#include "ui/widgets/brixalon_snack.h"
#include "ui/widgets/load_panel.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/qty_price_dialog.h"

#include "person_input.h"
#include "session_test_access.h"
#include "snack_watch.h"
#include "screenshot.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace quotestest;

namespace {

// Forwards to the shared polling helper and passes its verdict back: true once `done` holds, false
// when the wait runs out. It records no failure of its own, so tests wrap it in QVERIFY, or ignore
// the result where a later lookup shows the outcome.
bool waitFor(const std::function<bool()> &done) { return brixtest::waitUntil(done); }

// The queries first deliver what is posted: rows a rebuild adds to a shown page show then.
template <typename T = QWidget> T *named(QWidget *root, const QString &name)
{
    // Settling has to come before the search. A row that was only posted for building would
    // otherwise be missed, and a test asserting that a widget is absent could pass too early.
    brixtest::settle();
    // Visibility is judged relative to `root`, not to the screen, so widgets of a page that
    // another page covers are still found. Explicitly hidden widgets are skipped, which is why one
    // object name can serve several states of a screen. The first match wins, and `root` must not
    // be null.
    for (T *w : root->findChildren<T *>(name))
        if (w->isVisibleTo(root))
            return w;
    return nullptr;
}

QString labelText(QWidget *root, const QString &name)
{
    // The marker text keeps a label that is absent or hidden apart from one that is shown but
    // empty, so a test can assert either case with a plain comparison.
    QLabel *label = named<QLabel>(root, name);
    return label ? label->text() : QStringLiteral("<none>");
}

QStringList labelTexts(QWidget *root, const QString &name)
{
    // Unlike `named`, this gathers every visible match. The list follows the order of the object
    // tree, so comparisons of several rows also check the order in which the screen holds them.
    brixtest::settle();
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>(name))
        if (label->isVisibleTo(root))
            texts << label->text();
    return texts;
}

// The shop signed in with its offline copy downloaded, and a window with a page stack whose
// first page stands for the home screen.
struct World {
    // A seeded `queue` is read at start-up; without `signIn` the session object stays offline
    // (a sign-in uploads the seeded pending records).
    explicit World(QSize size = {1440, 900}, const Json &queue = nullptr, bool signIn = true,
                   brixtest::SessionServerOptions options = fullServer())
        : shop(std::move(options))
    {
        // The queue file must exist before `init()` below, because a queue given here is meant to
        // be read at start-up. A test that writes it later has to load it explicitly.
        if (!queue.is_null())
            writeQueue(queue);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        stack = new PageStack(&window);
        layout->addWidget(stack);
        stack->setFirstPage(new QWidget);
        window.resize(size);
        // Start-up has to finish before signing in. With `signIn` false the constructor skips that
        // step, and the provider starts with nothing but what is on disk.
        brixtest::await(h.provider->init());
        if (signIn)
            h.signIn(shop.srv.config());
        // Requests made by the sign-in are dropped from the log here, so the counts a test reads
        // start with what its own screens and actions send. A test that signs in later by itself
        // sees those requests in its counts.
        shop.srv.server.clearLog();
        window.show();
        QApplication::setActiveWindow(&window);
        // A failing QVERIFY returns from the function it stands in. Inside the lambda it leaves
        // just the lambda, so the constructor still runs to its end and the failure is recorded.
        [&] { QVERIFY(QTest::qWaitForWindowExposed(&window)); }();
    }

    void writeQueue(const Json &records)
    {
        // The path lies under the harness's own home folder, so each World has a separate queue.
        // It must match the place where the provider looks for its offline data, otherwise the
        // seeded records are simply not seen.
        const QString dir = h.home.path() + QStringLiteral("/BRIXALON/Ventas/brixalon_ventas_offline");
        QDir().mkpath(dir);
        // Truncating replaces an earlier queue as a whole. The file is flushed and closed when
        // `file` goes out of scope, so the records can be read as soon as this method has
        // returned.
        QFile file(dir + QStringLiteral("/offline_quotes.json"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(records.dump()));
    }
    SalesSessionProvider &p() { return *h.provider; }
    void offline() { goOffline(shop, p()); }
    void online()
    {
        // The check is awaited, so callers can rely on the connection state as soon as this
        // returns. A failing QVERIFY here ends this helper alone; the calling test goes on with
        // the failure recorded.
        brixtest::await(p().forceCheckOnline());
        QVERIFY(p().isOnline());
    }
    AppStates states() const { return AppStates{h.provider.get(), nullptr, nullptr, {}}; }

    // A queued quotation of the shop's customer with `lines` (product_id, qty, price_unit ...).
    QString queued(const Json &lines = Json::array(), const QString &partner = QStringLiteral("Ferretería Sol"))
    {
        // Builds the record in two steps, as the app does: the provider creates it with an id and
        // customer, then the lines go into a local copy. That copy reaches the queue only through
        // the save at the end, and without lines the record is still queued.
        const QString id = brixtest::await(p().createOfflineQuotation(shop.customer, partner));
        OfflineQuotation record = *p().getOfflineQuotation(id);
        for (const Json &line : lines)
            record.lines.push_back(OfflineQuotationLine::fromJson(line));
        brixtest::await(p().saveOfflineQuotation(record));
        return id;
    }
    template <typename Screen> Screen *open(Screen *screen)
    {
        // Returns the same pointer it pushed, so a test can create, show and keep a screen in one
        // statement and later compare it with `topPage()`.
        stack->push(screen);
        return screen;
    }
    OfflineQuoteDetailScreen *openLocal(const QString &localId) { return open(new OfflineQuoteDetailScreen(states(), localId)); }

    BrixalonSnackHost *snack() { return BrixalonSnackHost::forWindow(&window); }
    BrixalonAlertDialog *waitDialog()
    {
        // The result of the wait is ignored on purpose: the second lookup answers the question
        // itself and gives null when no dialog appeared in time.
        waitFor([&] { return BrixalonAlertDialog::openOn(&window) != nullptr; });
        return BrixalonAlertDialog::openOn(&window);
    }
    // Presses `label` in the open dialog and waits until it closed.
    bool answerDialog(const QString &label)
    {
        // Waits for the dialog first, so a test may call this right after the action that opens
        // it. False means that no dialog came, that no button carries exactly this text, or that
        // the dialog stayed open.
        BrixalonAlertDialog *dialog = waitDialog();
        if (!dialog)
            return false;
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text() == label) {
                QTest::mouseClick(b, Qt::LeftButton);
                // Compares pointers without touching the old dialog, which may be gone by then. A
                // second dialog opened in its place also counts as the first one having closed.
                return waitFor([&] { return BrixalonAlertDialog::openOn(&window) != dialog; });
            }
        return false;
    }
    QString dialogText()
    {
        // Joins the text of all labels in the dialog, heading and message alike, with line breaks.
        // Tests therefore look for parts with `contains` instead of comparing the whole text.
        // Without a dialog the result is empty and such a check fails.
        BrixalonAlertDialog *dialog = waitDialog();
        QStringList texts;
        if (dialog)
            for (QLabel *label : dialog->findChildren<QLabel *>())
                texts << label->text();
        return texts.join(QLatin1Char('\n'));
    }

    // The order of these members matters. `snacks` takes the address of `window`, so it must be
    // declared after it. Destruction runs backwards: the window goes before the harness whose
    // provider the screens point to, and the harness goes before the shop with its server.
    Shop shop;
    brixtest::SessionHarness h;
    QWidget window;
    brixtest::SnackWatch snacks{&window};
    PageStack *stack = nullptr;
};

// Texts of the visible labels named `name` inside the visible widgets named `rowName`, row by row.
QStringList rowTitles(QWidget *root, const QString &rowName)
{
    // Each string is the accessible name of a visible row, so the tests check what the row
    // announces as its title together with the order of the rows.
    brixtest::settle();
    QStringList titles;
    for (QWidget *row : root->findChildren<QWidget *>(rowName))
        if (row->isVisibleTo(root))
            titles << row->accessibleName();
    return titles;
}

// Gives null when the panel is absent or hidden. The callers dereference the result directly, so
// the screen passed in has to be one with a visible server section.
LoadPanel *serverPanel(QWidget *screen) { return named<LoadPanel>(screen, QStringLiteral("serverPanel")); }

// The title of the server panel's shown empty or failure face.
QString serverFaceTitle(QWidget *screen)
{
    // Looks only inside the face now shown, so a title left in another face of the panel cannot be
    // picked up. A face without such a label, like loaded content, gives an empty string.
    QWidget *face = serverPanel(screen)->currentWidget();
    auto *title = face ? face->findChild<QLabel *>(QStringLiteral("emptyTitle")) : nullptr;
    return title ? title->text() : QString();
}

Json localRecord(const std::string &id, const Json &status, const Json &updatedAt, const std::string &partner,
                 Json extra = Json::object())
{
    // Starts from a record with no lines and a fixed customer id, then adjusts it. A null status
    // or date leaves the key out entirely instead of storing null, which is how the tests produce
    // records with missing fields.
    Json r = {{"local_id", id}, {"partner_id", 1}, {"partner_name", partner}, {"lines", Json::array()}};
    if (!status.is_null())
        r["status"] = status;
    if (!updatedAt.is_null())
        r["updated_at"] = updatedAt;
    // Applied last, so an entry in `extra` replaces a default of the same name. Passing `lines`,
    // for example, overrides the empty array set above.
    for (const auto &[key, value] : extra.items())
        r[key] = value;
    return r;
}

QLineEdit *searchEdit(QWidget *screen) { return named<QWidget>(screen, QStringLiteral("quoteSearch"))->findChild<QLineEdit *>(); }

// The line names and the total of the local editor.
QStringList lineNames(QWidget *editor) { return labelTexts(editor, "lineName"); }

QtyPriceDialog *openSheet(QWidget *window)
{
    // Sheets are searched from the window because they are not part of the page. Hidden ones are
    // passed over, so a sheet from an earlier edit that still exists is not taken for the open
    // one. Null means none appeared in time.
    QtyPriceDialog *sheet = nullptr;
    waitFor([&] {
        for (QtyPriceDialog *d : window->findChildren<QtyPriceDialog *>())
            if (d->isVisible())
                sheet = d;
        return sheet != nullptr;
    });
    return sheet;
}

// Types `qty` into the open sheet and applies it.
void applySheet(QWidget *window, const QString &qty = QString())
{
    QtyPriceDialog *sheet = openSheet(window);
    QVERIFY(sheet);
    // An empty `qty` applies the sheet with the quantity it opened with. Otherwise the field's
    // text is selected first, so that the typed keys replace the old figure instead of being added
    // to it.
    if (!qty.isEmpty()) {
        auto *field = sheet->findChild<QLineEdit *>(QStringLiteral("qtyField"));
        field->selectAll();
        QTest::keyClicks(field, qty);
    }
    QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("applyButton")), Qt::LeftButton);
    // Applying is finished only once the sheet has closed. Callers read the editor's lines right
    // after this, so returning earlier would let them see the state before the change.
    QVERIFY(waitFor([&] { return !sheet->isVisible(); }));
}

// A money text as the rows show it: its symbol kept with the figure.
QString together(QString money) { return money.replace(QLatin1Char(' '), QChar::Nbsp); }

void click(QWidget *root, const QString &name)
{
    // Both checks come before the click because a mouse click on a disabled button does nothing.
    // Without them a test would fail much later, at some wait, with no hint of which button was
    // the cause. The object name is used as the failure message.
    QAbstractButton *button = named<QAbstractButton>(root, name);
    QVERIFY2(button, qPrintable(name));
    QVERIFY2(button->isEnabled(), qPrintable(name));
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

// Qt Test runs the private slots as tests, and a slot with a partner ending in `_data` runs once
// for each row the partner adds. Tests that need screens build their own World, so server, queue
// folder and window are not carried from one test or data row to the next.
class TstQuoteLists : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the tests. The theme has to be in place before any screen is built, and the
    // upload alert test compares a label's colour with it.
    void initTestCase() { installBrixalonEnterpriseTheme(*qApp); }

    // ---- Quotations list -------------------------------------------------------------------

    void openedOfflineListsLocalQuotationsUnsyncedFirst()
    {
        // The records cover the sorting cases: Gamma has no status, Eps has only a creation date,
        // OFQ-D has an unreadable date and no customer name, and Zeta and Omega are synced. They
        // are listed out of order so that the expected order cannot come from the file.
        const Json queue = Json::array(
            {localRecord("OFQ-A", "synced", "2026-03-01T10:00:00.000", "Zeta", {{"server_id", 99}, {"server_name", "S00099"}}),
             localRecord("OFQ-B", "pending", "2026-02-01T10:00:00.000", "Beta"),
             localRecord("OFQ-C", nullptr, "2026-03-01T12:00:00.000", "Gamma"),
             localRecord("OFQ-D", "pending", "no es fecha", ""),
             localRecord("OFQ-E", "pending", nullptr, "Eps", {{"created_at", "2026-02-15T00:00:00.000"}}),
             localRecord("OFQ-F", "synced", "2026-03-02T08:00:00.000", "Omega", {{"server_name", "S00100"}})});
        // Opened without signing in, so the four pending records cannot be uploaded and the server
        // section has nothing to load.
        World w({700, 900}, queue, false);
        auto *screen = w.open(new QuotesListScreen(w.states()));

        QCOMPARE(serverPanel(screen)->face(), LoadPanel::Face::empty);
        QCOMPARE(serverFaceTitle(screen), QStringLiteral("Sin conexión con BRIXALON"));
        QCOMPARE(labelText(screen, "serverSubtitle"),
                 QStringLiteral("Disponible cuando hay sesión activa y conexión al servidor."));
        // The filter is disabled offline but still shows its default state, so the user can see
        // what will be listed once connected.
        QVERIFY(!named<BrixalonDropDown>(screen, "stateFilter")->isEnabled());
        QCOMPARE(named<BrixalonDropDown>(screen, "stateFilter")->currentText(), QStringLiteral("Borrador"));
        QCOMPARE(labelText(screen, "offlineNoticeText"),
                 QStringLiteral("Sin conexión: puedes crear y guardar cotizaciones en el dispositivo."));
        // Pending ones do not bring the upload button while offline.
        QVERIFY(!named(screen, "syncPending"));
        QCOMPARE(w.shop.count("sale.order/search_read"), size_t(0));

        // Not synced (a missing status included) newest first, an unreadable date last; then synced.
        QCOMPARE(rowTitles(screen, "localRow"), (QStringList{"Gamma", "Eps", "Beta", "OFQ-D", "Omega", "Zeta"}));
        // Four are pending: Beta, OFQ-D, Eps and Gamma, since a missing status counts as not
        // synced. Eps is placed by its creation date of 15 February, between Gamma on 1 March and
        // Beta on 1 February. OFQ-D shows its id as title for want of a customer name.
        QCOMPARE(labelText(screen, "localSubtitle"), QStringLiteral("Cotizaciones locales listas para enviar. Pendientes: 4"));
        // The last row is Zeta, synced on 1 March and so below Omega of 2 March. It has no lines
        // and no server total at hand, so its subtotal is zero.
        QCOMPARE(labelTexts(screen, "rowSubtitle").last(),
                 QStringLiteral("Sincronizada: S00099 • Subtotal sin impuestos: ") + together(w.p().formatMoney(0)));
        brixtest::grabToPng(&w.window, QStringLiteral("quotes_list_narrow_offline"));
    }

    // The search ignores case and looks at the customer, the server name and the local id. The
    // pending figure follows the search: "s00042" finds one synced record and gives 0, although
    // two others are pending. Text of blanks alone filters nothing.
    void localSearchAndTotals_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<int>("pending");
        QTest::newRow("customer in capitals") << "FERRE" << QStringList{"ferretería sol"} << 1;
        QTest::newRow("server name") << "s00042" << QStringList{"Bodega Norte"} << 0;
        QTest::newRow("local id") << "ofq-77" << QStringList{"OFQ-77"} << 1;
        QTest::newRow("blank") << "  " << QStringList{"ferretería sol", "OFQ-77", "Bodega Norte"} << 2;
    }
    void localSearchAndTotals()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, titles);
        QFETCH(int, pending);
        // Figures may be stored as numbers or as text, and unusable entries must not spoil the
        // sum. Here 2 × 10.5 gives 21 and 1 × 4.25 gives 4.25, while the bare 5 and the line with
        // quantity "x" add nothing, so 25.25 is expected.
        const Json lines = Json::array({Json{{"qty", "2"}, {"price_unit", 10.5}}, 5, Json{{"qty", "x"}, {"price_unit", 3}},
                                        Json{{"qty", 1}, {"price_unit", "4.25"}}});
        const Json queue = Json::array(
            {localRecord("OFQ-1", "pending", "2026-03-01T12:00:00.000", "ferretería sol", {{"lines", lines}}),
             localRecord("OFQ-77", "pending", "2026-03-01T11:00:00.000", ""),
             localRecord("OFQ-3", "synced", "2026-03-01T10:00:00.000", "Bodega Norte",
                         {{"server_id", 42}, {"server_name", "S00042"}})});
        World w({1440, 900}, queue, false);
        auto *screen = w.open(new QuotesListScreen(w.states()));
        // Read before anything is typed, while all three rows are shown. The first is OFQ-1, the
        // newer of the two pending records.
        QCOMPARE(labelTexts(screen, "rowSubtitle").value(0),
                 QStringLiteral("Pendiente de sincronizar • Subtotal sin impuestos: ") + together(w.p().formatMoney(25.25)));

        QTest::keyClicks(searchEdit(screen), typed);
        QVERIFY(waitFor([&] { return rowTitles(screen, "localRow") == titles; }));
        QCOMPARE(labelText(screen, "localSubtitle"),
                 QStringLiteral("Cotizaciones locales listas para enviar. Pendientes: %1").arg(pending));
    }

    void serverSectionCases()
    {
        World w({1440, 900});
        // Three orders in different states are set up, and only the draft may appear under the
        // default filter. The second is created as a draft and then given a state the app has no
        // label for.
        const int draft = w.shop.addOrder({{w.shop.cement, 2, 10}});
        const int odd = w.shop.addOrder({}, 0, "draft");
        w.shop.srv.server.writeRecord("sale.order", odd, Json{{"state", "waiting"}});
        w.shop.addOrder({{w.shop.rebar, 1, 5}}, 0, "sent");
        auto *screen = w.open(new QuotesListScreen(w.states()));
        QVERIFY(waitFor([&] { return serverPanel(screen)->face() == LoadPanel::Face::content; }));
        // The expected name puts four zeros before the id, which gives the five-digit form only
        // for ids below 10. Seeding many more orders ahead of this one would break the comparison.
        QCOMPARE(rowTitles(screen, "serverRow"), QStringList{QString::fromStdString("S0000" + std::to_string(draft))});
        QCOMPARE(labelText(screen, "serverSubtitle"), QStringLiteral("Cotizaciones sincronizadas con BRIXALON."));
        QCOMPARE(labelTexts(screen, "stateBadge").first(), QStringLiteral("Borrador"));
        QCOMPARE(labelText(screen, "offlineNoticeText"), QStringLiteral("<none>"));
        brixtest::grabToPng(&w.window, QStringLiteral("quotes_list_desktop"));

        // Tab from the search reaches the toolbar's buttons before the rows.
        int toolbarAt = -1;
        int firstRowAt = -1;
        int index = 0;
        // The focus chain is a ring, so the walk ends when it comes back to the search field. The
        // index also counts widgets that Tab would skip; only the relative order of the two
        // positions matters.
        for (QWidget *c = searchEdit(screen)->nextInFocusChain(); c != searchEdit(screen); c = c->nextInFocusChain(), ++index) {
            if (c->objectName() == QStringLiteral("newQuoteToolbar"))
                toolbarAt = index;
            // Focus usually lands on something within a row, so the parents are climbed until one
            // is named as a server row. Once the first row has been found the climb no longer
            // runs.
            for (QWidget *p = c; p && firstRowAt < 0; p = p->parentWidget())
                if (p->objectName() == QStringLiteral("serverRow"))
                    firstRowAt = index;
        }
        QVERIFY2(toolbarAt >= 0 && firstRowAt >= 0 && toolbarAt < firstRowAt,
                 qPrintable(QStringLiteral("toolbar %1, row %2").arg(toolbarAt).arg(firstRowAt)));

        // Typing searches once, after the last key, with the trimmed text.
        QTest::keyClicks(searchEdit(screen), QStringLiteral("S0000 "));
        // Opening the list made the first request, so the search must bring the count to 2. Six
        // keys were typed; a request for each would carry it past that.
        QVERIFY(waitFor([&] { return w.shop.count("sale.order/search_read") == 2; }));
        // The closing quote directly after the last zero proves that the typed trailing blank was
        // removed before sending.
        QVERIFY(J(w.shop.lastParams("sale.order/search_read")).contains(R"("S0000")"));
        QVERIFY(waitFor([&] { return serverPanel(screen)->face() == LoadPanel::Face::content; }));
        // Counted again after the answer has been shown, so that a late extra request would also
        // be caught.
        QCOMPARE(w.shop.count("sale.order/search_read"), size_t(2));

        // The state filter reloads with its state.
        QComboBox *combo = named<BrixalonDropDown>(screen, "stateFilter")->comboBox();
        combo->setCurrentIndex(combo->findText(QStringLiteral("Enviada")));
        // Setting the index from code does not emit `activated`, which QComboBox reserves for a
        // choice by the user. The test emits it by hand so that the screen reacts as it does to a
        // real selection.
        combo->activated(combo->currentIndex());
        QVERIFY(waitFor([&] { return labelTexts(screen, "stateBadge").value(0) == QStringLiteral("Enviada"); }));
        QVERIFY(J(w.shop.lastParams("sale.order/search_read")).contains(R"(["state","=","sent"])"));

        // A failure: its text, "Reintentar" loads again.
        w.shop.srv.server.addFault("sale.order/search_read", standin::Fault::rpcError("odoo.exceptions.UserError", "Sin acceso"));
        click(screen, "refresh");
        QVERIFY(waitFor([&] { return serverPanel(screen)->face() == LoadPanel::Face::failure; }));
        // The heading is the app's own general text, while the server's reason is kept in the
        // panel's failure message, which is why the two are checked separately.
        QCOMPARE(serverFaceTitle(screen), QStringLiteral("No se pudieron cargar las cotizaciones"));
        QVERIFY2(serverPanel(screen)->failureMessage().contains(QStringLiteral("Sin acceso")),
                 qPrintable(serverPanel(screen)->failureMessage()));
        QCOMPARE(labelText(screen, "serverSubtitle"), QStringLiteral("Cotizaciones del servidor."));
        // Presses the first button of the failure face. The fault was added without `always()`,
        // and this second load has to succeed and show the sent order again, as the filter is
        // still on that state.
        QTest::mouseClick(serverPanel(screen)->currentWidget()->findChild<QPushButton *>(), Qt::LeftButton);
        QVERIFY(waitFor([&] { return serverPanel(screen)->face() == LoadPanel::Face::content; }));

        // Nothing in a state: its empty panel.
        combo->setCurrentIndex(combo->findText(QStringLiteral("Cancelada")));
        combo->activated(combo->currentIndex());
        QVERIFY(waitFor([&] { return serverPanel(screen)->face() == LoadPanel::Face::empty; }));
        QCOMPARE(serverFaceTitle(screen), QStringLiteral("No hay cotizaciones en este filtro"));
    }

    // The amount may arrive as a number, as text or not at all. "7.25" is read as 7.25, while
    // "n/a" and a missing field both show as zero. A state without a label of its own is shown as
    // the server sent it.
    void serverRowBadges_data()
    {
        QTest::addColumn<Json>("state");
        QTest::addColumn<Json>("amount");
        QTest::addColumn<QString>("stateLabel");
        QTest::addColumn<double>("shown");
        QTest::newRow("sale, number") << Json("sale") << Json(12.5) << "Confirmada" << 12.5;
        QTest::newRow("raw state, text amount") << Json("waiting") << Json("7.25") << "waiting" << 7.25;
        QTest::newRow("missing amount") << Json("cancel") << Json(nullptr) << "Cancelada" << 0.0;
        QTest::newRow("unreadable amount") << Json("sent") << Json("n/a") << "Enviada" << 0.0;
    }
    void serverRowBadges()
    {
        QFETCH(Json, state);
        QFETCH(Json, amount);
        QFETCH(QString, stateLabel);
        QFETCH(double, shown);
        World w({1440, 900});
        // The server answers the row as given; the list shows the draft filter's answer.
        w.shop.srv.server.registerMethod("sale.order", "search_read", [state, amount](const standin::CallRequest &) {
            // This handler ignores the request's filter, so a confirmed or cancelled row comes
            // back even though the list asks for drafts. That lets one default load test the badge
            // of any state. A null amount means the field is left out of the answer.
            Json row = {{"id", 7}, {"name", "S00007"}, {"partner_id", Json::array({1, "Ferretería Sol"})}, {"state", state}};
            if (!amount.is_null())
                row["amount_total"] = amount;
            return Json::array({row});
        });
        auto *screen = w.open(new QuotesListScreen(w.states()));
        QVERIFY(waitFor([&] { return serverPanel(screen)->face() == LoadPanel::Face::content; }));
        // State and amount share one object name, so both appear here, state first. The amount is
        // compared in its plain form, without the no-break space that the row subtitles use.
        QCOMPARE(labelTexts(screen, "stateBadge"), (QStringList{stateLabel, w.p().formatMoney(shown)}));
        QCOMPARE(labelTexts(screen, "rowPartner"), QStringList{"Ferretería Sol"});
    }

    // A synced local record shows the server's total (taxes included) once its row is loaded;
    // without it, the local figure is named a subtotal.
    void syncedLocalRowShowsTheServerTotal()
    {
        // The local lines come to 105.16 and the server reports 120.93 for the same order, so the
        // figures tell which source a row used. Both records are already synced, so signing in has
        // nothing to send.
        const Json lines = Json::array({Json{{"qty", 1}, {"price_unit", 105.16}}});
        const Json queue = Json::array({localRecord("OFQ-S", "synced", "2026-03-01T12:00:00.000", "Ferretería Sol",
                                                    {{"server_id", 7}, {"server_name", "S00007"}, {"lines", lines}}),
                                        localRecord("OFQ-T", "synced", "2026-03-01T11:00:00.000", "Bodega Norte",
                                                    {{"server_id", 8}, {"server_name", "S00008"}, {"lines", lines}})});
        World w({1440, 900}, queue);
        w.shop.srv.server.registerMethod("sale.order", "search_read", [](const standin::CallRequest &) {
            return Json::array({Json{{"id", 7},
                                     {"name", "S00007"},
                                     {"partner_id", Json::array({1, "Ferretería Sol"})},
                                     {"state", "draft"},
                                     {"amount_total", 120.93}}});
        });
        auto *screen = w.open(new QuotesListScreen(w.states()));
        QVERIFY(waitFor([&] { return serverPanel(screen)->face() == LoadPanel::Face::content; }));
        // The server lists only order 7, which matches OFQ-S by its server id. OFQ-T refers to
        // order 8, which was not loaded, so it falls back to the figure from its lines and the
        // wording that says taxes are not included.
        QCOMPARE(labelTexts(screen, "rowSubtitle"),
                 (QStringList{QStringLiteral("Sincronizada: S00007 • Total: ") + together(w.p().formatMoney(120.93)),
                              QStringLiteral("Sincronizada: S00008 • Subtotal sin impuestos: ")
                                  + together(w.p().formatMoney(105.16))}));
    }

    void reconnectReloadsASkippedServerLoad()
    {
        World w({1440, 900});
        w.shop.addOrder({{w.shop.cement, 1, 10}});
        // The connection is cut before the list opens, so its first load is skipped rather than
        // failed. That skipped load is what the reconnection further down has to make up for.
        w.offline();
        auto *screen = w.open(new QuotesListScreen(w.states()));
        QCOMPARE(serverFaceTitle(screen), QStringLiteral("Sin conexión con BRIXALON"));
        QCOMPARE(labelText(screen, "offlineNoticeText"),
                 QStringLiteral("Sin conexión: puedes crear y guardar cotizaciones offline."));
        w.online();
        QVERIFY(waitFor([&] { return serverPanel(screen)->face() == LoadPanel::Face::content; }));
        QCOMPARE(rowTitles(screen, "serverRow").size(), 1);

        // A loaded list is not reloaded by a connection change.
        w.offline();
        QCOMPARE(serverFaceTitle(screen), QStringLiteral("Sin conexión con BRIXALON"));
        w.online();
        // There is no wait here on purpose. The rows loaded earlier must be shown again at once,
        // without passing through the loading face.
        QCOMPARE(serverPanel(screen)->face(), LoadPanel::Face::content);
        QCOMPARE(w.shop.count("sale.order/search_read"), size_t(0));
    }

    // The server editor opens only if the record is synced, has a positive numeric server id,
    // belongs to the connected server and the session is online. Each of the other rows breaks one
    // or more of these conditions and must open the local editor. A record without origin fields
    // counts as belonging to the current session.
    void tapRule_data()
    {
        QTest::addColumn<Json>("record");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("onServer");
        const Json withId = {{"server_id", 5}, {"server_name", "S00005"}};
        QTest::newRow("synced with server id, online") << localRecord("OFQ-1", "synced", nullptr, "Uno", withId) << true << true;
        QTest::newRow("no status, online") << localRecord("OFQ-1", nullptr, nullptr, "Uno") << true << false;
        QTest::newRow("synced, server id 0")
            << localRecord("OFQ-1", "synced", nullptr, "Uno", {{"server_id", 0}}) << true << false;
        QTest::newRow("synced, no server id") << localRecord("OFQ-1", "synced", nullptr, "Uno") << true << false;
        QTest::newRow("synced, server id not a number")
            << localRecord("OFQ-1", "synced", nullptr, "Uno", {{"server_id", "abc"}}) << true << false;
        QTest::newRow("synced, offline") << localRecord("OFQ-1", "synced", nullptr, "Uno", withId) << false << false;
        // Order 5 of another server is no order of this one.
        Json elsewhere = withId;
        // Keeps server id 5 and adds a foreign origin, so this row differs from the first one only
        // in where the record was uploaded.
        elsewhere.update(Json{{"origin_server", "http://otro.example:8069"}, {"origin_db", "ventas"}, {"origin_uid", 2}});
        QTest::newRow("synced on another server, online")
            << localRecord("OFQ-1", "synced", nullptr, "Uno", elsewhere) << true << false;
    }
    void tapRule()
    {
        QFETCH(Json, record);
        QFETCH(bool, online);
        QFETCH(bool, onServer);
        World w({1440, 900}, Json::array({record}), online);
        auto *screen = w.open(new QuotesListScreen(w.states()));
        // Waits until the first load is over, whichever way it ended. A load still running would
        // otherwise mix with the reload counted at the end of the test.
        QVERIFY(waitFor([&] { return serverPanel(screen)->face() != LoadPanel::Face::loading; }));
        QVERIFY(waitFor([&] { return named(screen, "localRow") != nullptr; }));
        QTest::mouseClick(named(screen, "localRow"), Qt::LeftButton);
        QVERIFY(waitFor([&] { return w.stack->topPage() != screen; }));
        // The two checks together demand exactly the expected editor: one cast must succeed and
        // the other must fail, for both values of `onServer`.
        QCOMPARE(qobject_cast<QuoteDetailScreen *>(w.stack->topPage()) != nullptr, onServer);
        QCOMPARE(qobject_cast<OfflineQuoteDetailScreen *>(w.stack->topPage()) != nullptr, !onServer);
        // Taken while the editor is open and before it is closed, so the one additional request
        // expected afterwards can only come from returning to the list.
        const size_t loads = w.shop.count("sale.order/search_read");
        w.stack->pop();
        // Back on the list, it reloads.
        if (online)
            QVERIFY(waitFor([&] { return w.shop.count("sale.order/search_read") == loads + 1; }));
        QCOMPARE(w.stack->topPage(), screen);
    }

    // Another user's or server's records come after this session's, say whose they are, and
    // stay pending through the sign-in and the upload button.
    void rowsOfAnotherSessionSayWhose()
    {
        // Starts without a queue because the records must name the address of the test server,
        // which is known only once the World exists. They are then written, loaded and only
        // afterwards followed by the sign-in, so that the sign-in finds them.
        World w({1440, 900}, nullptr, false);
        const std::string here = w.shop.srv.server.baseUrl();
        w.writeQueue(Json::array(
            {localRecord("OFQ-1", "pending", "2026-03-02T08:00:00.000", "De Pedro",
                         {{"origin_server", here}, {"origin_db", "ventas"}, {"origin_uid", 999}, {"origin_login", "pedro"}}),
             localRecord("OFQ-2", "pending", "2026-03-01T08:00:00.000", "Propia"),
             localRecord("OFQ-3", "pending", "2026-03-02T09:00:00.000", "De otro servidor",
                         {{"origin_server", "http://otro.example:8069"},
                          {"origin_db", "acme"},
                          {"origin_uid", w.shop.srv.uid},
                          {"origin_login", "ana"}})}));
        brixtest::await(SalesSessionProviderTestAccess::loadOfflineFromDisk(w.p()));
        w.h.signIn(w.shop.srv.config());
        // Only the record without origin fields is sent. OFQ-1 is from the same server but another
        // user; OFQ-3 has the same user number but another server, so a matching number alone must
        // not make it this session's.
        QCOMPARE(w.shop.count("sale.order/create"), size_t(1));
        auto *screen = w.open(new QuotesListScreen(w.states()));
        // The session's own record leads although it is the oldest and already synced. The other
        // two follow with the newest first, 09:00 before 08:00.
        QCOMPARE(rowTitles(screen, "localRow"), (QStringList{"Propia", "De otro servidor", "De Pedro"}));
        QCOMPARE(
            labelTexts(screen, "rowOtherSession"),
            (QStringList{QStringLiteral("De otra sesión: usuario ana en http://otro.example:8069 (base acme)"),
                         QStringLiteral("De otra sesión: usuario pedro en %1 (base ventas)").arg(QString::fromStdString(here))}));
        QCOMPARE(labelText(screen, "localSubtitle"), QStringLiteral("Cotizaciones locales listas para enviar. Pendientes: 2"));

        const size_t loads = w.shop.count("sale.order/search_read");
        click(screen, "syncPending");
        // The reload of the server section marks the end of the upload run. Checking the create
        // count before it could miss a request that was still on its way.
        QVERIFY(waitFor([&] { return w.shop.count("sale.order/search_read") > loads; }));
        QCOMPARE(w.shop.count("sale.order/create"), size_t(1));
        QCOMPARE(w.p().offlinePendingCount(), 2);
        QCOMPARE(labelTexts(screen, "rowOtherSession").size(), 2);
        brixtest::grabToPng(&w.window, QStringLiteral("quotes_list_other_sessions"));
    }

    void newOfflineWithoutLocalDataAsksForIt()
    {
        World w({700, 900});
        // Signing in downloaded a local copy of the catalogue data; removing it leaves a device
        // that was connected once but has nothing to work with offline.
        brixtest::await(w.p().clearOfflineData());
        w.offline();
        auto *screen = w.open(new QuotesListScreen(w.states()));
        click(screen, "newQuote");
        QVERIFY(w.dialogText().contains(QStringLiteral("No hay datos locales para trabajar sin conexión.\n\nEntra a Ajustes")));
        QVERIFY(w.answerDialog(QStringLiteral("Aceptar")));
        QCOMPARE(w.stack->topPage(), screen);
    }

    void newOfflineCreatesALocalQuotation()
    {
        World w({700, 900});
        w.offline();
        auto *screen = w.open(new QuotesListScreen(w.states()));
        click(screen, "newQuote");
        CustomersListScreen *picker = nullptr;
        // The condition also stores the page it found, so the test continues with exactly the
        // picker that ended the wait. The same pattern is used for rows and editors further on.
        QVERIFY(waitFor([&] { return (picker = qobject_cast<CustomersListScreen *>(w.stack->topPage())) != nullptr; }));
        // A second "Nueva" meanwhile is ignored.
        QVERIFY(!named<QPushButton>(screen, "newQuote")->isEnabled());
        QWidget *row = nullptr;
        // The row's object name carries the customer's id, so the choice does not depend on the
        // order of the picker's list.
        QVERIFY(waitFor([&] { return (row = named(picker, QStringLiteral("customerRow:%1").arg(w.shop.customer))) != nullptr; }));
        QTest::mouseClick(row, Qt::LeftButton);
        OfflineQuoteDetailScreen *editor = nullptr;
        QVERIFY(waitFor([&] { return (editor = qobject_cast<OfflineQuoteDetailScreen *>(w.stack->topPage())) != nullptr; }));
        QCOMPARE(labelText(editor, "partnerName"), QStringLiteral("Ferretería Sol"));
        // One record is queued and nothing is sent, which shows that the new quotation lives only
        // on the device at this point.
        QCOMPARE(w.p().offlineQuotations().size(), size_t(1));
        QCOMPARE(w.shop.count("sale.order/create"), size_t(0));
        w.stack->pop();
        QVERIFY(waitFor([&] { return rowTitles(screen, "localRow") == QStringList{"Ferretería Sol"}; }));
        // The button was disabled while the picker was open. It must be usable again after the
        // whole round trip, or no second quotation could be started.
        QVERIFY(named<QPushButton>(screen, "newQuote")->isEnabled());
    }

    void connectionDropsWhileThePickerIsOpen_data()
    {
        QTest::addColumn<bool>("withLocalData");
        QTest::newRow("local copy: created on the device") << true;
        QTest::newRow("no local copy: asks for it") << false;
    }
    void connectionDropsWhileThePickerIsOpen()
    {
        QFETCH(bool, withLocalData);
        World w({1440, 900});
        auto *screen = w.open(new QuotesListScreen(w.states()));
        click(screen, "newQuoteToolbar");
        CustomersListScreen *picker = nullptr;
        QVERIFY(waitFor([&] { return (picker = qobject_cast<CustomersListScreen *>(w.stack->topPage())) != nullptr; }));
        QWidget *row = nullptr;
        QVERIFY(waitFor([&] { return (row = named(picker, QStringLiteral("customerRow:%1").arg(w.shop.customer))) != nullptr; }));
        // The local copy is removed and the connection cut only after the customer's row is on
        // screen. The choice between server and device therefore has to be made when the customer
        // is picked, not when the button was pressed.
        if (!withLocalData)
            brixtest::await(w.p().clearOfflineData());
        w.offline();
        QTest::mouseClick(row, Qt::LeftButton);
        if (withLocalData) {
            QVERIFY(waitFor([&] { return qobject_cast<OfflineQuoteDetailScreen *>(w.stack->topPage()) != nullptr; }));
            QCOMPARE(w.p().offlineQuotations().size(), size_t(1));
        } else {
            QVERIFY(w.dialogText().contains(QStringLiteral("Datos locales requeridos")));
            QVERIFY(w.answerDialog(QStringLiteral("Aceptar")));
            QCOMPARE(w.stack->topPage(), screen);
            // Without local data no half-made record may stay behind, just as no order may have
            // been requested from the server.
            QVERIFY(w.p().offlineQuotations().empty());
        }
        QCOMPARE(w.shop.count("sale.order/create"), size_t(0));
    }

    void syncPendingShownOnlyOnlineWithPending()
    {
        World w({700, 900});
        auto *screen = w.open(new QuotesListScreen(w.states()));
        QVERIFY(!named(screen, "syncPending"));
        // Queued while connected, yet not sent by that alone: the record stays pending until the
        // button is pressed, and the open list has to notice it and offer the button.
        w.queued(Json::array({Json{{"product_id", w.shop.cement}, {"product_name", "Cemento"}, {"qty", 2}, {"price_unit", 10}}}));
        QVERIFY(named(screen, "syncPending"));
        click(screen, "syncPending");
        // The button goes away when nothing is pending any more, so its absence tells that the
        // upload has finished.
        QVERIFY(waitFor([&] { return !named(screen, "syncPending"); }));
        QCOMPARE(w.shop.count("sale.order/create"), size_t(1));
        QVERIFY(waitFor(
            [&] { return labelTexts(screen, "rowSubtitle").value(0).startsWith(QStringLiteral("Sincronizada: S0000")); }));
        QCOMPARE(labelText(screen, "localSubtitle"), QStringLiteral("Cotizaciones locales listas para enviar. Pendientes: 0"));

        // Offline a pending record brings no upload button.
        w.queued();
        w.offline();
        QVERIFY(!named(screen, "syncPending"));
        QCOMPARE(labelText(screen, "localSubtitle"), QStringLiteral("Cotizaciones locales listas para enviar. Pendientes: 1"));
    }

    // An upload of the queue that the list did not start (the automatic one) and that ends with
    // a new order loads the server section again.
    void anUploadElsewhereReloadsTheServerSection()
    {
        World w({1440, 900});
        w.queued(Json::array({Json{{"product_id", w.shop.cement}, {"product_name", "Cemento"}, {"qty", 2}, {"price_unit", 10}}}));
        auto *screen = w.open(new QuotesListScreen(w.states()));
        QVERIFY(waitFor([&] { return serverPanel(screen)->face() == LoadPanel::Face::empty; }));
        // Launched without waiting, straight through the provider. The list has no part in
        // starting this upload and can learn of it only from the provider's state.
        ScreenTasks::launch(w.p().syncPendingOfflineQuotations());
        QVERIFY(waitFor([&] { return w.shop.count("sale.order/create") == 1; }));
        const QString name = QString::fromStdString(w.shop.srv.server.records("sale.order").front()["name"].get<std::string>());
        QVERIFY(waitFor([&] { return rowTitles(screen, "serverRow") == QStringList{name}; }));
    }

    // An upload the server refuses leaves the row pending with its alert and the server's text.
    void failedUploadShowsItsAlertOnTheRow()
    {
        World w({700, 900});
        // With `always()` each create request is refused, including the button's and any made in
        // between, so the record cannot become synced behind the test's back.
        w.shop.srv.server.addFault("sale.order/create",
                                   standin::Fault::rpcError("odoo.exceptions.UserError", "Cliente bloqueado por mora").always());
        w.queued(Json::array({Json{{"product_id", w.shop.cement}, {"product_name", "Cemento"}, {"qty", 2}, {"price_unit", 10}}}));
        auto *screen = w.open(new QuotesListScreen(w.states()));
        QVERIFY(waitFor([&] { return named(screen, "syncPending") != nullptr; }));
        brixtest::clickOn(named(screen, "syncPending"));
        QVERIFY(waitFor([&] { return labelText(screen, "rowError").contains(QStringLiteral("Cliente bloqueado por mora")); }));
        // The alert changes only the wording of the row. The stored status stays "pending", as
        // checked below, and the subtotal is 2 × 10 = 20.
        QCOMPARE(labelTexts(screen, "rowSubtitle"),
                 QStringList{QStringLiteral("Pendiente con alerta • Subtotal sin impuestos: L\u00a020.00")});
        auto *error = named<QLabel>(screen, "rowError");
        // A widget gets its final style only when it is polished, so the palette is read after
        // forcing that step. Reading it earlier could give a colour the user does not see.
        error->ensurePolished();
        QCOMPARE(error->palette().color(QPalette::WindowText), brixalonTheme().colors.error);
        QCOMPARE(labelText(screen, "localSubtitle"), QStringLiteral("Cotizaciones locales listas para enviar. Pendientes: 1"));
        QVERIFY(named(screen, "syncPending")); // still pending: it can be sent again
        QCOMPARE(w.p().offlineQuotations().front().status, QStringLiteral("pending"));
        brixtest::grabToPng(&w.window, QStringLiteral("quotes_list_upload_alert"));
    }

    // The server refuses a new quotation: its message, no editor, no reload.
    void serverRefusesANewQuotation()
    {
        World w({1440, 900});
        auto *screen = w.open(new QuotesListScreen(w.states()));
        QVERIFY(waitFor([&] { return serverPanel(screen)->face() != LoadPanel::Face::loading; }));
        w.shop.srv.server.addFault("sale.order/create",
                                   standin::Fault::rpcError("odoo.exceptions.UserError", "Cliente sin crédito disponible"));
        brixtest::clickOn(named(screen, "newQuoteToolbar"));
        CustomersListScreen *picker = nullptr;
        QVERIFY(waitFor([&] { return (picker = qobject_cast<CustomersListScreen *>(w.stack->topPage())) != nullptr; }));
        QWidget *row = nullptr;
        QVERIFY(waitFor([&] { return (row = named(picker, QStringLiteral("customerRow:%1").arg(w.shop.customer))) != nullptr; }));
        // Counted after the first load has ended and before the customer is picked, as the point
        // of comparison for the claim that a refusal causes no reload.
        const size_t loads = w.shop.count("sale.order/search_read");
        brixtest::clickOn(row);
        const QString text = w.dialogText();
        QVERIFY2(text.contains(QStringLiteral("No se pudo completar"))
                     && text.contains(QStringLiteral("Cliente sin crédito disponible")),
                 qPrintable(text));
        QVERIFY(w.answerDialog(QStringLiteral("Aceptar")));
        QCOMPARE(w.stack->topPage(), screen);
        // The refused request is the only one: it is neither repeated nor turned into a local
        // quotation, even though the device could hold one.
        QCOMPARE(w.shop.count("sale.order/create"), size_t(1));
        QCOMPARE(w.shop.count("sale.order/search_read"), loads);
        QVERIFY(w.p().offlineQuotations().empty());
        QVERIFY(named<QPushButton>(screen, "newQuoteToolbar")->isEnabled());
    }

    void serverEditorOpenings()
    {
        World w({1440, 900});
        w.shop.addOrder({{w.shop.cement, 1, 10}});
        auto *screen = w.open(new QuotesListScreen(w.states()));
        QVERIFY(waitFor([&] { return serverPanel(screen)->face() == LoadPanel::Face::content; }));

        // A server row.
        QTest::mouseClick(named(screen, "serverRow"), Qt::LeftButton);
        QVERIFY(waitFor([&] { return qobject_cast<QuoteDetailScreen *>(w.stack->topPage()) != nullptr; }));
        // The count is taken while the order is open. Its growth after the pop shows that the list
        // refreshes on return, since the order may have been changed in its editor.
        size_t loads = w.shop.count("sale.order/search_read");
        w.stack->pop();
        QVERIFY(waitFor([&] { return w.shop.count("sale.order/search_read") > loads; }));

        // "Nueva cotización" online: created on the server, opened in its editor.
        click(screen, "newQuoteToolbar");
        CustomersListScreen *picker = nullptr;
        QVERIFY(waitFor([&] { return (picker = qobject_cast<CustomersListScreen *>(w.stack->topPage())) != nullptr; }));
        QWidget *row = nullptr;
        QVERIFY(waitFor([&] { return (row = named(picker, QStringLiteral("customerRow:%1").arg(w.shop.customer))) != nullptr; }));
        QTest::mouseClick(row, Qt::LeftButton);
        QVERIFY(waitFor([&] { return qobject_cast<QuoteDetailScreen *>(w.stack->topPage()) != nullptr; }));
        QCOMPARE(w.shop.count("sale.order/create"), size_t(1));
        // While connected the new quotation goes straight to the server, so the local queue must
        // stay empty.
        QVERIFY(w.p().offlineQuotations().empty());
        loads = w.shop.count("sale.order/search_read");
        w.stack->pop();
        QVERIFY(waitFor([&] { return w.shop.count("sale.order/search_read") > loads; }));
        QCOMPARE(w.stack->topPage(), screen);
    }

    // ---- Local editor ----------------------------------------------------------------------

    void localEditorShowsTheStoredTexts_data()
    {
        QTest::addColumn<QString>("createdAt");
        QTest::addColumn<QString>("shown");
        QTest::newRow("local time stamp") << "2026-02-27T08:15:00.000"
                                          << "Actualizado: 27/02/2026 08:15";
        QTest::newRow("unreadable: as stored") << "ayer"
                                               << "Actualizado: ayer";
    }
    void localEditorShowsTheStoredTexts()
    {
        QFETCH(QString, createdAt);
        QFETCH(QString, shown);
        // The empty customer name has to produce the text for no customer, and the unknown key
        // must not stop the record from being loaded.
        const Json record = localRecord("OFQ-5", "pending", nullptr, "",
                                        {{"created_at", createdAt.toStdString()}, {"x_route", 4}});
        World w({700, 900}, Json::array({record}), false);
        auto *editor = w.openLocal("OFQ-5");
        QCOMPARE(labelText(editor, "partnerName"), QStringLiteral("Cliente no seleccionado"));
        QCOMPARE(labelText(editor, "updatedAt"), shown);
        QCOMPARE(labelText(editor, "connection"), QStringLiteral("Sin conexión"));
        QCOMPARE(labelText(editor, "noLines"), QStringLiteral("Sin productos."));
        // Offline there is nothing to upload with.
        QVERIFY(!named(editor, "syncQuote"));
    }

    void editCancelRefreshAndSave()
    {
        World w({1440, 900});
        const QString id = w.queued(Json::array(
            {Json{{"product_id", w.shop.cement}, {"product_name", "Cemento"}, {"qty", 2}, {"price_unit", 10}},
             Json{
                 {"product_id", w.shop.rebar}, {"product_name", "Varilla"}, {"qty", 3}, {"price_unit", 5}, {"x_note", "keep"}}}));
        auto *editor = w.openLocal(id);
        brixtest::grabToPng(&w.window, QStringLiteral("local_quote_view"));
        // Removes the second line, as the line names count from zero, and goes through the
        // confirmation. It needs edit mode and both lines on screen, so each later use first
        // depends on the cancelled or discarded edit having brought "Varilla" back.
        const auto removeVarilla = [&] {
            click(named(editor, "line:1"), "removeLine");
            const QString text = w.dialogText();
            QVERIFY(text.contains(QStringLiteral("Quitar producto")));
            QVERIFY(text.contains(QStringLiteral("¿Quitar \"Varilla\" de la cotización?")));
            QVERIFY(w.answerDialog(QStringLiteral("Quitar")));
            QCOMPARE(lineNames(editor), QStringList{"Cemento"});
        };

        click(editor, "editQuote");
        QVERIFY(named(editor, "saveQuote") && named(editor, "cancelEdit") && named(editor, "addProducts"));
        QVERIFY(!named(editor, "editQuote"));
        auto *sync = named<QToolButton>(editor, "syncQuote");
        QVERIFY(!sync->isEnabled());
        // The tooltip has to say why the button is disabled, because unsaved changes would not be
        // part of what gets uploaded.
        QCOMPARE(sync->toolTip(), QStringLiteral("Guarda o cancela la edición antes de sincronizar."));
        brixtest::grabToPng(&w.window, QStringLiteral("local_quote_edit"));
        removeVarilla();
        // Before the removal the lines came to 2 × 10 + 3 × 5 = 35. The total must follow the
        // edited lines at once, without a save.
        QCOMPARE(labelText(editor, "total"), QStringLiteral("Subtotal sin impuestos: ") + together(w.p().formatMoney(20)));

        // "Cancelar" drops the edit without a question; a refresh asks first.
        click(editor, "cancelEdit");
        QCOMPARE(lineNames(editor), (QStringList{"Cemento", "Varilla"}));
        QVERIFY(named(editor, "editQuote"));
        click(editor, "editQuote");
        removeVarilla();
        QTest::keyClick(named(editor, "addProducts"), Qt::Key_F5);
        QVERIFY(w.dialogText().contains(QStringLiteral("Cambios sin guardar")));
        QVERIFY(w.answerDialog(QStringLiteral("Seguir editando")));
        // Declining to discard must leave the removed line removed and the editor in edit mode, so
        // that the same refresh can be asked for again right after.
        QCOMPARE(lineNames(editor), QStringList{"Cemento"});
        QTest::keyClick(named(editor, "addProducts"), Qt::Key_F5);
        QVERIFY(w.answerDialog(QStringLiteral("Descartar")));
        // The record is read again after the question is answered, so the lines are polled here
        // rather than compared once.
        QTRY_COMPARE_WITH_TIMEOUT(lineNames(editor), (QStringList{"Cemento", "Varilla"}), brixtest::kWaitCeilingMs);
        QVERIFY(!named(editor, "saveQuote"));

        // "Guardar" writes the lines into the queued record and reloads it.
        click(editor, "editQuote");
        removeVarilla();
        w.h.advance(60);
        click(editor, "saveQuote");
        QCOMPARE(w.snacks.waitFor(QStringLiteral("Cotización guardada en el dispositivo.")), 4000);
        QVERIFY(named(editor, "editQuote"));
        // Read back from the provider rather than from the screen, which shows that the save
        // reached the queued record. An edited record stays pending and is still to be uploaded.
        const OfflineQuotation stored = *w.p().getOfflineQuotation(id);
        QCOMPARE(stored.lines.size(), size_t(1));
        QCOMPARE(stored.status, QStringLiteral("pending"));
        QCOMPARE(labelText(editor, "updatedAt"),
                 QStringLiteral("Actualizado: ")
                     + QDateTime::fromString(stored.updatedAt, Qt::ISODateWithMs).toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    }

    void editedLineStartsClampedAndStoresTheResult()
    {
        World w({1440, 900});
        // A stored quantity of 0.005 opens in the sheet as 0.01, while 0.004 typed by the user is
        // accepted and stored unchanged. The adjustment touches only the value the sheet starts
        // with, not the result.
        const QString id = w.queued(
            Json::array({Json{{"product_id", w.shop.cement}, {"product_name", "Cemento"}, {"qty", 0.005}, {"price_unit", 10}}}));
        auto *editor = w.openLocal(id);
        click(editor, "editQuote");
        QTest::mouseClick(named(editor, "line:0"), Qt::LeftButton);
        QtyPriceDialog *sheet = openSheet(&w.window);
        QVERIFY(sheet);
        QCOMPARE(sheet->findChild<QLineEdit *>(QStringLiteral("qtyField"))->text(), QStringLiteral("0.01"));
        QCOMPARE(labelText(sheet, "sheetTitle"), QStringLiteral("Editar línea"));
        applySheet(&w.window, QStringLiteral("0.004"));
        click(editor, "saveQuote");
        QVERIFY(waitFor([&] { return named(editor, "editQuote") != nullptr; }));
        // The fallback of -1 could not be mistaken for a real quantity, so a missing or unreadable
        // value makes the comparison fail.
        QCOMPARE(w.p().getOfflineQuotation(id)->lines.front().quantity().value_or(-1), 0.004);
    }

    // Unknown stock is handled like no stock: the same texts and the same outcome. The sales
    // policy alone decides whether the dialog refuses the product or asks for consent, and with
    // stock at hand no dialog appears.
    void addProductStockRules_data()
    {
        QTest::addColumn<bool>("stockFigures");
        QTest::addColumn<double>("available");
        QTest::addColumn<bool>("sellWithoutStock");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<bool>("added");
        QTest::newRow("in stock") << true << 5.0 << false << QString() << true;
        QTest::newRow("no stock") << true << 0.0 << false
                                  << "Este producto no cuenta con existencias. No se puede agregar al presupuesto." << false;
        QTest::newRow("no stock, policy allows")
            << true << 0.0 << true << "Este producto no tiene existencias. ¿Deseas agregarlo al presupuesto?" << true;
        QTest::newRow("stock unknown: none")
            << false << 0.0 << false << "Este producto no cuenta con existencias. No se puede agregar al presupuesto." << false;
        QTest::newRow("stock unknown, policy allows")
            << false << 0.0 << true << "Este producto no tiene existencias. ¿Deseas agregarlo al presupuesto?" << true;
    }
    void addProductStockRules()
    {
        QFETCH(bool, stockFigures);
        QFETCH(double, available);
        QFETCH(bool, sellWithoutStock);
        QFETCH(QString, dialog);
        QFETCH(bool, added);
        brixtest::SessionServerOptions options = fullServer();
        // Both options must be set before the World is built, since they are passed to its server
        // and the sign-in in the constructor already talks to it.
        options.stockQuantities = stockFigures;
        options.salesPolicy = Json{{"allow_sell_without_stock", sellWithoutStock}};
        World w({1440, 900}, nullptr, true, options);
        // A stock figure is written only if the server reports such figures at all. Otherwise the
        // product stays without one, which is the case the "stock unknown" rows need.
        if (stockFigures)
            w.shop.srv.server.writeRecord("product.product", w.shop.cement, Json{{"qty_available", available}});
        // A box line of the product stays apart from the unit line the sheet adds.
        const QString id = w.queued(Json::array({Json{{"product_id", w.shop.cement},
                                                      {"product_name", "Cemento"},
                                                      {"qty", 1},
                                                      {"price_unit", 95},
                                                      {"uom_id", w.shop.box}}}));
        auto *editor = w.openLocal(id);
        click(editor, "editQuote");
        click(editor, "addProducts");
        ProductsListScreen *list = nullptr;
        QVERIFY(waitFor([&] { return (list = qobject_cast<ProductsListScreen *>(w.stack->topPage())) != nullptr; }));
        QWidget *row = nullptr;
        QVERIFY(waitFor([&] {
            for (QWidget *r : list->findChildren<QWidget *>(QStringLiteral("productRow")))
                if (r->isVisibleTo(list) && r->accessibleName() == QStringLiteral("Cemento"))
                    row = r;
            return row != nullptr;
        }));
        brixtest::clickOn(row->findChild<QToolButton *>(QStringLiteral("quickAdd")));
        // The stock dialog and the sheet belong to the editor, so the picker must have closed
        // before either of them is looked for.
        QVERIFY(waitFor([&] { return w.stack->topPage() == editor; }));
        if (!dialog.isEmpty()) {
            QVERIFY(w.dialogText().contains(dialog));
            // The expected button differs with the outcome: a question is accepted with "Agregar",
            // while a plain refusal can only be acknowledged with "Aceptar".
            QVERIFY(w.answerDialog(added ? QStringLiteral("Agregar") : QStringLiteral("Aceptar")));
        }
        if (added) {
            QCOMPARE(labelText(openSheet(&w.window), "sheetTitle"), QStringLiteral("Agregar producto"));
            applySheet(&w.window);
        }
        // Two lines with the same name are right here. The existing one is sold by the box and the
        // new one by the unit, so joining them would add up different units.
        QCOMPARE(lineNames(editor), added ? (QStringList{"Cemento", "Cemento"}) : QStringList{"Cemento"});
        if (added) {
            click(editor, "saveQuote");
            QVERIFY(waitFor([&] { return named(editor, "editQuote") != nullptr; }));
            const OfflineQuotation stored = *w.p().getOfflineQuotation(id);
            // The new line carries the unit explicitly, with the quantity of 1 and the price of 10
            // the sheet offered, as the sheet was applied without typing anything.
            QCOMPARE(stored.lines.back().uomId, std::optional<qint64>(w.shop.unit));
            QCOMPARE(stored.lines.back().quantity().value_or(0), 1.0);
            QCOMPARE(stored.lines.back().price().value_or(0), 10.0);
        }
    }

    // The unit compared with the line is the one from the sheet or, if the sheet gives none, the
    // product's own. In the last row the sheet has no unit but the product has unit 3, so it joins
    // the line with unit 3. Having no unit on either side also counts as equal.
    void addingMergesOnlyIntoTheSameUnit_data()
    {
        QTest::addColumn<Json>("lineUnit");
        QTest::addColumn<Json>("pickedUnit");
        QTest::addColumn<Json>("sheetUnit");
        QTest::addColumn<int>("lines");
        QTest::newRow("same unit: merged") << Json(3) << Json(nullptr) << Json(3) << 1;
        QTest::newRow("other unit: a new line") << Json(4) << Json(nullptr) << Json(3) << 2;
        QTest::newRow("no unit anywhere: merged") << Json(nullptr) << Json(nullptr) << Json(nullptr) << 1;
        QTest::newRow("the product's own unit: merged") << Json(3) << Json::array({3, "Unidad"}) << Json(nullptr) << 1;
    }
    void addingMergesOnlyIntoTheSameUnit()
    {
        QFETCH(Json, lineUnit);
        QFETCH(Json, pickedUnit);
        QFETCH(Json, sheetUnit);
        QFETCH(int, lines);
        // Works on the draft object directly, without server or window, since the rule for joining
        // lines lies there and not in the editor.
        OfflineQuotation record;
        record.localId = QStringLiteral("OFQ-1");
        record.lines.push_back(OfflineQuotationLine::fromJson(
            Json{{"product_id", 7}, {"product_name", "Cemento"}, {"qty", "2"}, {"price_unit", 9}, {"uom_id", lineUnit}}));
        OfflineQuoteDraft draft;
        draft.load(record);
        draft.startEdit();
        PickedProduct product{Json{{"id", 7}, {"name", "Cemento"}, {"price", 10}, {"uom_id", pickedUnit}}};
        QtyPriceResult result;
        result.qty = 1.5;
        result.priceUnit = 11;
        if (!sheetUnit.is_null())
            result.uomId = sheetUnit.get<qint64>();
        draft.addProduct(product, result);
        const std::vector<OfflineQuotationLine> &shown = draft.shown()->lines;
        QCOMPARE(int(shown.size()), lines);
        // On joining, quantities add up and the new price replaces the old: the text "2" and 1.5
        // give 3.5, and the price goes from 9 to 11. A separate line keeps its own 1.5 and leaves
        // the first line alone.
        if (lines == 1) {
            QCOMPARE(shown.front().quantity().value_or(0), 3.5);
            QCOMPARE(shown.front().price().value_or(0), 11.0);
        } else {
            QCOMPARE(shown.back().quantity().value_or(0), 1.5);
            QCOMPARE(shown.back().uomId, std::optional<qint64>(3));
        }
        // The stored record is untouched until saved.
        QCOMPARE(draft.stored()->lines.size(), size_t(1));
    }

    void uploadDuringAnEditRefusesTheSave()
    {
        World w({1440, 900});
        const QString id = w.queued(
            Json::array({Json{{"product_id", w.shop.cement}, {"product_name", "Cemento"}, {"qty", 2}, {"price_unit", 10}}}));
        auto *editor = w.openLocal(id);
        click(editor, "editQuote");
        click(named(editor, "line:0"), "removeLine");
        QVERIFY(w.answerDialog(QStringLiteral("Quitar")));

        // The list's batch upload starts while the record is being edited.
        w.shop.srv.server.addFault("sale.order/create", standin::Fault::delay(1500));
        ScreenTasks::launch(w.p().syncPendingOfflineQuotations());
        // Once the create request has reached the server, its delayed answer keeps the upload
        // open. The save that follows is thereby sure to fall into the middle of it.
        QVERIFY(waitFor([&] { return w.shop.count("sale.order/create") == 1; }));
        click(editor, "saveQuote");
        QCOMPARE(w.snacks.waitFor(QStringLiteral("La cotización se está enviando; espera a que termine para cambiarla.")), 4000);
        // The second attempt is made only after the upload has ended, because it must be refused
        // for a different reason: the record is now an order on the server.
        QVERIFY(waitFor([&] { return !w.p().syncingOfflineQuotations(); }));

        // Uploaded meanwhile: nothing is written, the edit stays on screen.
        click(editor, "saveQuote");
        QCOMPARE(w.snacks.waitFor(QStringLiteral("La cotización ya se sincronizó; abre la del servidor para cambiarla.")), 4000);
        const OfflineQuotation stored = *w.p().getOfflineQuotation(id);
        QCOMPARE(stored.status, QStringLiteral("synced"));
        // The stored record still has the line that was removed on screen. Writing the edit would
        // have made the local copy differ from the order that was sent.
        QCOMPARE(stored.lines.size(), size_t(1));
        QVERIFY(named(editor, "saveQuote"));

        // "Cancelar" shows the uploaded record, read-only, with its server order.
        click(editor, "cancelEdit");
        QCOMPARE(labelText(editor, "syncedName"), QStringLiteral("Sincronizada: ") + *stored.serverName);
        QVERIFY(!named(editor, "editQuote"));
        QVERIFY(named(editor, "openOnServer"));
        brixtest::grabToPng(&w.window, QStringLiteral("local_quote_synced"));
        click(editor, "openOnServer");
        QVERIFY(waitFor([&] { return qobject_cast<QuoteDetailScreen *>(w.stack->topPage()) != nullptr; }));
        // Opening the order only shows it; the batch upload remains the single create request.
        QCOMPARE(w.shop.count("sale.order/create"), size_t(1));
    }

    // The second case matters most: the batch is already sending the record when the user asks for
    // the same upload. It must still end in one order.
    void syncFromTheEditor_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("alone") << "alone";
        QTest::newRow("while the batch uploads it") << "batch";
        QTest::newRow("refused by the server") << "refused";
    }
    void syncFromTheEditor()
    {
        QFETCH(QString, how);
        World w({1440, 900});
        const QString id = w.queued(
            Json::array({Json{{"product_id", w.shop.cement}, {"product_name", "Cemento"}, {"qty", 2}, {"price_unit", 10}}}));
        auto *editor = w.openLocal(id);
        if (how == QLatin1String("refused"))
            w.shop.srv.server.addFault("sale.order/create",
                                       standin::Fault::rpcError("odoo.exceptions.UserError", "Cliente bloqueado"));
        if (how == QLatin1String("batch")) {
            w.shop.srv.server.addFault("sale.order/create", standin::Fault::delay(1000));
            // The batch is started and left running. The wait below makes sure the record is on
            // its way before the editor's own button is pressed.
            ScreenTasks::launch(w.p().syncPendingOfflineQuotations());
            QVERIFY(waitFor([&] { return w.shop.count("sale.order/create") == 1; }));
        }
        click(editor, "syncQuote");
        QVERIFY(w.dialogText().contains(QStringLiteral("¿Deseas enviar esta cotización al sistema ahora?")));
        QVERIFY(w.answerDialog(QStringLiteral("Sincronizar")));
        if (how == QLatin1String("refused")) {
            BrixalonSnackHost *host = w.snack();
            // Only the beginning of the message is fixed here, because the server's own reason
            // follows it and is checked on the next line.
            QVERIFY(waitFor([&] { return host->currentMessage().startsWith(QStringLiteral("No se pudo sincronizar: ")); }));
            QVERIFY(host->currentMessage().contains(QStringLiteral("Cliente bloqueado")));
            QCOMPARE(w.p().getOfflineQuotation(id)->status, QStringLiteral("pending"));
            // After a refusal the quotation must be editable again so that the user can correct
            // it. The rest of the test concerns successful uploads and is left out by the return.
            QVERIFY(waitFor([&] { return named(editor, "editQuote") != nullptr; }));
            return;
        }
        QVERIFY(waitFor([&] { return w.p().getOfflineQuotation(id)->status == QLatin1String("synced"); }));
        QCOMPARE(w.snacks.waitFor(QStringLiteral("Sincronizada: ") + *w.p().getOfflineQuotation(id)->serverName), 4000);
        // One create request for both remaining cases: the editor's upload joins the running batch
        // instead of sending the record a second time.
        QCOMPARE(w.shop.count("sale.order/create"), size_t(1));
        QCOMPARE(labelText(editor, "syncedName"), QStringLiteral("Sincronizada: ") + *w.p().getOfflineQuotation(id)->serverName);
    }

    void saveThatCannotBeWrittenIsReported()
    {
        World w({700, 900});
        const QString id = w.queued(
            Json::array({Json{{"product_id", w.shop.cement}, {"product_name", "Cemento"}, {"qty", 2}, {"price_unit", 10}}}));
        auto *editor = w.openLocal(id);
        click(editor, "editQuote");
        click(named(editor, "line:0"), "removeLine");
        QVERIFY(w.answerDialog(QStringLiteral("Quitar")));
        // A folder in the place of the file being written makes the write fail.
        QVERIFY(
            QDir().mkpath(w.h.home.path() + QStringLiteral("/BRIXALON/Ventas/brixalon_ventas_offline/offline_quotes.json.tmp")));
        click(editor, "saveQuote");
        BrixalonSnackHost *host = w.snack();
        QVERIFY(
            waitFor([&] { return host->currentMessage().startsWith(QStringLiteral("No se pudo guardar la cotización local")); }));
        // Still editing, the edit kept: "Guardar" can be pressed again.
        QVERIFY(named(editor, "saveQuote"));
        // The only line was removed before the failed save, so an empty list shows that the edit
        // was not replaced by the stored record.
        QVERIFY(lineNames(editor).isEmpty());
    }

    void missingRecordClosesTheEditor_data()
    {
        QTest::addColumn<bool>("atSave");
        QTest::newRow("not queued when opened") << false;
        QTest::newRow("gone when saved") << true;
    }
    void missingRecordClosesTheEditor()
    {
        QFETCH(bool, atSave);
        World w({700, 900});
        // The first case asks for an id that was never queued. The second queues a real record and
        // takes it away while the editor is in edit mode.
        const QString id = atSave ? w.queued() : QStringLiteral("OFQ-nope");
        auto *editor = w.openLocal(id);
        if (atSave) {
            click(editor, "editQuote");
            // Clearing the offline data also removes the queued quotations, so the save below
            // finds no record to write to.
            brixtest::await(w.p().clearOfflineData());
            click(editor, "saveQuote");
        }
        QCOMPARE(w.snacks.waitFor(QStringLiteral("Cotización local no encontrada.")), 4000);
        // A depth of 1 leaves only the World's first page. The editor has closed itself, so
        // `editor` must not be used from here on.
        QVERIFY(waitFor([&] { return w.stack->depth() == 1; }));
    }

    void localEditorShowsTheQueuedRecord()
    {
        World w;
        // The quantity is stored as text on purpose. It has to count in the total like a number: 2
        // × 10.5 = 21.
        const QString id = w.queued(
            Json::array({Json{{"product_id", w.shop.cement}, {"product_name", "Cemento"}, {"qty", "2"}, {"price_unit", 10.5}}}));
        auto *screen = w.openLocal(id);
        QCOMPARE(labelText(screen, "partnerName"), QStringLiteral("Ferretería Sol"));
        QCOMPARE(labelText(screen, "total"), QStringLiteral("Subtotal sin impuestos: ") + together(w.p().formatMoney(21)));
        QCOMPARE(labelTexts(screen, "lineName"), QStringList{"Cemento"});
        QVERIFY(named(screen, "editQuote"));
        QVERIFY(!named(screen, "saveQuote"));
    }
};

// Provides `main` with a QApplication, which the widgets need, and runs the slots. The include
// after it is required because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(TstQuoteLists)
#include "tst_quote_lists.moc"
