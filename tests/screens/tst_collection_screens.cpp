// The collection screens as a collector sees them, against the stand-in's ledger: the
// customers who owe, one customer's invoices with the cash receipt, and the cash closing.
#include "../customers/customer_world.h"
#include "person_input.h"
#include "screenshot.h"
#include "snack_watch.h"

#include "state/app_states.h"
#include "ui/screens/collections/collection_customer_receivables_screen.h"
#include "ui/screens/collections/collection_widgets.h"
#include "ui/screens/collections/collections_screen.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_text_field.h"
#include "ui/widgets/brixalon_tile_grid.h"
#include "ui/widgets/load_panel.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/section_card.h"
#include "ui/widgets/tappable_card.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

using customertest::j;
using customertest::Json;
using customertest::World;
using detail::InfoBadge;

namespace {
// Model name that prefixes the "model/method" keys by which calls are counted and faults are
// placed.
const std::string kCollection = "brixalon.sales.collection";
// Expected colours are written out here, not read from the theme: red for an overdue customer and
// for missing cash, orange for surplus cash. A change of these shades in the theme has to be
// repeated here.
const QColor kRed(0xBB, 0x00, 0x00);
const QColor kOrange(0xE7, 0x65, 0x00);

// A customer with an overdue and a current invoice, and a second customer who owes.
struct Ledger {
    // Bodega Sur owes 500 + 300 = 800, of which 500 is overdue. The last argument of each invoice
    // is its due date, and the test for the customer page expects 10 days overdue for 2026-02-20,
    // so the test server's today has to be 2026-03-02.
    explicit Ledger(World &w)
    {
        const int term = w.srv.server.createRecord("account.payment.term", Json{{"name", "30 días"}});
        partner = w.partner({{"name", "Bodega Sur"}, {"property_payment_term_id", term}});
        overdue = w.invoice(partner, "FAC/2026/0001", 500.0, 500.0, "2026-02-20");
        current = w.invoice(partner, "FAC/2026/0002", 300.0, 300.0, "2026-03-20");
        // The tests reach Bodega Sur as card 1 of the list, so this second customer has to be
        // listed before it.
        w.invoice(w.partner({{"name", "Abarrotes Norte"}}), "FAC/2026/0003", 120.0, 120.0, "2026-03-25");
    }
    // Record ids given by the test server; the tests compare them with the arguments that the
    // screens send.
    int partner = 0;
    int overdue = 0;
    int current = 0;
};

// The collections screen pushed on a page stack in its own window, over a signed-in session.
struct Shown {
    // Pushing the screen starts its first load, so a test registers its answers before it builds
    // this object. The session goes into the states before the screen is built from them.
    explicit Shown(World &w, QSize size = {1440, 900}) : world(w)
    {
        states.session = w.h.provider.get();
        stack.resize(size);
        // A blank first page gives the stack something to return to. It also fixes the depths the
        // tests compare: 2 with the collections screen on top, 3 with a customer's page above it.
        stack.setFirstPage(new QWidget);
        stack.show();
        // Qt gives keyboard focus only to widgets of the active window; the key presses and focus
        // checks in the tests depend on it.
        QApplication::setActiveWindow(&stack);
        QVERIFY(QTest::qWaitForWindowExposed(&stack));
        screen = new CollectionsScreen(states);
        stack.push(screen);
    }
    // Takes the pushed pages down while the states, the stack and the world still exist, since
    // members are destroyed only after this body has run.
    ~Shown()
    {
        stack.closeToFirst();
        brixtest::settle();
    }

    // The top page changes as the test navigates, so the helpers below ask for it at each call and
    // keep no pointer to it.
    QWidget *top() const { return stack.topPage(); }
    // Null when the page on top has no panel of that name, for example just before a pushed page
    // is in place.
    LoadPanel *panel(const char *name) const { return top()->findChild<LoadPanel *>(QString::fromLatin1(name)); }
    // Waits until the named panel of the top page shows `face`.
    bool waitFace(const char *name, LoadPanel::Face face) const
    {
        // The panel is looked up again at each poll, because the page on top can change while
        // waiting. Requiring visibility keeps a panel on the tab that is not shown from counting.
        return brixtest::waitUntil([&] {
            LoadPanel *p = panel(name);
            return p && p->isVisible() && p->face() == face;
        });
    }
    // The count runs from the start of the world's log, so tests that watch for a reload note it
    // first and then expect exactly one more.
    size_t calls(const std::string &method) const { return world.srv.count(kCollection + "/" + method); }
    Json lastArgs(const std::string &method) const
    {
        // The arguments of the latest call, or a null value when there was none, which then
        // differs from the expected array and fails the comparison.
        const auto all = world.calls(kCollection + "/" + method);
        return all.empty() ? Json() : all.back()["args"];
    }
    // Cards of the top page in child order. Visibility is taken relative to the page, so cards on
    // the hidden tab are left out while cards merely scrolled out of sight still count.
    QList<QWidget *> cards(const char *name) const
    {
        QList<QWidget *> out;
        for (QWidget *card : top()->findChildren<QWidget *>(QString::fromLatin1(name)))
            if (card->isVisibleTo(top()))
                out << card;
        return out;
    }
    // Looked up at each use, because one dialog can follow another: the receipt dialog gives way
    // to the message about its failure.
    BrixalonAlertDialog *dialog() { return BrixalonAlertDialog::openOn(&stack); }
    bool waitDialog()
    {
        return brixtest::waitUntil([&] { return dialog() != nullptr; });
    }
    bool waitNoDialog()
    {
        return brixtest::waitUntil([&] { return dialog() == nullptr; });
    }
    // Needs an open dialog, so call waitDialog() or an equal wait first.
    QString dialogMessage() { return dialog()->findChild<QLabel *>(QStringLiteral("dialogMessage"))->text(); }
    // Presses the button labelled `label` inside `scope`.
    static bool press(QWidget *scope, const QString &label)
    {
        // The first visible match wins. With several "Recibir efectivo" buttons on a page the
        // scope decides which invoice is meant, so pass the card when it matters. The result says
        // that a button was found, not that it was enabled.
        for (QPushButton *button : scope->findChildren<QPushButton *>())
            if (button->text() == label && button->isVisible()) {
                QTest::mouseClick(button, Qt::LeftButton);
                return true;
            }
        return false;
    }
    // Ctrl+Tab from the focused control (the tab bar when the focus is elsewhere).
    void switchTab() const
    {
        // The shortcut goes to the focused widget, so the focus must lie inside the screen. With
        // no focus at all the test is also false, and the tab bar takes it. There are two tabs, so
        // a second call leads back to the first.
        if (!screen->isAncestorOf(QApplication::focusWidget()))
            screen->findChild<QTabBar *>()->setFocus();
        brixtest::pressKey(Qt::Key_Tab, Qt::ControlModifier);
    }
    size_t collectionCalls() const
    {
        // Counts requests by model, whatever the method, so that a test can show that nothing
        // about collections reached the server.
        size_t n = 0;
        for (const auto &r : world.srv.server.requests())
            n += r.model == kCollection ? 1 : 0;
        return n;
    }
    // Uses the session's own formatter, so the expected texts follow its currency format and do
    // not spell it out.
    QString money(double value) const { return world.h.provider->formatMoney(value); }

    // Only a reference: the world must outlive this object, which the tests ensure by declaring it
    // first.
    World &world;
    AppStates states;
    PageStack stack;
    // Must stay below the stack, whose address it takes on construction. It is watching before the
    // constructor body pushes the screen.
    brixtest::SnackWatch snacks{&stack};
    CollectionsScreen *screen = nullptr;
};

// Puts "!" before the label of a chip in the danger style, so one list comparison checks text,
// order and style together: a danger chip "Vencido" reads "!Vencido". Hidden chips are not
// filtered out.
QStringList chipsOf(const QWidget *scope)
{
    QStringList labels;
    for (const InfoBadge *chip : scope->findChildren<InfoBadge *>())
        labels << (chip->danger() ? QStringLiteral("!") : QString()) + chip->label();
    return labels;
}

// Replaces the test server's own handling of a method with a fixed value. The value is captured by
// copy and the arguments are ignored, so each call gets the same answer until the method is
// registered again. Such calls still appear in the log that lastArgs() reads.
void answer(World &w, const std::string &method, Json value)
{
    w.srv.server.registerMethod(kCollection, method, [value](const standin::CallRequest &) -> Json { return value; });
}

// The figure tiles of the closing panel shown, in their order.
QList<detail::ClosingMetric *> metrics(QWidget *scope)
{
    // Needs the closing panel's grid to exist, so wait for its content first. The order is
    // expected cash, counted cash, difference.
    return scope->findChild<BrixalonTileGrid *>(QStringLiteral("closingMetrics"))->findChildren<detail::ClosingMetric *>();
}
} // namespace

// Qt Test runs each private slot as a test, once per row where a matching _data slot exists. Each
// test builds its own world, signs in, and only then opens the screen, so no ledger, answer or
// call count carries over to the next. Where a test needs data on the first load, it creates the
// records or registers the answers before building Shown.
class TstCollectionScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before the data slots and the tests, which read theme colours for their expected
    // values.
    void initTestCase() { installBrixalonEnterpriseTheme(*qApp); }

    void receivableCards_data()
    {
        QTest::addColumn<Json>("row");
        QTest::addColumn<bool>("overdue");
        QTest::addColumn<QStringList>("chips"); // "$" stands for the money of the balance, "!" marks danger
        QTest::addColumn<bool>("opens");
        // A customer without anything overdue; each row below changes only the fields it is about.
        const Json base = {
            {"partner_id", 12},   {"partner_name", "Bodega Sur"}, {"balance", 800},        {"overdue_balance", 0},
            {"overdue_count", 0}, {"invoice_count", 3},           {"max_days_overdue", 0}, {"payment_term_name", "30 días"}};
        // Copies the base row and overwrites or adds the given keys, leaving the base as it is for
        // the next row.
        auto with = [&base](Json changes) {
            Json row = base;
            for (auto it = changes.begin(); it != changes.end(); ++it)
                row[it.key()] = it.value();
            return row;
        };
        // One cent overdue is enough, even with an overdue count of zero. With zero days the chip
        // reads just "Vencido", without a number.
        QTest::newRow("overdue balance only")
            << with({{"overdue_balance", 0.01}}) << true << QStringList{"3 doc.", "$", "30 días", "!Vencido"} << true;
        // The count alone marks the customer overdue though the overdue balance is 0. The days
        // arrive as the text "5" and still show as 5, and a payment term of blanks gives no chip.
        QTest::newRow("overdue count only, days as text")
            << with({{"overdue_count", 2}, {"max_days_overdue", "5"}, {"payment_term_name", "  "}}) << true
            << QStringList{"3 doc.", "$", "!Vencido 5 día(s)"} << true;
        // The text "12" is a usable id, so the card opens. A count of 3.9 is cut to 3, not rounded
        // to 4.
        QTest::newRow("current, id as text")
            << with({{"partner_id", "12"}, {"invoice_count", 3.9}}) << false << QStringList{"3 doc.", "$", "30 días"} << true;
        // Odoo sends false for an empty field. As a count it reads as 0; as an id it leaves
        // nothing to open, so the click must do nothing.
        QTest::newRow("without a readable id")
            << with({{"partner_id", false}, {"invoice_count", false}}) << false << QStringList{"0 doc.", "$", "30 días"} << false;
        // An array of id and name, the way Odoo writes a many2one value, is not taken as an id,
        // although it holds 12.
        QTest::newRow("id as a pair") << with({{"partner_id", Json::array({12, "Bodega Sur"})}}) << false
                                      << QStringList{"3 doc.", "$", "30 días"} << false;
    }
    void receivableCards()
    {
        // The row goes in as the server's whole answer, and the resulting card is checked for
        // chips, icon and what a click does.
        QFETCH(Json, row);
        QFETCH(bool, overdue);
        QFETCH(QStringList, chips);
        QFETCH(bool, opens);
        World w;
        w.signIn();
        answer(w, "mobile_get_receivable_customers", Json::array({row}));
        Shown s(w);
        QVERIFY(s.waitFace("carteraPanel", LoadPanel::Face::content));
        const auto cards = s.cards("receivableCard");
        QCOMPARE(cards.size(), 1);
        // The placeholder is filled in only here, because the formatter belongs to the signed-in
        // session, which the data slot does not have. No row changes the balance of 800.
        chips.replaceInStrings(QStringLiteral("$"), s.money(800));
        QCOMPARE(chipsOf(cards[0]), chips);
        const auto *mark = cards[0]->findChild<BrixalonIconTile *>()->findChild<BrixalonEnterpriseIcon *>();
        QCOMPARE(mark->kind(), overdue ? BrixalonIconKind::overdue : BrixalonIconKind::collections);
        // An icon without a colour of its own yields an invalid QColor, which fails the comparison
        // instead of throwing.
        QCOMPARE(mark->color().value_or(QColor()), overdue ? kRed : brixalonTheme().colors.primary);

        QTest::mouseClick(cards[0], Qt::LeftButton);
        brixtest::settle();
        // Pending events have been handled by now, so a page opened by mistake would show up here.
        // Depth 3 is the blank page, the collections screen and the customer's page.
        QCOMPARE(s.stack.depth(), opens ? 3 : 2);
        if (opens)
            QVERIFY(qobject_cast<CollectionCustomerReceivablesScreen *>(s.top()));
    }

    // A customer that can be opened is one button to a screen reader and the keyboard; one
    // without a readable id is a plain card.
    void receivableCardAsAButton()
    {
        World w;
        w.signIn();
        // The second row has no partner_id at all; nothing else decides which of the two cards can
        // be opened.
        answer(w, "mobile_get_receivable_customers",
               Json::array({Json{{"partner_id", 12}, {"partner_name", "Bodega Sur"}}, Json{{"partner_name", "Sin id"}}}));
        Shown s(w);
        QVERIFY(s.waitFace("carteraPanel", LoadPanel::Face::content));
        const auto cards = s.cards("receivableCard");
        QCOMPARE(cards.size(), 2);
        // Client is the role Qt reports for a plain widget, so a screen reader does not announce
        // the second card as something to press.
        const QList<QAccessible::Role> roles{QAccessible::Button, QAccessible::Client};
        for (int i = 0; i < 2; ++i) {
            // Both cards are of the same class, so the role and the focus policy have to follow
            // from whether the card can be opened.
            QVERIFY(qobject_cast<TappableCard *>(cards[i]));
            QCOMPARE(QAccessible::queryAccessibleInterface(cards[i])->role(), roles[i]);
            QCOMPARE(cards[i]->focusPolicy(), i == 0 ? Qt::StrongFocus : Qt::NoFocus);
        }
    }

    void customerReceivablesAndReturn()
    {
        World w;
        const Ledger l(w);
        w.signIn();
        Shown s(w);
        QVERIFY(s.waitFace("carteraPanel", LoadPanel::Face::content));
        QCOMPARE(s.cards("receivableCard").size(), 2);
        // The first load sends an empty search text as its only argument; the argument is not left
        // out.
        QCOMPARE(j(s.lastArgs("mobile_get_receivable_customers")), j(Json::array({""})));
        brixtest::grabToPng(s.top(), QStringLiteral("collections_cartera_1440"));

        // Opens the customer from the keyboard, without the mouse. The key goes to whatever has
        // the focus, so the test waits until the card really holds it before pressing Return.
        s.cards("receivableCard")[1]->setFocus();
        QVERIFY(brixtest::waitUntil([&] { return s.cards("receivableCard")[1]->hasFocus(); }));
        brixtest::pressKey(Qt::Key_Return);
        QVERIFY(s.waitFace("receivablesPanel", LoadPanel::Face::content));
        QCOMPARE(j(s.lastArgs("mobile_get_partner_receivables")), j(Json::array({l.partner})));
        auto *header = s.top()->findChild<SectionCard *>(QStringLiteral("receivablesHeader"));
        QCOMPARE(header->titleLabel()->text(), QStringLiteral("Bodega Sur"));
        QCOMPARE(header->subtitleLabel()->text(), QStringLiteral("Tiene documentos vencidos."));
        // 500 + 300 makes the balance of 800, and only the invoice of 500 is past due. The balance
        // chip stays neutral while the overdue one is marked as danger.
        QCOMPARE(chipsOf(header), (QStringList{"Saldo " + s.money(800), "!Vencido " + s.money(500)}));
        const auto invoices = s.cards("invoiceCard");
        QCOMPARE(invoices.size(), 2);
        // From 2026-02-20 to the test server's today are 10 days: 8 to the end of February and 2
        // in March. For an overdue invoice both the days and the due date are marked.
        QCOMPARE(chipsOf(invoices[0]),
                 (QStringList{"!10 día(s)", "Saldo " + s.money(500), "Total " + s.money(500), "!Vence 2026-02-20"}));
        // The invoice that is not yet due has no chip for days, and its due date is not marked.
        QCOMPARE(chipsOf(invoices[1]), (QStringList{"Saldo " + s.money(300), "Total " + s.money(300), "Vence 2026-03-20"}));
        brixtest::grabToPng(s.top(), QStringLiteral("collections_receivables_1440"));
        s.stack.resize(420, 800);
        // Delivers the layout requests posted by the resize, so the picture shows the narrow
        // layout.
        QCoreApplication::sendPostedEvents();
        brixtest::grabToPng(s.top(), QStringLiteral("collections_receivables_420"));

        // Back without collecting: the list loads again.
        const size_t before = s.calls("mobile_get_receivable_customers");
        s.stack.goBack();
        // The count before going back was noted, so exactly one new load is expected on return.
        QVERIFY(brixtest::waitUntil([&] { return s.calls("mobile_get_receivable_customers") == before + 1; }));
        QVERIFY(s.waitFace("carteraPanel", LoadPanel::Face::content));
        // The same screen object comes back to the top; no new one takes its place.
        QCOMPARE(s.top(), s.screen);
    }

    void cashReceipt_data()
    {
        // The columns separate what the field is prefilled with from what is typed over it. "sent"
        // is the amount expected at the server and means nothing in rows with an error.
        QTest::addColumn<double>("residual");
        QTest::addColumn<QString>("typed"); // null: the prefilled text
        QTest::addColumn<QString>("prefill");
        QTest::addColumn<QString>("error"); // empty: accepted
        QTest::addColumn<double>("sent");
        const QString over = QStringLiteral("No puede superar el saldo pendiente.");
        const QString notPositive = QStringLiteral("Ingresa un monto mayor que cero.");
        const QString invalid = QStringLiteral("Ingresa un monto válido.");
        // A null text leaves the prefilled amount alone, so this row sends the whole residual.
        QTest::newRow("the residual") << 150.0 << QString() << "150.00" << QString() << 150.0;
        // One cent over the balance is already too much; compare the row on the tolerance below.
        QTest::newRow("a cent above") << 150.0 << "150.01"
                                      << "150.00" << over << 0.0;
        QTest::newRow("zero") << 150.0 << "0"
                              << "150.00" << notPositive << 0.0;
        // An empty but not null text: the field really is emptied, unlike in the rows with
        // QString().
        QTest::newRow("empty") << 150.0 << ""
                               << "150.00" << notPositive << 0.0;
        QTest::newRow("negative") << 150.0 << "-5"
                                  << "150.00" << notPositive << 0.0;
        // Letters read as zero and so get the message about a positive amount, not the one about
        // an invalid number.
        QTest::newRow("letters") << 150.0 << "abc"
                                 << "150.00" << notPositive << 0.0;
        // Text that parses to a special floating-point value gets its own message, since
        // comparisons with NaN are false and would not catch it.
        QTest::newRow("not a number") << 150.0 << "nan"
                                      << "150.00" << invalid << 0.0;
        // Blanks and capitals do not hide the infinity, and the message about validity comes
        // before the one about the sign.
        QTest::newRow("infinity") << 150.0 << " -Inf "
                                  << "150.00" << invalid << 0.0;
        // 0.125 has an exact binary form, so it lies precisely between 0.12 and 0.13. It becomes
        // 0.12, and the amount sent agrees with the text shown.
        QTest::newRow("half cent rounds down") << 0.125 << QString() << "0.12" << QString() << 0.12;
        // The prefilled 100.00 is 0.000001 above the residual. It must pass, or the amount offered
        // by the dialog itself would be refused.
        QTest::newRow("within the tolerance") << 99.999999 << QString() << "100.00" << QString() << 100.0;
        // The dot groups thousands and the comma marks decimals: 1.234,50 is 1234.5, below the
        // residual of 2000.
        QTest::newRow("thousands marks") << 2000.0 << "1.234,50"
                                         << "2000.00" << QString() << 1234.5;
    }
    void cashReceipt()
    {
        QFETCH(double, residual);
        QFETCH(QString, typed);
        QFETCH(QString, prefill);
        QFETCH(QString, error);
        QFETCH(double, sent);
        World w;
        const int partner = w.partner({{"name", "Bodega Sur"}});
        // The invoice also exists in the ledger, because the receipt is handled by the test server
        // itself and not by a fixed answer.
        const int invoice = w.invoice(partner, "FAC/2026/0001", residual, residual, "2026-03-20");
        w.signIn();
        // The exact residual, which the stand-in's own answer rounds to cents.
        answer(w, "mobile_get_partner_receivables",
               Json{{"partner_name", "Bodega Sur"},
                    {"balance", residual},
                    {"overdue_balance", 0},
                    {"invoices", Json::array({Json{{"id", invoice},
                                                   {"number", "FAC/2026/0001"},
                                                   {"residual", residual},
                                                   {"amount_total", residual},
                                                   {"overdue", "true"},
                                                   {"days_overdue", 3}}})}});
        Shown s(w);
        // Opens the customer's page directly, so this test does not depend on the list or on the
        // order of its cards.
        s.stack.push(new CollectionCustomerReceivablesScreen(s.states, partner, QStringLiteral("Bodega Sur")));
        QVERIFY(s.waitFace("receivablesPanel", LoadPanel::Face::content));
        QVERIFY(!chipsOf(s.cards("invoiceCard")[0]).join(' ').contains('!')); // only true counts as overdue
        QVERIFY(Shown::press(s.top(), QStringLiteral("Recibir efectivo")));
        QVERIFY(s.waitDialog());
        QCOMPARE(s.dialogMessage(), QStringLiteral("FAC/2026/0001"));
        auto *amount = s.dialog()->findChild<BrixalonTextField *>(QStringLiteral("receiptAmount"));
        QCOMPARE(amount->text(), prefill);
        if (!typed.isNull())
            amount->setText(typed);
        // Surrounding blanks and the line break are there to be trimmed: the server is expected to
        // get "Abono en tienda".
        s.dialog()->findChild<QPlainTextEdit *>()->setPlainText(QStringLiteral("  Abono en tienda \n"));
        QVERIFY(Shown::press(s.dialog(), QStringLiteral("Registrar")));

        if (!error.isEmpty()) {
            // A refused amount is reported under the field while the dialog stays open with the
            // text as typed, so the user can correct it.
            QCOMPARE(amount->errorText(), error);
            QVERIFY(s.dialog());
            QCOMPARE(amount->text(), typed);
            // One picture is enough for the error rows.
            if (QTest::currentDataTag() == QByteArray("a cent above"))
                brixtest::grabToPng(&s.stack, QStringLiteral("collections_receipt_error"));
            QVERIFY(Shown::press(s.dialog(), QStringLiteral("Cancelar")));
            QVERIFY(s.waitNoDialog());
            // Checked after cancelling, so neither the refused attempt nor the cancelling may have
            // sent anything.
            QCOMPARE(s.calls("mobile_register_cash_collection"), size_t(0));
            return;
        }
        // Noted before waiting for the receipt to finish; the reload that follows a successful
        // receipt must raise it by exactly one.
        const size_t loads = s.calls("mobile_get_partner_receivables");
        QVERIFY(s.snacks.waitForShown(QStringLiteral("Recepción registrada en efectivo.")));
        QCOMPARE(s.calls("mobile_register_cash_collection"), size_t(1));
        // The arguments are the invoice id, the amount as a number and the trimmed note. For a
        // residual of 99.999999 the amount is the rounded 100.0.
        QCOMPARE(j(s.lastArgs("mobile_register_cash_collection")), j(Json::array({invoice, sent, "Abono en tienda"})));
        QVERIFY(brixtest::waitUntil([&] { return s.calls("mobile_get_partner_receivables") == loads + 1; }));
    }

    void busyAndFailedReceipt()
    {
        World w;
        const Ledger l(w);
        w.signIn();
        Shown s(w);
        s.stack.push(new CollectionCustomerReceivablesScreen(s.states, l.partner, QStringLiteral("Bodega Sur")));
        QVERIFY(s.waitFace("receivablesPanel", LoadPanel::Face::content));
        auto *refresh = s.top()->findChild<QToolButton *>(QStringLiteral("refresh"));
        // Searched again at each use, because the invoice cards change when the page reloads after
        // a receipt.
        const auto buttons = [&] { return s.top()->findChildren<QPushButton *>(QStringLiteral("collect")); };
        // allEnabled(false) means that each button is disabled, not merely that one of them is.
        // The refresh button counts as well.
        const auto allEnabled = [&](bool enabled) {
            for (QPushButton *button : buttons())
                if (button->isEnabled() != enabled)
                    return false;
            return refresh->isEnabled() == enabled;
        };

        // While the receipt is on its way every action waits.
        w.srv.server.addFault(kCollection + "/mobile_register_cash_collection", standin::Fault::delay(1500));
        // Card 1 is the invoice of 300. The delay of 1500 ms set above leaves time to look at the
        // page while the request is open.
        QVERIFY(Shown::press(s.cards("invoiceCard")[1], QStringLiteral("Recibir efectivo")));
        QVERIFY(s.waitDialog());
        QVERIFY(Shown::press(s.dialog(), QStringLiteral("Registrar")));
        QVERIFY(brixtest::waitUntil([&] { return allEnabled(false); }));
        QVERIFY(s.top()->findChild<QWidget *>(QStringLiteral("buttonSpinner"))->isVisible());
        // A click on another invoice during the request must not open a second receipt dialog.
        QTest::mouseClick(buttons()[0], Qt::LeftButton);
        QVERIFY(!s.dialog());
        QVERIFY(s.snacks.waitForShown(QStringLiteral("Recepción registrada en efectivo.")));
        // The invoice of 300 is paid in full and leaves the list, so one card remains, and its
        // button works again.
        QVERIFY(brixtest::waitUntil([&] { return s.cards("invoiceCard").size() == 1 && allEnabled(true); }));
        QCOMPARE(s.calls("mobile_register_cash_collection"), size_t(1));

        // A refusal shows the server's message; nothing reloads and the buttons come back after it.
        const size_t loads = s.calls("mobile_get_partner_receivables");
        // Like the delay above, this fault is meant for the next receipt alone; one that has to
        // last is marked with always(), as in the offline test.
        w.srv.server.addFault(kCollection + "/mobile_register_cash_collection",
                              standin::Fault::rpcError("odoo.exceptions.ValidationError", "Factura bloqueada."));
        // Only one invoice is left by now, so searching the whole page finds the right button.
        QVERIFY(Shown::press(s.top(), QStringLiteral("Recibir efectivo")));
        QVERIFY(s.waitDialog());
        QVERIFY(Shown::press(s.dialog(), QStringLiteral("Registrar")));
        // Waiting for just any dialog could end too early, on the receipt dialog itself, so its
        // object name is ruled out.
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() && s.dialog()->objectName() != "cashReceiptDialog"; }));
        QCOMPARE(s.dialogMessage(), QStringLiteral("Factura bloqueada."));
        // The actions stay disabled as long as the error message is open; they come back only once
        // it is accepted.
        QVERIFY(allEnabled(false));
        QVERIFY(Shown::press(s.dialog(), QStringLiteral("Aceptar")));
        QVERIFY(brixtest::waitUntil([&] { return allEnabled(true); }));
        // Nothing was booked, so the page keeps the figures it already had.
        QCOMPARE(s.calls("mobile_get_partner_receivables"), loads);
    }

    void offline()
    {
        World w;
        const Ledger l(w);
        w.signIn();
        Shown s(w);
        QVERIFY(s.waitFace("carteraPanel", LoadPanel::Face::content));
        // The collections screen stays alive under the customer's page, so this label can still be
        // read while another page covers it.
        auto *subtitle = s.screen->findChild<SectionCard *>()->subtitleLabel();
        QCOMPARE(subtitle->text(), QStringLiteral("Consulta cuentas por cobrar y registra recepción de efectivo."));
        QTest::mouseClick(s.cards("receivableCard")[1], Qt::LeftButton);
        QVERIFY(s.waitFace("receivablesPanel", LoadPanel::Face::content));

        w.goOffline();
        w.srv.server.addFault("res.users/read", standin::Fault::drop().always()); // stays offline
        // The subtitle follows the connection state by itself, without a reload and while its page
        // is covered.
        QCOMPARE(subtitle->text(), QStringLiteral("La cartera necesita conexión para validar saldos vigentes."));
        QVERIFY(Shown::press(s.top(), QStringLiteral("Recibir efectivo")));
        QVERIFY(s.waitDialog());
        QVERIFY(Shown::press(s.dialog(), QStringLiteral("Registrar")));
        // The dialog does accept the input; the refusal comes when the receipt is to be registered
        // and appears in a dialog of its own.
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() && s.dialog()->objectName() != "cashReceiptDialog"; }));
        QCOMPARE(s.dialogMessage(), QStringLiteral("Registrar recepción de efectivo requiere conexión con BRIXALON."));
        QVERIFY(Shown::press(s.dialog(), QStringLiteral("Aceptar")));
        QVERIFY(s.waitNoDialog());

        auto *refresh = s.top()->findChild<QToolButton *>(QStringLiteral("refresh"));
        QVERIFY(brixtest::waitUntil([&] { return refresh->isEnabled(); })); // the refused receipt has ended
        QTest::mouseClick(refresh, Qt::LeftButton);
        // A failed refresh replaces the invoices that were shown before with the failure face.
        QVERIFY(s.waitFace("receivablesPanel", LoadPanel::Face::failure));
        QCOMPARE(s.panel("receivablesPanel")->failureMessage(),
                 QStringLiteral("La cartera del cliente requiere conexión con BRIXALON."));
        s.stack.goBack();
        // Going back reloads the customer list, which therefore fails as well and shows its own
        // message.
        QVERIFY(s.waitFace("carteraPanel", LoadPanel::Face::failure));
        QCOMPARE(s.panel("carteraPanel")->failureMessage(),
                 QStringLiteral("La recaudación de efectivo requiere conexión con BRIXALON."));
        brixtest::grabToPng(s.top(), QStringLiteral("collections_cartera_failed"));

        s.switchTab();
        // The closing has not been loaded before in this test, so this is its first attempt.
        QVERIFY(s.waitFace("closingPanel", LoadPanel::Face::failure));
        QCOMPARE(s.panel("closingPanel")->failureMessage(),
                 QStringLiteral("El cierre de recaudación requiere conexión con BRIXALON."));
        brixtest::grabToPng(s.top(), QStringLiteral("collections_closing_failed"));
        QCOMPARE(s.collectionCalls(), size_t(0)); // every refusal came from the session object
    }

    void searchTabsAndRefresh()
    {
        World w;
        const Ledger l(w);
        w.signIn();
        Shown s(w);
        QVERIFY(s.waitFace("carteraPanel", LoadPanel::Face::content));
        auto *search = s.screen->findChild<BrixalonTextField *>(QStringLiteral("search"));
        // A search that finds nobody, then one that finds one customer.
        QVERIFY(brixtest::typeInto(search->lineEdit(), QStringLiteral("zzz")));
        // An answer without customers is shown on its own face, apart from the one for failures.
        QVERIFY(s.waitFace("carteraPanel", LoadPanel::Face::empty));
        search->lineEdit()->clear();
        const size_t first = s.calls("mobile_get_receivable_customers");
        QVERIFY(brixtest::typeInto(search->lineEdit(), QStringLiteral(" bodega ")));
        // Emptying the field and typing the new text lead to a single load, so the search does not
        // go out with each key.
        QVERIFY(brixtest::waitUntil([&] { return s.calls("mobile_get_receivable_customers") == first + 1; }));
        QVERIFY(s.waitFace("carteraPanel", LoadPanel::Face::content));
        // The server gets the text without its surrounding blanks, while the field itself keeps
        // them, as checked further down.
        QCOMPARE(j(s.lastArgs("mobile_get_receivable_customers")), j(Json::array({"bodega"})));
        QCOMPARE(s.cards("receivableCard").size(), 1);
        // The one card keeps its own height, however tall the panel's other faces are.
        QWidget *only = s.cards("receivableCard").front();
        brixtest::settle();
        // A card whose height depends on its width is measured at its present width, the others by
        // their size hint. Being stretched to fill the panel would make it taller than that. The
        // layout has to be settled before measuring.
        QCOMPARE(only->height(), only->hasHeightForWidth() ? only->heightForWidth(only->width()) : only->sizeHint().height());

        // "Actualizar" reloads "Cartera" from "Cierre" too; the search and its rows stay.
        s.switchTab();
        auto *tabs = s.screen->findChild<QTabBar *>();
        QCOMPARE(tabs->currentIndex(), 1);
        QVERIFY(s.waitFace("closingPanel", LoadPanel::Face::content));
        // This button sits in the app bar and so can be reached from both tabs.
        QTest::mouseClick(s.screen->appBar()->findChild<QToolButton *>(QStringLiteral("refresh")), Qt::LeftButton);
        // The second load since the count was noted: one for the search, one for this button.
        QVERIFY(brixtest::waitUntil([&] { return s.calls("mobile_get_receivable_customers") == first + 2; }));
        QCOMPARE(j(s.lastArgs("mobile_get_receivable_customers")), j(Json::array({"bodega"})));
        s.switchTab();
        QCOMPARE(tabs->currentIndex(), 0);
        QVERIFY(s.waitFace("carteraPanel", LoadPanel::Face::content));
        // Still with the blanks as typed, so the trimming applies to what is sent and does not
        // rewrite the field.
        QCOMPARE(s.screen->findChild<BrixalonTextField *>(QStringLiteral("search"))->text(), QStringLiteral(" bodega "));
        QCOMPARE(s.cards("receivableCard").size(), 1);
        s.stack.resize(420, 800);
        QCoreApplication::sendPostedEvents();
        brixtest::grabToPng(s.top(), QStringLiteral("collections_cartera_420"));

        // From here on the server knows no customers, whatever is searched for; the next refresh
        // has to replace the remaining card with the empty face.
        answer(w, "mobile_get_receivable_customers", Json::array());
        QTest::mouseClick(s.screen->appBar()->findChild<QToolButton *>(QStringLiteral("refresh")), Qt::LeftButton);
        QVERIFY(s.waitFace("carteraPanel", LoadPanel::Face::empty));
        QVERIFY(s.top()->findChild<QWidget *>(QStringLiteral("loadPanelEmpty"))->findChild<QLabel *>());
        brixtest::grabToPng(s.top(), QStringLiteral("collections_cartera_empty"));
    }

    // Names and numbers from the server are shown as typed, markup included, on every view.
    void serverTextStaysPlain()
    {
        // Left to itself a QLabel guesses the format and would draw these texts as bold or italic,
        // without the tags.
        const QString name = QStringLiteral("<b>Ana</b>");
        const QString number = QStringLiteral("<i>FAC/1</i>");
        World w;
        w.signIn();
        answer(w, "mobile_get_receivable_customers",
               Json::array({Json{{"partner_id", 12}, {"partner_name", "<b>Ana</b>"}, {"payment_term_name", "<u>30</u>"}}}));
        answer(w, "mobile_get_partner_receivables",
               Json{{"partner_name", "<b>Ana</b>"},
                    {"invoices", Json::array({Json{{"id", 3}, {"number", "<i>FAC/1</i>"}, {"residual", 10}}})}});
        answer(w, "mobile_get_collection_closing",
               Json{{"state", "draft"},
                    {"lines", Json::array({Json{{"partner_name", "<b>Ana</b>"}, {"invoice_number", "<i>FAC/1</i>"}}})}});
        Shown s(w);
        // Every label showing `text` in `scope` draws it as plain text; at least one shows it.
        const auto shownPlain = [](const QWidget *scope, const QString &text) {
            // Checks both the text and the format: it fails on the first matching label that is
            // not plain, and also when no label matches, so a text that is missing cannot pass.
            int shown = 0;
            for (const QLabel *label : scope->findChildren<QLabel *>()) {
                if (!label->text().contains(text))
                    continue;
                if (label->textFormat() != Qt::PlainText)
                    return false;
                ++shown;
            }
            return shown > 0;
        };
        QVERIFY(s.waitFace("carteraPanel", LoadPanel::Face::content));
        QCOMPARE(s.cards("receivableCard").size(), 1);
        // value(0) gives a null pointer for an empty list where the index operator would assert;
        // the size has been checked just before.
        QVERIFY(shownPlain(s.cards("receivableCard").value(0), name));
        QVERIFY(shownPlain(s.cards("receivableCard").value(0), QStringLiteral("<u>30</u>")));

        QTest::mouseClick(s.cards("receivableCard").value(0), Qt::LeftButton);
        QVERIFY(s.waitFace("receivablesPanel", LoadPanel::Face::content));
        QVERIFY(shownPlain(s.top()->findChild<SectionCard *>(QStringLiteral("receivablesHeader")), name));
        QCOMPARE(s.cards("invoiceCard").size(), 1);
        QVERIFY(shownPlain(s.cards("invoiceCard").value(0), number));

        s.stack.goBack();
        QVERIFY(s.waitFace("carteraPanel", LoadPanel::Face::content));
        s.switchTab();
        QVERIFY(s.waitFace("closingPanel", LoadPanel::Face::content));
        QCOMPARE(s.cards("closingLine").size(), 1);
        // The closing lines go through the same check as the cards, for the customer's name and
        // for the invoice number.
        QVERIFY(shownPlain(s.cards("closingLine").value(0), name));
        QVERIFY(shownPlain(s.cards("closingLine").value(0), number));
    }

    void closingFigures_data()
    {
        QTest::addColumn<Json>("closing");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("field"); // null: the form is hidden
        // A line without a customer name, given as false, to see what stands in its place.
        const Json line = {{"amount_collected", 100}, {"partner_name", false}, {"invoice_number", "FAC/2026/0009"}};
        // Expected and counted cash are fixed at 1500 and 1475, while the difference is given
        // separately. Rows where it is not -25 show that the tile takes the server's figure and
        // does not subtract. The lines may be something other than an array.
        auto closing = [](const char *state, double difference, Json lines) {
            return Json{{"state", state},
                        {"expected_cash", 1500},
                        {"counted_cash", 1475},
                        {"difference", difference},
                        {"lines", std::move(lines)}};
        };
        // The 7 among the lines is not an object and must be skipped, which leaves one line.
        QTest::newRow("short") << closing("draft", -25, Json::array({line, 7})) << "Faltante" << int(BrixalonIconKind::warning)
                               << kRed << "1500.00";
        // Surplus cash is a warning too, but with another label and in orange.
        QTest::newRow("over") << closing("draft", 25, Json::array()) << "Sobrante" << int(BrixalonIconKind::warning) << kOrange
                              << "1500.00";
        // A text in place of the array counts as no lines. The closed state hides the form, hence
        // the null field.
        QTest::newRow("even and closed") << closing("closed", 0, "lines") << "Diferencia" << int(BrixalonIconKind::success)
                                         << brixalonTheme().colors.primary << QString();
    }
    void closingFigures()
    {
        QFETCH(Json, closing);
        QFETCH(QString, label);
        QFETCH(int, kind);
        QFETCH(QColor, color);
        QFETCH(QString, field);
        World w;
        w.signIn();
        answer(w, "mobile_get_collection_closing", closing);
        Shown s(w);
        // The screen opens on the customers, so the closing has to be brought up first.
        s.switchTab();
        QVERIFY(s.waitFace("closingPanel", LoadPanel::Face::content));
        const auto tiles = metrics(s.top());
        QCOMPARE(tiles.size(), 3);
        QCOMPARE(tiles[0]->accessibleName(), "Esperado: " + s.money(1500));
        QCOMPARE(tiles[1]->accessibleName(), "Contado: " + s.money(1475));
        QCOMPARE(tiles[2]->label(), label);
        // A shortage keeps its minus sign: -25 is shown as such beside the label "Faltante".
        QCOMPARE(tiles[2]->value(), s.money(closing["difference"].get<double>()));
        QCOMPARE(int(tiles[2]->kind()), kind);
        QCOMPARE(tiles[2]->color(), color);
        auto *counted = s.top()->findChild<BrixalonTextField *>(QStringLiteral("countedCash"));
        // The field and its button appear and vanish together. They are found even when hidden, so
        // visibility is what is compared.
        QCOMPARE(counted->isVisible(), !field.isNull());
        QCOMPARE(s.top()->findChild<QPushButton *>(QStringLiteral("closeCollection"))->isVisible(), !field.isNull());
        // While open, the field starts with the expected 1500.00 and not with the 1475 the server
        // holds as counted.
        QCOMPARE(counted->text(), field.isNull() ? QString() : field);
        QCOMPARE(s.top()->findChild<SectionCard *>(QStringLiteral("closingCard"))->subtitleLabel()->text(),
                 field.isNull() ? QStringLiteral("Cierre cerrado y visible para administración.")
                                : QStringLiteral("Cuenta el efectivo y confirma el cierre."));
        const auto lines = s.cards("closingLine");
        auto *none = s.top()->findChild<QLabel *>(QStringLiteral("noClosingLines"));
        // Only the first row has a line to show; the others must explain the empty list, and the
        // checks of the line and the layout below are skipped for them.
        if (QTest::currentDataTag() != QByteArray("short")) {
            QVERIFY(lines.isEmpty());
            QCOMPARE(none->text(), QStringLiteral("Aún no hay efectivo registrado en este cierre."));
            return;
        }
        QVERIFY(!none);
        QCOMPARE(lines.size(), 1);
        QStringList texts;
        for (QLabel *text : lines[0]->findChildren<QLabel *>())
            texts << text->text();
        // The invoice number appears twice: once in place of the missing customer name and once as
        // itself, followed by the amount collected.
        QCOMPARE(texts, (QStringList{"FAC/2026/0009", "FAC/2026/0009", s.money(100)}));
        brixtest::grabToPng(s.top(), QStringLiteral("collections_closing_1440"));

        // The tiles stand in one row from 560 px of their own width.
        auto *grid = s.top()->findChild<BrixalonTileGrid *>(QStringLiteral("closingMetrics"));
        s.stack.resize(700, 1600); // tall enough for no scroll bar
        QVERIFY(brixtest::waitUntil([&] { return grid->width() < 700; }));
        // What the window needs besides the grid, such as margins. Adding it to the wanted width
        // makes the grid exactly 559 or 560 wide.
        const int chrome = 700 - grid->width();
        for (int width : {559, 560}) {
            s.stack.resize(width + chrome, 1600);
            QVERIFY(brixtest::waitUntil([&] { return grid->width() == width; }));
            brixtest::settle();
            // The first and the third tile at the same height mean that all three share one row.
            const bool oneRow = tiles[0]->y() == tiles[2]->y();
            QCOMPARE(oneRow, width >= 560);
            // Below the limit the tiles stand one under another; an arrangement of two and one
            // would fail here.
            if (!oneRow)
                QVERIFY(tiles[0]->y() < tiles[1]->y() && tiles[1]->y() < tiles[2]->y());
        }
        brixtest::grabToPng(s.top(), QStringLiteral("collections_closing_narrow"));
    }

    void afterClosingTheNewClosingShows()
    {
        World w;
        const Ledger l(w);
        w.signIn();
        // Registers the receipt through the session and not through the dialog, so there is an
        // open closing with 500 before the screen is shown.
        brixtest::await(w.h.provider->registerCashCollection(l.overdue, QString(), 500.0));
        Shown s(w);
        s.switchTab();
        QVERIFY(s.waitFace("closingPanel", LoadPanel::Face::content));
        // Both fields are searched at each use, so the checks after the reload read what the page
        // holds then, not an earlier pointer.
        const auto counted = [&] { return s.top()->findChild<BrixalonTextField *>(QStringLiteral("countedCash")); };
        const auto note = [&] { return s.top()->findChild<QPlainTextEdit *>(QStringLiteral("Notas de cierre")); };
        // A comma as decimal mark: 465,50 is sent as 465.5, which is 34.50 short of the 500
        // collected.
        counted()->setText(QStringLiteral("465,50"));
        note()->setPlainText(QStringLiteral("Faltan 34,50"));
        QTest::mouseClick(s.top()->findChild<QPushButton *>(QStringLiteral("closeCollection")), Qt::LeftButton);
        QVERIFY(s.waitDialog());
        QVERIFY(Shown::press(s.dialog(), QStringLiteral("Cerrar")));
        QVERIFY(s.snacks.waitForShown(QStringLiteral("Cierre registrado.")));
        QCOMPARE(j(s.lastArgs("mobile_close_collection")), j(Json::array({false, 465.5, "Faltan 34,50"})));

        // The stand-in opens no closing until the next receipt: the panel shows that empty one.
        QVERIFY(brixtest::waitUntil([&] { return s.calls("mobile_get_collection_closing") == 2; }));
        // The panel was already showing content before, so the count of loads is awaited first;
        // this wait alone could pass on the old closing.
        QVERIFY(s.waitFace("closingPanel", LoadPanel::Face::content));
        QCOMPARE(note()->toPlainText(), QString());
        // The prefill comes from the new closing, whose expected cash is 0, and replaces the
        // 465,50 that was typed.
        QCOMPARE(counted()->text(), QStringLiteral("0.00"));
        QCOMPARE(counted()->errorText(), QString());
        QCOMPARE(metrics(s.top())[0]->accessibleName(), "Esperado: " + s.money(0));
        QCOMPARE(s.top()->findChild<QLabel *>(QStringLiteral("noClosingLines"))->text(),
                 QStringLiteral("Aún no hay efectivo registrado en este cierre."));
    }

    // An empty or unreadable count is the server's counted cash, asked about like a typed one.
    void closingWithoutATypedCount_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("emptied") << QString();
        QTest::newRow("unreadable") << QStringLiteral("abc");
    }
    void closingWithoutATypedCount()
    {
        QFETCH(QString, typed);
        World w;
        w.signIn();
        answer(w, "mobile_get_collection_closing",
               Json{{"state", "draft"},
                    {"expected_cash", 500},
                    {"counted_cash", 480},
                    {"difference", -20},
                    {"lines", Json::array()}});
        // An empty object is enough for the closing to count as registered.
        answer(w, "mobile_close_collection", Json::object());
        Shown s(w);
        s.switchTab();
        QVERIFY(s.waitFace("closingPanel", LoadPanel::Face::content));
        auto *counted = s.top()->findChild<BrixalonTextField *>(QStringLiteral("countedCash"));
        // The prefill is the expected 500, so the 480 seen further on can only come from the
        // server's counted cash.
        QCOMPARE(counted->text(), QStringLiteral("500.00"));
        QVERIFY(brixtest::typeInto(counted->lineEdit(), typed));
        // Confirms that the prefilled amount is really gone, above all in the row that types
        // nothing.
        QCOMPARE(counted->text(), typed);
        brixtest::clickOn(s.top()->findChild<QPushButton *>(QStringLiteral("closeCollection")));
        QVERIFY(s.waitDialog());
        // The count falls back to the server's 480, and 480 - 500 gives the difference of -20.
        QCOMPARE(s.dialogMessage(), "Efectivo esperado: " + s.money(500) + "\nEfectivo contado: " + s.money(480)
                                        + "\nDiferencia: " + s.money(-20)
                                        + "\n\nDespués de cerrar no podrás registrar más efectivo en este cierre.");
        QCOMPARE(counted->errorText(), QString());
        QVERIFY(Shown::press(s.dialog(), QStringLiteral("Cerrar")));
        QVERIFY(s.snacks.waitForShown(QStringLiteral("Cierre registrado.")));
        // The count the user was asked about is the one sent, and an untouched note goes out as an
        // empty text.
        QCOMPARE(j(s.lastArgs("mobile_close_collection")), j(Json::array({false, 480.0, ""})));
    }

    void closingFlow()
    {
        World w;
        const Ledger l(w);
        w.signIn();
        brixtest::await(w.h.provider->registerCashCollection(l.overdue, QString(), 500.0));
        Shown s(w);
        s.switchTab();
        QVERIFY(s.waitFace("closingPanel", LoadPanel::Face::content));
        const auto counted = [&] { return s.top()->findChild<BrixalonTextField *>(QStringLiteral("countedCash")); };
        const auto note = [&] { return s.top()->findChild<QPlainTextEdit *>(QStringLiteral("Notas de cierre")); };
        // Prefilled with the 500 just received, which is the expected cash of this closing.
        QCOMPARE(counted()->text(), QStringLiteral("500.00"));

        // Leaving "Cierre" forgets what was typed; coming back loads it again.
        note()->setPlainText(QStringLiteral("Faltan 10"));
        // Away to the customers and back again.
        s.switchTab();
        s.switchTab();
        // One load from the first visit and one from the return.
        QVERIFY(brixtest::waitUntil([&] { return s.calls("mobile_get_collection_closing") == 2; }));
        QVERIFY(s.waitFace("closingPanel", LoadPanel::Face::content));
        QCOMPARE(note()->toPlainText(), QString());

        // Counts that cannot be sent are named under the field; nothing is asked or sent.
        const QList<std::pair<QString, QString>> refused{{"inf", "Ingresa un monto válido."},
                                                         {"-5", "El efectivo contado no puede ser negativo."}};
        for (const auto &[text, error] : refused) {
            counted()->setText(text);
            QTest::mouseClick(s.top()->findChild<QPushButton *>(QStringLiteral("closeCollection")), Qt::LeftButton);
            // Lets pending events run, so a dialog opened by mistake would be there when its
            // absence is checked.
            brixtest::settle();
            QCOMPARE(counted()->errorText(), error);
            QVERIFY(!s.dialog());
            QCOMPARE(counted()->text(), text);
        }

        // The confirmation computes the difference itself; "Cancelar" keeps everything.
        counted()->setText(QStringLiteral("490"));
        note()->setPlainText(QStringLiteral("  Faltan 10 \n"));
        // 490 - 500 gives -10. The server has not seen the 490 at this point.
        const QString question = "Efectivo esperado: " + s.money(500) + "\nEfectivo contado: " + s.money(490) + "\nDiferencia: "
                                 + s.money(-10) + "\n\nDespués de cerrar no podrás registrar más efectivo en este cierre.";
        QTest::mouseClick(s.top()->findChild<QPushButton *>(QStringLiteral("closeCollection")), Qt::LeftButton);
        QVERIFY(s.waitDialog());
        QCOMPARE(s.dialogMessage(), question);
        // A count that is accepted also clears the message left by the refused one.
        QCOMPARE(counted()->errorText(), QString());
        QVERIFY(Shown::press(s.dialog(), QStringLiteral("Cancelar")));
        QVERIFY(s.waitNoDialog());
        QCOMPARE(s.calls("mobile_close_collection"), size_t(0));
        QCOMPARE(counted()->text(), QStringLiteral("490"));

        // A refused closing keeps the fields as typed.
        w.srv.server.addFault(kCollection + "/mobile_close_collection",
                              standin::Fault::rpcError("odoo.exceptions.UserError", "Cierre en revisión."));
        QTest::mouseClick(s.top()->findChild<QPushButton *>(QStringLiteral("closeCollection")), Qt::LeftButton);
        QVERIFY(s.waitDialog());
        QVERIFY(Shown::press(s.dialog(), QStringLiteral("Cerrar")));
        // The confirmation may still be open at first, so the wait is for the message text and not
        // just for a dialog.
        QVERIFY(brixtest::waitUntil([&] { return s.dialog() && s.dialogMessage() == QStringLiteral("Cierre en revisión."); }));
        QVERIFY(Shown::press(s.dialog(), QStringLiteral("Aceptar")));
        QVERIFY(s.waitNoDialog());
        // The field is locked while the closing is being sent; its return shows that the refused
        // attempt is over.
        QVERIFY(brixtest::waitUntil([&] { return counted()->lineEdit()->isEnabled(); }));
        QCOMPARE(counted()->text(), QStringLiteral("490"));
        // The note in the field keeps its blanks and line break; only the copy that is sent is
        // trimmed.
        QCOMPARE(note()->toPlainText(), QStringLiteral("  Faltan 10 \n"));

        // Closed: the snack, then the closing as the server now keeps it.
        const Json closed = {{"state", "closed"}, {"expected_cash", 500}, {"counted_cash", 490}, {"difference", -10}};
        // Registered only now, so the earlier loads saw the open closing and the load after the
        // closing gets the closed one. This answer has no lines.
        w.srv.server.registerMethod(kCollection, "mobile_get_collection_closing",
                                    [closed](const standin::CallRequest &) -> Json { return closed; });
        QTest::mouseClick(s.top()->findChild<QPushButton *>(QStringLiteral("closeCollection")), Qt::LeftButton);
        QVERIFY(s.waitDialog());
        QVERIFY(Shown::press(s.dialog(), QStringLiteral("Cerrar")));
        QVERIFY(s.snacks.waitForShown(QStringLiteral("Cierre registrado.")));
        QCOMPARE(j(s.lastArgs("mobile_close_collection")), j(Json::array({false, 490.0, "Faltan 10"})));
        // Opening the tab, returning to it, and closing make three loads; the cancelled and the
        // refused closing added none.
        QVERIFY(brixtest::waitUntil([&] { return s.calls("mobile_get_collection_closing") == 3; }));
        QVERIFY(s.waitFace("closingPanel", LoadPanel::Face::content));
        // The form goes away with the closed state, so the same closing cannot be sent again from
        // here.
        QVERIFY(!counted()->isVisible());
        QCOMPARE(metrics(s.top())[2]->label(), QStringLiteral("Faltante"));
        QCOMPARE(s.top()->findChild<SectionCard *>(QStringLiteral("closingCard"))->subtitleLabel()->text(),
                 QStringLiteral("Cierre cerrado y visible para administración."));
    }
};

// Supplies main() and the QApplication that initTestCase() puts the theme on. The moc output is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstCollectionScreens)
#include "tst_collection_screens.moc"
