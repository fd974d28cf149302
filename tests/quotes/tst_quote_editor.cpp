// The server quotation editor against the stand-in: loading, the draft and its one update,
// line work, actions, the credit panel and both layouts, as a salesperson drives them.
#include "person_input.h"
#include "quotes_fixture.h"
#include "find_buttons.h"
#include "screenshot.h"
#include "snack_watch.h"

#include "services/device/native_share.h"
#include "state/app_states.h"
#include "ui/screens/catalog/products_list_screen.h"
#include "ui/screens/quotations/editor/quote_detail_screen.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_bottom_sheet.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_drop_down.h"
#include "ui/widgets/load_panel.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/qty_price_dialog.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <standin/catalog_module.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace quotestest;

namespace {

// Scrolls `widget` into view first, as a person scrolls to it, then clicks it.
void scrollToAndClick(QWidget *widget)
{
    // The climb stops at the nearest QScrollArea, so an outer one is not scrolled; a widget
    // outside any scroll area is clicked where it stands. The scroll has to come before settle(),
    // because the click needs the final position.
    for (QWidget *w = widget->parentWidget(); w; w = w->parentWidget())
        if (auto *scroll = qobject_cast<QScrollArea *>(w)) {
            scroll->ensureWidgetVisible(widget);
            break;
        }
    brixtest::settle();
    brixtest::clickOn(widget);
}

// The editor pushed on a page stack in its own window, over a signed-in session.
struct Editor {
    Editor(Shop &s, Session &session, qint64 orderId, const QString &name = {}, QSize size = {1440, 900}) : shop(s)
    {
        // states keeps a plain pointer, so the Session must outlive the Editor; declare it first
        // in a slot.
        states.session = &session.p();
        stack.resize(size);
        // The blank page underneath gives the editor something to close onto, for Esc and for the
        // destructor's closeToFirst.
        stack.setFirstPage(new QWidget);
        stack.show();
        // Focus and key tests need an active, exposed window, so this comes before the screen is
        // built.
        QApplication::setActiveWindow(&stack);
        QVERIFY(QTest::qWaitForWindowExposed(&stack));
        screen = new QuoteDetailScreen(states, orderId, name);
        stack.push(screen);
    }
    ~Editor()
    {
        // The page is closed while the session, states and stack are all still alive; settle()
        // comes next, before the members are destroyed.
        stack.closeToFirst();
        brixtest::settle();
    }

    LoadPanel *panel() const { return screen->findChild<LoadPanel *>(QStringLiteral("quotePanel")); }
    bool waitLoaded() const
    {
        // The content face alone is not enough: the title label must be there as well, so that
        // text() and buttons() have a header to read.
        return brixtest::waitUntil([&] { return panel()->face() == LoadPanel::Face::content && label("quoteTitle"); });
    }
    // The visible widget of that object name.
    template <typename W = QWidget> W *find(const QString &name) const
    {
        // isVisibleTo asks whether the widget would show if the screen did, so a page lying over
        // the editor does not hide its widgets from this search. Hidden duplicates of the same
        // name are skipped, and null means none is shown.
        for (W *w : screen->findChildren<W *>(name))
            if (w->isVisibleTo(screen))
                return w;
        return nullptr;
    }
    QLabel *label(const char *name) const { return find<QLabel>(QLatin1String(name)); }
    QString text(const char *name) const
    {
        // An absent label reads as empty text, so a wait can poll this while the page is being
        // rebuilt.
        QLabel *l = label(name);
        return l ? l->text() : QString();
    }

    // Clicks the visible push button showing `text`.
    bool press(const QString &text) const
    {
        // Disabled and hidden buttons are passed over and give false. A wait may therefore poll
        // press() itself: it clicks once, on the first try that finds the button ready, and stops
        // there.
        for (QPushButton *b : screen->findChildren<QPushButton *>())
            if (b->text() == text && b->isVisibleTo(screen) && b->isEnabled()) {
                QTest::mouseClick(b, Qt::LeftButton);
                return true;
            }
        return false;
    }
    QStringList buttons() const
    {
        QStringList out;
        // The header must be on screen, so wait for the load first. Only QPushButtons are listed,
        // in child order, so tool buttons such as refresh stay out; the edit bar is added as a
        // word of its own.
        QWidget *header = find(QStringLiteral("quoteHeader"));
        for (QPushButton *b : header->findChildren<QPushButton *>())
            if (b->isVisibleTo(screen))
                out << b->text();
        if (find(QStringLiteral("editBar")))
            out << QStringLiteral("editBar");
        return out;
    }
    // Dialogs open on the stack, not on the screen, so they are looked up there.
    BrixalonAlertDialog *dialog() { return BrixalonAlertDialog::openOn(&stack); }
    bool waitDialog()
    {
        return brixtest::waitUntil([&] { return dialog() != nullptr; });
    }
    // Needs an open dialog; call waitDialog() first.
    QString dialogMessage() { return dialog()->findChild<QLabel *>(QStringLiteral("dialogMessage"))->text(); }
    // Presses `label` in the open dialog and waits until it has closed.
    bool answer(const QString &label)
    {
        // false can mean no dialog, no such button, or a dialog that stayed open. The wait at the
        // end keeps the next step from meeting the old dialog.
        if (!waitDialog())
            return false;
        QPushButton *b = brixtest::buttonWithText(dialog(), label);
        if (!b)
            return false;
        QTest::mouseClick(b, Qt::LeftButton);
        return brixtest::waitUntil([&] { return dialog() == nullptr; });
    }
    QtyPriceDialog *sheet() const
    {
        // The search starts at the stack, because a quantity sheet can be opened from the product
        // list page too.
        for (QtyPriceDialog *d : stack.findChildren<QtyPriceDialog *>())
            if (d->isVisible())
                return d;
        return nullptr;
    }
    bool applySheet()
    {
        // The button may be disabled when the sheet appears, so both are waited for in one
        // condition; sheet() is looked up afresh each time because the sheet goes away on
        // applying.
        if (!brixtest::waitUntil([&] { return sheet() && sheet()->findChild<QPushButton *>("applyButton")->isEnabled(); }))
            return false;
        QTest::mouseClick(sheet()->findChild<QPushButton *>("applyButton"), Qt::LeftButton);
        return brixtest::waitUntil([&] { return sheet() == nullptr; });
    }
    // A keyboard-wedge reader types `code` and Enter, once no addition runs.
    void scan(const QString &code)
    {
        QVERIFY(brixtest::waitUntil([&] {
            // Outside edit mode there is no scan button and nothing to wait for; in edit mode a
            // disabled one means the page is busy.
            auto *scanButton = find<QPushButton>(QStringLiteral("quickScan"));
            return !scanButton || scanButton->isEnabled();
        }));
        QWidget *listener = panel()->findChild<QWidget *>(QStringLiteral("loadPanelContent"));
        // The keys go to the panel's content widget with the focus forced on it. This helper
        // therefore says nothing about where the focus was; scanAsReader is used where that
        // matters.
        listener->setFocus();
        QTest::keyClicks(listener, code);
        QTest::keyClick(listener, Qt::Key_Return);
    }
    int lineCount() const
    {
        int n = 0;
        // Tiles and table rows are both counted, so the number holds for either layout.
        for (QWidget *w : screen->findChildren<QWidget *>())
            if ((w->objectName() == QLatin1String("lineTile") || w->objectName() == QLatin1String("lineRow"))
                && w->isVisibleTo(screen))
                ++n;
        return n;
    }
    QStringList lineFigures() const
    {
        QStringList out;
        // Figures come in child order, one for each line shown, so comparing the whole list checks
        // the number of lines as well.
        for (QLabel *l : screen->findChildren<QLabel *>(QStringLiteral("lineQty")))
            if (l->isVisibleTo(screen))
                out << l->text();
        return out;
    }
    // Waits for a load after the last one, shown.
    bool waitReloaded(size_t readsBefore) const
    {
        // readsBefore has to be taken before the action that reloads. Waiting for the content face
        // alone could pass on the page as it was before the load.
        return brixtest::waitUntil(
            [&] { return shop.count("sale.order/read") > readsBefore && panel()->face() == LoadPanel::Face::content; });
    }
    bool chooseTerm(qint64 id)
    {
        auto *dd = find<BrixalonDropDown>(QStringLiteral("termChoice"));
        if (!dd)
            return false;
        for (int i = 0; i < dd->comboBox()->count(); ++i)
            if (dd->comboBox()->itemData(i).toLongLong() == id) {
                // setCurrentIndex does not emit activated, which Qt reserves for the user's
                // choice, so it is emitted by hand.
                dd->comboBox()->setCurrentIndex(i);
                dd->comboBox()->activated(i);
                return true;
            }
        return false;
    }

    // Replaces the text of a sheet field as a person does: a click into it, select all, type.
    void typeInto(const char *field, const QString &text)
    {
        auto *edit = sheet()->findChild<QLineEdit *>(QLatin1String(field));
        QVERIFY(edit);
        scrollToAndClick(edit);
        // Select all goes by the keyboard, so it must not be sent before the field has the focus.
        QVERIFY(brixtest::waitUntil([&] { return edit->hasFocus(); }));
        brixtest::pressKey(Qt::Key_A, Qt::ControlModifier);
        brixtest::typeAsPerson(text);
    }
    // The visible row (tile or table row) of the line whose quantity reads `qty`.
    QWidget *rowWithQty(double qty) const
    {
        // The first match wins, so the quantities in a test must differ from each other.
        const QString figure = SalesSessionProvider::formatNumber(qty);
        for (QWidget *w : screen->findChildren<QWidget *>()) {
            if ((w->objectName() != QLatin1String("lineTile") && w->objectName() != QLatin1String("lineRow"))
                || !w->isVisibleTo(screen))
                continue;
            // The figure stands either alone in lineQty or inside the longer text of lineFigures.
            // The space after it keeps a figure from matching a longer one that begins the same
            // way, as 4 would match 40.
            for (QLabel *l : w->findChildren<QLabel *>())
                if ((l->objectName() == QLatin1String("lineQty") && l->text() == figure)
                    || (l->objectName() == QLatin1String("lineFigures")
                        && l->text().startsWith(QStringLiteral("Cant.: ") + figure + QStringLiteral(" "))))
                    return w;
        }
        return nullptr;
    }
    // Whether `row` lies whole inside the viewport of the list that scrolls it.
    static bool inView(QWidget *row)
    {
        QWidget *w = row;
        while (w && !qobject_cast<QAbstractScrollArea *>(w))
            w = w->parentWidget();
        auto *area = qobject_cast<QAbstractScrollArea *>(w);
        if (!area || !row->isVisible())
            return false;
        // The row's rectangle is put into viewport coordinates, and contains() asks for all of it:
        // a row cut off at an edge is not in view.
        const QRect inViewport(row->mapTo(area->viewport(), QPoint(0, 0)), row->size());
        return area->viewport()->rect().contains(inViewport);
    }
    static QAbstractScrollArea *listOf(QWidget *row)
    {
        // QAbstractScrollArea covers plain scroll areas and item views alike, so this works for
        // both layouts. null means nothing above the widget scrolls.
        QWidget *w = row;
        while (w && !qobject_cast<QAbstractScrollArea *>(w))
            w = w->parentWidget();
        return qobject_cast<QAbstractScrollArea *>(w);
    }
    bool enterEditMode()
    {
        // The edit bar exists only while editing, so its arrival marks the end of the switch.
        return press("Editar") && brixtest::waitUntil([&] { return find(QStringLiteral("editBar")) != nullptr; });
    }

    Shop &shop;
    // Declared before stack, so it is still there when the stack and its pages are destroyed.
    AppStates states;
    PageStack stack;
    brixtest::SnackWatch snacks{&stack};
    QuoteDetailScreen *screen = nullptr;
};

} // namespace

// The test slots open the real screen over a Shop and work it with clicks and keys, then check
// what is shown and what the server logged or stored. Answers arrive asynchronously, so a step
// that depends on one waits for a condition and not for a fixed time. Faults with a delay hold a
// request open to look at the page meanwhile. An editor opens at 1440 by 900 unless a size is
// given; 700 wide gives the narrow layout.
class TstQuoteEditor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The theme is set on the application once, before any editor is built.
    void initTestCase() { installBrixalonEnterpriseTheme(*qApp); }

    void opensByIdAndByNameAfterNotFound()
    {
        Shop shop;
        const int order = shop.addOrder({{shop.cement, 4, 10}});
        Session session(shop);
        {
            // The braces end each editor before the next one opens, so the three windows do not
            // compete for the focus.
            Editor e(shop, session, order);
            QVERIFY(e.waitLoaded());
            QCOMPARE(e.text("quoteTitle"), QStringLiteral("S0000%1").arg(order));
            QCOMPARE(e.text("quoteCustomer"), QStringLiteral("Ferretería Sol"));
        }
        {
            // Id 0 with a name: orderId() must afterwards give the id found through the name.
            Editor e(shop, session, 0, QStringLiteral("S0000%1").arg(order));
            QVERIFY(e.waitLoaded());
            QCOMPARE(e.screen->orderId(), qint64(order));
        }
        {
            // Neither the id nor the name exists, so the panel turns to its failure face.
            Editor e(shop, session, 9999, QStringLiteral("S9999"));
            QVERIFY(brixtest::waitUntil([&] { return e.panel()->face() == LoadPanel::Face::failure; }));
            QCOMPARE(e.panel()->failureMessage(), QStringLiteral("Cotización no encontrada."));
        }
    }

    // Which buttons each state offers, viewing and editing, and the lot button of a saved line.
    void stateButtons_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QStringList>("expected");
        const QString pdf = "Descargar PDF", mail = "Enviar cotización", customer = "Cambiar cliente";
        // Changing the customer is offered for a draft only, and stays during the edit; mailing is
        // offered for draft and sent, but not while editing.
        QTest::newRow("draft") << "draft" << false << QStringList{pdf, mail, customer, "Editar", "Confirmar"};
        QTest::newRow("draft editing") << "draft" << true << QStringList{pdf, customer, "Descartar", "Guardar", "editBar"};
        QTest::newRow("sent") << "sent" << false << QStringList{pdf, mail, "Editar", "Confirmar"};
        QTest::newRow("sent editing") << "sent" << true << QStringList{pdf, "Descartar", "Guardar", "editBar"};
        QTest::newRow("sale") << "sale" << false << QStringList{pdf};
        QTest::newRow("cancel") << "cancel" << false << QStringList{pdf};
        // A state without a label of its own gets the PDF button only, and the chip shows the raw
        // word, here Estado: done.
        QTest::newRow("other state") << "done" << false << QStringList{pdf};
    }
    void stateButtons()
    {
        QFETCH(QString, state);
        QFETCH(bool, edit);
        QFETCH(QStringList, expected);
        Shop shop;
        const int order = shop.addOrder({{shop.cement, 4, 10}}, 0, state.toStdString());
        Session session(shop);
        // Both layouts must offer the same buttons in the same order, so one expected list serves
        // both sizes.
        for (QSize size : {QSize(1440, 900), QSize(700, 900)}) {
            Editor e(shop, session, order, {}, size);
            QVERIFY(e.waitLoaded());
            if (edit) {
                QVERIFY(e.enterEditMode());
            }
            QCOMPARE(e.buttons(), expected);
            const QString label = QStringLiteral("Estado: ")
                                  + (state == "draft"    ? "Borrador"
                                     : state == "sent"   ? "Enviada"
                                     : state == "sale"   ? "Confirmada"
                                     : state == "cancel" ? "Cancelada"
                                                         : state);
            QCOMPARE(e.text("stateChip"), label);
            // Line buttons exist only in edit mode; a null find is the proof for viewing.
            QCOMPARE(e.find<QToolButton>(QStringLiteral("editLine")) != nullptr, edit);
        }
    }

    // A saved line whose batch must be chosen: the lot button and the lot line in the error
    // colour on both layouts.
    void lotButtonOnBothLayouts()
    {
        Shop shop;
        const int order = shop.addOrder({{shop.cement, 4, 10}});
        const int line = shop.rec("sale.order", order)["order_line"][0].get<int>();
        // The line is tracked by lot, the seller has to choose the lot, and none is chosen yet.
        shop.srv.server.writeRecord("sale.order.line", line,
                                    Json{{"brix_product_tracking", "lot"},
                                         {"brix_sale_identity_policy", "seller_required"},
                                         {"brix_identity_status", "pending"}});
        Session session(shop);
        for (QSize size : {QSize(1440, 900), QSize(700, 900)}) {
            Editor e(shop, session, order, {}, size);
            QVERIFY(e.waitLoaded());
            QVERIFY2(e.find<QPushButton>(QStringLiteral("pickLot")), qPrintable(QString::number(size.width())));
            QCOMPARE(e.find<QPushButton>(QStringLiteral("pickLot"))->text(), QStringLiteral("Lote"));
            // The button lies whole inside its row, and the row says what is missing.
            QPushButton *lot = e.find<QPushButton>(QStringLiteral("pickLot"));
            // The button sits in a holder inside the row, hence two steps up. Mapping the button
            // into the row shows whether it is cut off.
            QWidget *row = lot->parentWidget()->parentWidget();
            QVERIFY(row->rect().contains(QRect(lot->mapTo(row, QPoint(0, 0)), lot->size())));
            QCOMPARE(e.text("lineIdentityMissing"), QStringLiteral("Lote: falta elegir (obligatorio)"));
            brixtest::settle();
            // 980 only picks the picture's name here: 700 is saved as narrow, 1440 as wide.
            brixtest::grabToPng(&e.stack, size.width() < 980 ? QStringLiteral("quote_editor_narrow_lot")
                                                             : QStringLiteral("quote_editor_wide_viewing"));
        }
    }

    // The draft's amount has no taxes: the wide pill names it a subtotal, and once the draft
    // differs the header's figures say they are the saved ones.
    void draftFiguresAreNamedForWhatTheyAre()
    {
        Shop shop;
        const int order = shop.addOrder({{shop.cement, 4, 10}});
        // The saved total 46 holds 6 of tax, while the draft adds up its lines to 40. Distinct
        // figures show which of the two a label carries.
        shop.srv.server.writeRecord("sale.order", order,
                                    Json{{"amount_untaxed", 40.0}, {"amount_tax", 6.0}, {"amount_total", 46.0}});
        shop.srv.server.writeRecord("product.product", shop.cement, Json{{"barcode", "7790001"}, {"qty_available", 50.0}});
        Session session(shop);
        Editor e(shop, session, order);
        QVERIFY(e.waitLoaded());
        const QString total = session.p().formatMoney(46);
        // Looked up anew on each call, since the pill may be another widget after a change of
        // mode.
        auto pill = [&] { return e.find(QStringLiteral("pillTotal"))->accessibleName(); };
        QCOMPARE(pill(), QStringLiteral("Total: ") + total);
        QCOMPARE(e.text("totalChip"), QStringLiteral("Total: ") + total);

        QVERIFY(e.enterEditMode());
        QVERIFY(brixtest::waitUntil(
            [&] { return pill() == QStringLiteral("Subtotal sin impuestos: ") + session.p().formatMoney(40); }));
        QCOMPARE(e.find(QStringLiteral("pillTotal"))->findChild<QLabel *>(QStringLiteral("pillLabel"))->text(),
                 QStringLiteral("Subtotal sin impuestos: "));
        // The draft still equals the saved quotation, so the header keeps its plain Total.
        QCOMPARE(e.text("totalChip"), QStringLiteral("Total: ") + total);

        e.scan(QStringLiteral("7790001"));
        // The scan adds one unit to the cement line, 5 × 10 = 50, without opening a sheet.
        QVERIFY(brixtest::waitUntil(
            [&] { return pill() == QStringLiteral("Subtotal sin impuestos: ") + session.p().formatMoney(50); }));
        // Now the draft differs: the chip still shows 46, but marked as saved.
        QCOMPARE(e.text("totalChip"), QStringLiteral("Total guardado: ") + total);
        QVERIFY2(e.text("quoteAmounts").startsWith(QStringLiteral("Cifras guardadas, sin los cambios en curso • Subtotal: ")),
                 qPrintable(e.text("quoteAmounts")));
        brixtest::grabToPng(&e.stack, QStringLiteral("quote_editor_wide_draft_figures"));
    }

    void saveWithoutChangesWritesNothing()
    {
        Shop shop;
        const int order = shop.addOrder({{shop.cement, 4, 10}});
        shop.srv.server.writeRecord("sale.order", order, Json{{"payment_term_id", shop.days30}});
        shop.srv.server.writeRecord("res.partner", shop.customer, Json{{"credit_limit", 1000.0}});
        Session session(shop);
        Editor e(shop, session, order);
        QVERIFY(e.waitLoaded());
        QVERIFY(e.enterEditMode());
        // Counted before the click, so that waitReloaded() sees the read the save triggers.
        const size_t reads = shop.count("sale.order/read");
        QVERIFY(e.press("Guardar"));
        QVERIFY(e.snacks.waitForShown(QStringLiteral("Cambios guardados.")));
        QVERIFY(e.waitReloaded(reads));
        // The save leaves edit mode: the viewing buttons are back, the edit bar and line buttons gone.
        QVERIFY(brixtest::waitUntil([&] { return e.buttons().contains(QStringLiteral("Editar")); }));
        QVERIFY(!e.find(QStringLiteral("editBar")));
        QVERIFY(!e.find<QToolButton>(QStringLiteral("editLine")));
        QCOMPARE(shop.count("sale.order/write"), size_t(0));
        QCOMPARE(shop.count("sale.order/mobile_set_payment_term"), size_t(0));
        // The kept term is checked once even though nothing is written or applied.
        QCOMPARE(shop.count("sale.order/mobile_validate_payment_term"), size_t(1));
    }

    // The term is refused after the lines were written: the editor goes on from the reloaded
    // lines, so a second save sends no line again.
    void refusedTermAfterWriteThenSaveAgain()
    {
        Shop shop;
        const int order = shop.addOrder({{shop.cement, 4, 10}, {shop.rebar, 2, 5}});
        // The refusal is permanent, so both saves end at the same point.
        shop.srv.server.registerMethod("sale.order", "mobile_set_payment_term", [](const standin::CallRequest &) -> Json {
            return Json::parse(R"({"enabled":true,"ok":false,"status":{"message":"Plazo con saldo vencido."}})");
        });
        // The answer lists one allowed term, which is the one chosen below. The handler refers to
        // shop, which lives as long as the server it is registered on.
        shop.srv.server.registerMethod("sale.order", "mobile_get_credit_info", [&shop](const standin::CallRequest &) -> Json {
            return Json{
                {"enabled", true},
                {"credit_status", "ok"},
                {"terms", Json::array({Json{{"id", shop.days30}, {"name", "30 días"}, {"days", 30}, {"allowed", true}}})}};
        });
        // Starting without a term makes 30 días a real change, so the save reaches the term call.
        shop.srv.server.writeRecord("sale.order", order, Json{{"payment_term_id", false}});
        shop.srv.server.writeRecord("res.partner", shop.customer, Json{{"credit_limit", 1000.0}});
        Session session(shop);
        Editor e(shop, session, order);
        QVERIFY(e.waitLoaded());
        QVERIFY(e.press("Editar"));
        QVERIFY(brixtest::waitUntil([&] { return e.find(QStringLiteral("termChoice")) != nullptr; }));
        QVERIFY(e.chooseTerm(shop.days30));
        // find() gives the first visible button, so one click removes one line.
        QTest::mouseClick(e.find<QToolButton>(QStringLiteral("removeLine")), Qt::LeftButton);
        QVERIFY(e.answer("Eliminar"));
        QVERIFY(brixtest::waitUntil([&] { return e.lineCount() == 1; }));
        brixtest::grabToPng(&e.stack, QStringLiteral("quote_editor_wide_editing"));
        QVERIFY(e.press("Guardar"));
        QVERIFY(e.waitDialog());
        QCOMPARE(e.dialogMessage(), QStringLiteral("Plazo con saldo vencido."));
        QVERIFY(e.answer("Aceptar"));
        QCOMPARE(shop.count("sale.order/write"), size_t(1));
        // The edit goes on after the refusal: the term list is there again together with the
        // reloaded lines.
        QVERIFY(brixtest::waitUntil(
            [&] { return e.panel()->face() == LoadPanel::Face::content && e.find(QStringLiteral("termChoice")); }));
        QCOMPARE(e.lineCount(), 1);
        // The reloaded order has no term; the choice shown comes from the draft, which kept it.
        QCOMPARE(e.find<BrixalonDropDown>(QStringLiteral("termChoice"))->currentValue().toLongLong(), qint64(shop.days30));
        QVERIFY(e.press("Guardar"));
        QVERIFY(e.waitDialog());
        QCOMPARE(e.dialogMessage(), QStringLiteral("Plazo con saldo vencido."));
        QVERIFY(e.answer("Aceptar"));
        // Still one write after the second save, but a second term call: only the refused part is
        // tried again.
        QCOMPARE(shop.count("sale.order/write"), size_t(1));
        QCOMPARE(shop.count("sale.order/mobile_set_payment_term"), size_t(2));
        // Two lines less the removed one, and the second save has changed nothing about that.
        QCOMPARE(shop.rec("sale.order", order)["order_line"].size(), size_t(1));
    }

    // One barcode scanned three times: one sheet, then the line grows by the quantity per scan.
    void repeatedScanMergesIntoTheLine()
    {
        Shop shop;
        const int order = shop.addOrder({});
        shop.srv.server.writeRecord("product.product", shop.cement, Json{{"barcode", "7790001"}, {"qty_available", 50.0}});
        Session session(shop);
        Editor e(shop, session, order);
        QVERIFY(e.waitLoaded());
        e.scan(QStringLiteral("7790001"));
        // Outside edit mode a scan changes nothing and only explains what to press.
        QVERIFY(e.snacks.waitForShown(QStringLiteral("Presiona \"Editar\" para agregar productos.")));
        QVERIFY(e.enterEditMode());
        e.scan(QStringLiteral("7790001"));
        // The first scan opens the sheet; applying it creates the line with quantity 1.
        QVERIFY(e.applySheet());
        QVERIFY(brixtest::waitUntil([&] { return e.lineCount() == 1; }));
        for (int i = 0; i < 2; ++i) {
            e.scan(QStringLiteral("7790001"));
            // Expected are 2, then 3. Waiting inside the loop makes each scan land on the line
            // left by the one before.
            QVERIFY(brixtest::waitUntil(
                [&, i] { return e.lineFigures() == QStringList{SalesSessionProvider::formatNumber(2 + i)}; }));
        }
        QVERIFY(!e.sheet());
        QCOMPARE(e.lineCount(), 1);
    }

    // After "Editar" the keys stay on the page: the reader's scan adds (its Return presses
    // nothing), Esc asks before the changed edit is left, Enter presses a focused "Guardar".
    void editModeKeepsTheKeyboardOnThePage()
    {
        Shop shop;
        const int order = shop.addOrder({});
        shop.srv.server.writeRecord("product.product", shop.cement, Json{{"barcode", "7790001"}, {"qty_available", 50.0}});
        Session session(shop);
        Editor e(shop, session, order);
        QVERIFY(e.waitLoaded());
        QPushButton *edit = nullptr;
        for (QPushButton *b : e.screen->findChildren<QPushButton *>())
            if (b->text() == QLatin1String("Editar") && b->isVisibleTo(e.screen))
                edit = b;
        QVERIFY(edit);
        scrollToAndClick(edit);
        QVERIFY(brixtest::waitUntil([&] { return e.find(QStringLiteral("editBar")) != nullptr; }));
        // The clicked button goes away with the mode change, so the focus must move somewhere; any
        // widget inside the panel will do.
        QVERIFY(brixtest::waitUntil([&] {
            QWidget *focused = QApplication::focusWidget();
            return focused && e.panel()->isAncestorOf(focused);
        }));

        // scanAsReader names no target, so the keys reach the page only if the focus is there.
        brixtest::scanAsReader(QStringLiteral("7790001"));
        QVERIFY(e.applySheet());
        QVERIFY(brixtest::waitUntil([&] { return e.lineCount() == 1; }));
        // The reader's closing Return must not have pressed a button that leaves the page.
        QCOMPARE(e.stack.topPage(), e.screen);

        brixtest::pressKey(Qt::Key_Escape);
        QVERIFY(e.waitDialog());
        // Declining keeps both the page and the unsaved line.
        QVERIFY(e.answer(QStringLiteral("Seguir editando")));
        QCOMPARE(e.stack.topPage(), e.screen);
        QCOMPARE(e.lineCount(), 1);

        QPushButton *save = e.find<QPushButton>(QStringLiteral("saveChanges"));
        QVERIFY(save);
        // Outside a dialog Qt by default presses a QPushButton with Space, not Return, so this key
        // needs the app's own handling.
        save->setFocus();
        brixtest::pressKey(Qt::Key_Return);
        QVERIFY(e.snacks.waitForShown(QStringLiteral("Cambios guardados.")));
        // Exactly one write: Return pressed the button once, and neither the scan nor Esc had
        // saved anything.
        QCOMPARE(shop.count("sale.order/write"), size_t(1));
    }

    // After a scan's sheet, a sheet opened from the product list and a save, the focus is on
    // the control that started it or the next meaningful one, never on the page alone or "Atrás".
    void focusAfterASheetAndASave()
    {
        Shop shop;
        const int order = shop.addOrder({{shop.cement, 4, 10}});
        shop.srv.server.writeRecord("product.product", shop.cement, Json{{"qty_available", 50.0}});
        shop.srv.server.writeRecord("product.product", shop.rebar, Json{{"barcode", "7790002"}, {"qty_available", 50.0}});
        Session session(shop);
        Editor e(shop, session, order);
        QVERIFY(e.waitLoaded());
        QVERIFY(e.enterEditMode());
        // The content widget doubles as the reader: it takes the keys of a scan and is where the
        // focus goes when editing starts.
        QWidget *reader = e.panel()->findChild<QWidget *>(QStringLiteral("loadPanelContent"));
        QVERIFY(brixtest::waitUntil([&] { return QApplication::focusWidget() == reader; }));

        // A scan: the sheet closes onto the page's reader.
        brixtest::scanAsReader(QStringLiteral("7790002"));
        QVERIFY(e.applySheet());
        QVERIFY(brixtest::waitUntil([&] { return e.lineCount() == 2; }));
        QVERIFY(brixtest::waitUntil([&] { return QApplication::focusWidget() == reader; }));

        // "Agregar rápido" pressed with the keyboard in the product list: back on that button
        // once its sheet closed.
        brixtest::clickOn(e.find<QPushButton>(QStringLiteral("productList")));
        ProductsListScreen *list = nullptr;
        // The assignment inside the condition is intended: it keeps the page found by the last try
        // for use below.
        QVERIFY(brixtest::waitUntil([&] { return (list = qobject_cast<ProductsListScreen *>(e.stack.topPage())) != nullptr; }));
        QToolButton *quickAdd = nullptr;
        QVERIFY(brixtest::waitUntil([&] {
            // The rows may not be there at once, so the search repeats; the accessible name picks
            // the Cemento row.
            for (QWidget *row : list->findChildren<QWidget *>(QStringLiteral("productRow")))
                if (row->isVisibleTo(list) && row->accessibleName() == QStringLiteral("Cemento"))
                    quickAdd = row->findChild<QToolButton *>(QStringLiteral("quickAdd"));
            return quickAdd != nullptr;
        }));
        // Focus by Tab and a press by Space follow the keyboard path, where the next round uses
        // the mouse.
        quickAdd->setFocus(Qt::TabFocusReason);
        brixtest::pressKey(Qt::Key_Space);
        QVERIFY(e.applySheet());
        // The renamed button shows that the addition is finished; only then is the focus worth
        // checking.
        QVERIFY(brixtest::waitUntil([&] { return quickAdd->accessibleName() == QStringLiteral("Agregar otra vez"); }));
        QVERIFY(brixtest::waitUntil([&] { return QApplication::focusWidget() == quickAdd; }));
        // Clicked while the search has the focus: the same, not the row's scroll area or the page's reader.
        QVERIFY(brixtest::clickInto(list->findChild<QLineEdit *>()));
        // A click in the search field moved the focus away first, so passing now requires the
        // button to take it back.
        brixtest::clickOn(quickAdd);
        QVERIFY(e.applySheet());
        QVERIFY(brixtest::waitUntil([&] { return QApplication::focusWidget() == quickAdd; }));
        // Leaving the list asks nothing although the draft has changes, and the focus returns to
        // the button that opened it.
        brixtest::pressKey(Qt::Key_Escape);
        QVERIFY(brixtest::waitUntil([&] { return e.stack.topPage() == e.screen; }));
        QVERIFY(brixtest::waitUntil([&] { return QApplication::focusWidget() == e.find(QStringLiteral("productList")); }));

        // Enter on "Guardar": the saved quotation's "Editar" has the focus.
        QPushButton *save = e.find<QPushButton>(QStringLiteral("saveChanges"));
        save->setFocus();
        brixtest::pressKey(Qt::Key_Return);
        QVERIFY(e.snacks.waitForShown(QStringLiteral("Cambios guardados.")));
        // Guardar disappears with the edit, so the focus has to go to a button that exists in the
        // new mode.
        QVERIFY(brixtest::waitUntil([&] {
            QWidget *focused = QApplication::focusWidget();
            return focused && focused->objectName() == QLatin1String("editQuote") && focused->isVisible();
        }));
        // One write carries the scanned line and both quick additions.
        QCOMPARE(shop.count("sale.order/write"), size_t(1));
    }

    // A stocked product without stock: refused when the policy forbids it, asked once per edit when it allows it.
    void noStockAsksOncePerEdit_data()
    {
        QTest::addColumn<bool>("allow");
        QTest::newRow("selling without stock forbidden") << false;
        QTest::newRow("allowed after consent") << true;
    }
    void noStockAsksOncePerEdit()
    {
        QFETCH(bool, allow);
        Shop shop;
        const int order = shop.addOrder({});
        shop.srv.server.writeRecord("product.product", shop.cement,
                                    Json{{"barcode", "7790001"}, {"qty_available", 0.0}, {"type", "product"}});
        // Set before the Session is made: the check right after it shows that the policy is known
        // from the sign-in on.
        shop.srv.server.registerMethod("res.company", "mobile_get_sales_mobile_policies",
                                       [allow](const standin::CallRequest &) -> Json {
                                           return Json{{"allow_sell_without_stock", allow}};
                                       });
        Session session(shop);
        QCOMPARE(session.p().allowSellWithoutStock(), allow);
        Editor e(shop, session, order);
        QVERIFY(e.waitLoaded());
        QVERIFY(e.enterEditMode());
        e.scan(QStringLiteral("7790001"));
        QVERIFY(e.waitDialog());
        QVERIFY(e.dialogMessage().startsWith(QStringLiteral("El producto \"Cemento\" no cuenta con existencias (Exist: 0.00)")));
        // A forbidden sale leaves no trace: the second scan brings the same dialog, and no line
        // appears.
        if (!allow) {
            QVERIFY(e.answer("Aceptar"));
            e.scan(QStringLiteral("7790001"));
            QVERIFY(e.waitDialog());
            QVERIFY(e.answer("Aceptar"));
            QCOMPARE(e.lineCount(), 0);
            return;
        }
        // Agreeing leads on to the sheet; the line is added only once that is applied.
        QVERIFY(e.answer("Agregar"));
        QVERIFY(e.applySheet());
        QVERIFY(brixtest::waitUntil([&] { return e.lineCount() == 1; }));
        // The consent given for the first scan covers this one, so the quantity rises with no
        // question.
        e.scan(QStringLiteral("7790001"));
        QVERIFY(brixtest::waitUntil([&] { return e.lineFigures() == QStringList{SalesSessionProvider::formatNumber(2)}; }));
        QVERIFY(!e.dialog());
        // A new edit asks again.
        QVERIFY(e.press("Descartar"));
        // press() is polled, because the button comes back only after the discard.
        QVERIFY(brixtest::waitUntil([&] { return e.press("Editar"); }));
        QVERIFY(brixtest::waitUntil([&] { return e.find(QStringLiteral("editBar")) != nullptr; }));
        e.scan(QStringLiteral("7790001"));
        QVERIFY(e.waitDialog());
        QVERIFY(e.answer("Cancelar"));
        QCOMPARE(e.lineCount(), 0);
    }

    // A second "Confirmar" while the first runs its credit check starts nothing.
    void doubleConfirmMakesOneConfirmation()
    {
        Shop shop;
        const int order = shop.addOrder({{shop.cement, 4, 10}});
        // The delay keeps the first confirmation in its check long enough for the second click to
        // fall into it.
        shop.srv.server.addFault("sale.order/mobile_validate_payment_term", standin::Fault::delay(400));
        Session session(shop);
        Editor e(shop, session, order);
        QVERIFY(e.waitLoaded());
        QVERIFY(e.press("Confirmar"));
        QVERIFY(e.answer("Confirmar"));
        e.press("Confirmar"); // the button may already be disabled
        // Either the click did nothing or it opened a second question; both are accepted, as long
        // as only one confirmation reaches the server.
        if (e.dialog())
            QVERIFY(e.answer("Confirmar"));
        QVERIFY(e.snacks.waitForShown(QStringLiteral("Cotización confirmada.")));
        QVERIFY(brixtest::waitUntil([&] { return e.text("stateChip") == QStringLiteral("Estado: Confirmada"); }));
        QCOMPARE(shop.count("sale.order/action_confirm"), size_t(1));
    }

    void refusedConfirmationIsShown()
    {
        Shop shop;
        const int order = shop.addOrder({{shop.cement, 4, 10}});
        shop.srv.server.addFault("sale.order/action_confirm",
                                 standin::Fault::rpcError("odoo.exceptions.UserError", "Falta la firma del cliente."));
        Session session(shop);
        Editor e(shop, session, order);
        QVERIFY(e.waitLoaded());
        QVERIFY(e.press("Confirmar"));
        QVERIFY(e.answer("Confirmar"));
        QVERIFY(e.waitDialog());
        QCOMPARE(e.dialogMessage(), QStringLiteral("Falta la firma del cliente."));
        QVERIFY(e.answer("Aceptar"));
        // The server's refusal leaves the quotation a draft, and the button comes back for another
        // try.
        QCOMPARE(e.text("stateChip"), QStringLiteral("Estado: Borrador"));
        QVERIFY(brixtest::waitUntil([&] { return e.find<QPushButton>(QStringLiteral("confirmQuote"))->isEnabled(); }));
    }

    // The credit panel asks again only when the order, the term or the amount changes; a slow
    // answer stays until the newest one arrives.
    void creditRequestsFollowTheDraftOnly()
    {
        Shop shop;
        const int order = shop.addOrder({{shop.cement, 4, 10}});
        shop.srv.server.writeRecord("res.partner", shop.customer, Json{{"credit_limit", 1000.0}});
        Session session(shop);
        // The sign-in's own offline download ends first: its notification would ask again.
        QVERIFY(
            brixtest::waitUntil([&] { return session.p().lastMasterAutoSyncAttemptAt() && !session.p().syncingMasterData(); }));
        // The counts below are exact, so calls made before the editor opened must not be in the
        // log.
        shop.srv.server.clearLog();
        Editor e(shop, session, order);
        QVERIFY(e.waitLoaded());
        QVERIFY(brixtest::waitUntil([&] { return e.find(QStringLiteral("creditPanel")) != nullptr; }));
        const size_t first = shop.count("sale.order/mobile_get_credit_info");
        // One request for opening; the later counts build on it: 2 after the burst, 3 after
        // Editar, 4 after the new term.
        QCOMPARE(first, size_t(1));
        // A burst of session notifications asks once more.
        for (int i = 0; i < 5; ++i)
            Q_EMIT session.p().changed();
        // The wait ends at two, then settle() gives a surplus request a chance to show before the
        // exact compare. The same pattern follows twice below.
        QVERIFY(brixtest::waitUntil([&] { return shop.count("sale.order/mobile_get_credit_info") >= 2; }));
        brixtest::settle();
        QCOMPARE(shop.count("sale.order/mobile_get_credit_info"), size_t(2));
        QVERIFY(e.press("Editar"));
        QVERIFY(brixtest::waitUntil([&] { return e.find(QStringLiteral("termChoice")) != nullptr; }));
        // Editing asks for the draft's own amount (without taxes) once.
        QVERIFY(brixtest::waitUntil([&] { return shop.count("sale.order/mobile_get_credit_info") >= 3; }));
        brixtest::settle();
        QCOMPARE(shop.count("sale.order/mobile_get_credit_info"), size_t(3));
        // The delay opens a gap between question and answer, in which the old panel must still be
        // there.
        shop.srv.server.addFault("sale.order/mobile_get_credit_info", standin::Fault::delay(300));
        QVERIFY(e.chooseTerm(shop.days30));
        // The last answer stays on screen while the new one is on its way.
        QVERIFY(e.find(QStringLiteral("creditPanel")));
        QVERIFY(brixtest::waitUntil([&] { return shop.count("sale.order/mobile_get_credit_info") == 4; }));
        brixtest::settle();
        QCOMPARE(shop.count("sale.order/mobile_get_credit_info"), size_t(4));
    }

    // A failed credit call leaves the plain term line; the next refresh asks again.
    void creditAskedAgainAfterAFailure()
    {
        Shop shop;
        const int order = shop.addOrder({{shop.cement, 4, 10}});
        shop.srv.server.writeRecord("sale.order", order, Json{{"payment_term_id", shop.days30}});
        shop.srv.server.writeRecord("res.partner", shop.customer, Json{{"credit_limit", 1000.0}});
        // Without always() the fault strikes once: the first credit call fails and the one after
        // the PDF gets through.
        shop.srv.server.addFault("sale.order/mobile_get_credit_info", standin::Fault::rpcError("builtins.KeyError", "credit"));
        Session session(shop);
        // A stub takes the place of the real viewer. It is set for the whole program and outlives
        // the slot, so it is reset as soon as the PDF was handled.
        NativeShare::setFileOpener([](const QString &) { return true; });
        Editor e(shop, session, order);
        QVERIFY(e.waitLoaded());
        // Only the quotation's own term is known without the credit answer.
        QVERIFY(brixtest::waitUntil([&] { return e.text("termLine") == QStringLiteral("Plazo: 30 días"); }));
        // Any action's end refreshes the card (here the PDF): the panel comes back.
        QVERIFY(e.press("Descargar PDF"));
        QVERIFY(e.snacks.waitForShown(QStringLiteral("PDF generado y abierto.")));
        NativeShare::setFileOpener({});
        QVERIFY(brixtest::waitUntil([&] { return e.find(QStringLiteral("creditPanel")) != nullptr; }));
        QCOMPARE(e.text("creditLabel"), QStringLiteral("Crédito disponible"));
        QVERIFY(e.enterEditMode());
        // The list of terms comes from the credit answer, so its presence shows the second call
        // succeeded.
        QVERIFY(brixtest::waitUntil([&] { return e.find(QStringLiteral("termChoice")) != nullptr; }));
    }

    // The panel's label, colours and amounts line by credit status.
    void creditPanelLooks_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("foreground");
        QTest::addColumn<QString>("amountsEnd");
        // amountsEnd is compared only when days is not 0; the rows with 0 days expect the overdue
        // amount at the end instead.
        QTest::newRow("blocked, 45 days") << "blocked" << 45 << "Bloqueado por mora"
                                          << "#ffebee"
                                          << "#b71c1c"
                                          << " • 45 día(s)";
        QTest::newRow("cash") << "cash" << 0 << "Solo contado"
                              << "#fff3e0"
                              << "#e65100"
                              << "";
        QTest::newRow("pending") << "pending" << 0 << "Pendiente de confirmación"
                                 << "#fff8e1"
                                 << "#ff6f00"
                                 << "";
        QTest::newRow("credit") << "credit" << 0 << "Crédito disponible"
                                << "#e8f5e9"
                                << "#1b5e20"
                                << "";
    }
    void creditPanelLooks()
    {
        QFETCH(QString, status);
        QFETCH(int, days);
        QFETCH(QString, label);
        QFETCH(QString, background);
        QFETCH(QString, foreground);
        QFETCH(QString, amountsEnd);
        Shop shop;
        const int order = shop.addOrder({{shop.cement, 4, 10}});
        shop.srv.server.writeRecord("res.partner", shop.customer,
                                    Json{{"credit_limit", 1000.0},
                                         {"credit_status", status.toStdString()},
                                         {"brix_overdue_amount", 12.0},
                                         {"brix_max_overdue_days", days}});
        Session session(shop);
        Editor e(shop, session, order);
        QVERIFY(e.waitLoaded());
        QVERIFY(brixtest::waitUntil([&] { return e.text("creditLabel") == label; }));
        QVERIFY(e.find(QStringLiteral("creditPanel"))->styleSheet().contains(background));
        // mid(1) drops the # sign, so b71c1c is found whatever stands before it in the style.
        QVERIFY(e.label("creditLabel")->styleSheet().contains(foreground.mid(1)));
        QVERIFY2(e.text("creditAmounts").startsWith(QStringLiteral("Disponible: ")), qPrintable(e.text("creditAmounts")));
        const QString mora = QStringLiteral("Mora: ") + session.p().formatMoney(12);
        // With overdue days the line ends in their number, without them in the 12 of overdue debt.
        QVERIFY2(e.text("creditAmounts").endsWith(days ? amountsEnd : mora), qPrintable(e.text("creditAmounts")));
        QCOMPARE(e.text("termLine").startsWith(QStringLiteral("Plazo: ")), true);
    }

    // An open "Plazo de pago" or "Lista de precios" list stays open while a new credit answer
    // changes the panel.
    void openDropDownStaysOpenWhenTheCreditAnswerArrives_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("payment term") << "termChoice";
        QTest::newRow("price list") << "pricelistChoice";
    }
    void openDropDownStaysOpenWhenTheCreditAnswerArrives()
    {
        QFETCH(QString, name);
        brixtest::SessionServerOptions options = fullServer();
        // The second row needs a choice of price lists, so the customer is allowed two.
        options.partnerPricelistM2m = true;
        Shop shop(options);
        shop.srv.server.writeRecord(
            "res.partner", shop.customer,
            Json{{"credit_limit", 1000.0}, {"x_allowed_partner_pricelist_ids", Json::array({shop.pricelist, shop.otherList})}});
        const int order = shop.addOrder({{shop.cement, 4, 10}});
        Session session(shop);
        Editor e(shop, session, order);
        QVERIFY(e.waitLoaded());
        QVERIFY(e.enterEditMode());
        // The term list arrives with the first credit answer. Opening a list before that would
        // test the wrong update.
        QVERIFY(brixtest::waitUntil([&] { return e.find<BrixalonDropDown>(name) && e.find(QStringLiteral("termChoice")); }));
        // QPointer turns null when the widget is deleted, so a rebuilt drop-down is noticed even
        // if a new one looks the same.
        QPointer<BrixalonDropDown> dropDown = e.find<BrixalonDropDown>(name);
        dropDown->comboBox()->showPopup();
        QVERIFY(brixtest::waitUntil([&] { return dropDown->comboBox()->view()->isVisible(); }));
        // The customer's overdue amount changes on the server; a session notification asks again.
        shop.srv.server.writeRecord("res.partner", shop.customer, Json{{"brix_overdue_amount", 25.0}});
        Q_EMIT session.p().changed();
        // 25 in the amounts line proves the new answer has been drawn; only then does an open list
        // mean anything.
        QVERIFY(brixtest::waitUntil([&] { return e.text("creditAmounts").contains(session.p().formatMoney(25)); }));
        QVERIFY(dropDown);
        QVERIFY(dropDown->comboBox()->view()->isVisible());
        // The popup is a window of its own; close it before the editor goes.
        dropDown->comboBox()->hidePopup();
    }

    void pdfIsSavedAndOpened_data()
    {
        QTest::addColumn<bool>("viewer");
        QTest::newRow("opened") << true;
        QTest::newRow("no viewer") << false;
    }
    // The PDF is written, then opened; without a viewer the message says where it was saved.
    void pdfIsSavedAndOpened()
    {
        QFETCH(bool, viewer);
        Shop shop;
        const int order = shop.addOrder({{shop.cement, 4, 10}});
        Session session(shop);
        QString opened;
        // The returned value plays the system's answer: false means no program opened the file.
        // The path is kept either way.
        NativeShare::setFileOpener([&opened, viewer](const QString &path) {
            opened = path;
            return viewer;
        });
        Editor e(shop, session, order);
        QVERIFY(e.waitLoaded());
        QVERIFY(e.press("Descargar PDF"));
        if (viewer) {
            QVERIFY(e.snacks.waitForShown(QStringLiteral("PDF generado y abierto.")));
        } else {
            QVERIFY(e.waitDialog());
            // The path in the message must be the one handed to the opener, in the platform's
            // notation.
            QCOMPARE(e.dialogMessage(), QStringLiteral("El PDF se guardó en %1, pero no se pudo abrir: no hay un programa que lo "
                                                       "muestre.")
                                            .arg(QDir::toNativeSeparators(opened)));
            QVERIFY(e.answer(QStringLiteral("Aceptar")));
        }
        // The stub refers to the local variable opened, so it must be gone before the slot
        // returns.
        NativeShare::setFileOpener({});
        // The file is named after the order: for order 12 the path ends in Cotizacion_S000012.pdf.
        QVERIFY(opened.endsWith(QStringLiteral("Cotizacion_S0000%1.pdf").arg(order)));
        QFile file(opened);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Reading the start of the file shows a real PDF was written, not just a name.
        QVERIFY(file.readAll().startsWith("%PDF"));
    }

    void resizeKeepsTheDraftAndAForeignConfirmationEndsIt()
    {
        Shop shop;
        const int order = shop.addOrder({{shop.cement, 4, 10}, {shop.rebar, 2, 5}});
        Session session(shop);
        Editor e(shop, session, order);
        QVERIFY(e.waitLoaded());
        QVERIFY(e.enterEditMode());
        QTest::mouseClick(e.find<QToolButton>(QStringLiteral("removeLine")), Qt::LeftButton);
        QVERIFY(e.answer("Eliminar"));
        QVERIFY(brixtest::waitUntil([&] { return e.lineCount() == 1; }));
        // Crossing into the narrow layout shows the other view; the removed line must stay removed
        // and the edit must go on.
        e.stack.resize(700, 900);
        QVERIFY(brixtest::waitUntil([&] { return e.find(QStringLiteral("quoteNarrow")) && e.lineCount() == 1; }));
        QVERIFY(e.find(QStringLiteral("editBar")));
        e.stack.resize(1200, 900);
        QVERIFY(brixtest::waitUntil([&] { return e.find(QStringLiteral("quoteWide")) && e.lineCount() == 1; }));

        // Stored directly on the server, as if another person had confirmed it.
        shop.srv.server.writeRecord("sale.order", order, Json{{"state", "sale"}});
        QTest::mouseClick(e.find<QToolButton>(QStringLiteral("refreshQuote")), Qt::LeftButton);
        QVERIFY(e.snacks.waitForShown(QStringLiteral("La cotización ya no es editable; se descartó la edición.")));
        // Two lines again: the removal lived only in the draft, which is dropped.
        QVERIFY(brixtest::waitUntil([&] { return e.lineCount() == 2 && !e.find(QStringLiteral("editBar")); }));
        QCOMPARE(e.buttons(), QStringList{"Descargar PDF"});
        QCOMPARE(shop.count("sale.order/write"), size_t(0));
    }

    // A tier line edited while no tier comes back opens in price mode: the typed price is the
    // one the server gets, and the line leaves its tier.
    void typedPriceOnTierLineIsWritten_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("failed tier call") << true;
        QTest::newRow("no tier answered") << false;
    }
    void typedPriceOnTierLineIsWritten()
    {
        QFETCH(bool, fails);
        Shop shop;
        const int order = shop.addOrder({{shop.cement, 4, 10}});
        const int line = shop.rec("sale.order", order)["order_line"][0].get<int>();
        const int tier = shop.srv.server.createRecord("product.pricelist.item", Json{{"pricelist_id", shop.pricelist},
                                                                                     {"product_id", shop.cement},
                                                                                     {"min_quantity", 0.0},
                                                                                     {"fixed_price", 9.5},
                                                                                     {"tier_name", "Base"}});
        // The tier is stored on the line before the editor loads it, so the edit starts from a
        // tier line.
        shop.srv.server.writeRecord("sale.order.line", line, Json{{"price_tier_id", tier}});
        // A failed call and an empty answer have to lead to the same place, a sheet with an
        // editable price.
        if (fails)
            shop.srv.server.addFault("sale.order.line/tier_price_get_options",
                                     standin::Fault::rpcError("odoo.exceptions.UserError", "Sin niveles.").always());
        else
            shop.srv.server.registerMethod("sale.order.line", "tier_price_get_options",
                                           [](const standin::CallRequest &) -> Json { return Json::array(); });
        Session session(shop);
        Editor e(shop, session, order);
        QVERIFY(e.waitLoaded());
        QVERIFY(e.enterEditMode());
        brixtest::clickOn(e.find<QToolButton>(QStringLiteral("editLine")));
        QVERIFY(brixtest::waitUntil([&] { return e.sheet() != nullptr; }));
        QVERIFY(!e.sheet()->findChild<QLineEdit *>(QStringLiteral("priceEdit"))->isReadOnly());
        // The comma is the decimal sign as typed; the server must get 12.5.
        e.typeInto("priceEdit", QStringLiteral("12,5"));
        QVERIFY(e.applySheet());
        QVERIFY(e.snacks.waitForShown(QStringLiteral("Línea actualizada (pendiente de guardar).")));
        QVERIFY(e.press("Guardar"));
        QVERIFY(e.snacks.waitForShown(QStringLiteral("Cambios guardados.")));
        const Json written = shop.rec("sale.order.line", line);
        QCOMPARE(written["price_unit"].get<double>(), 12.5);
        // The line leaves its tier: the write clears it.
        QVERIFY(!written["price_tier_id"].is_number());
        QVERIFY(J(shop.lastParams("sale.order/write")).contains(QStringLiteral("\"price_tier_id\":false")));
    }

    // No line change is lost to a save: while it runs the lines' "Editar", "Eliminar" and "Ver
    // producto", the edit bar and the reader wait; a line edit being prepared holds "Guardar".
    void noLineChangeIsLostToASave()
    {
        Shop shop;
        const int order = shop.addOrder({{shop.cement, 4, 10}, {shop.rebar, 2, 5}});
        shop.srv.server.writeRecord("product.product", shop.cement, Json{{"barcode", "7790001"}, {"qty_available", 50.0}});
        Session session(shop);
        Editor e(shop, session, order, {}, QSize(700, 900));
        QVERIFY(e.waitLoaded());
        QVERIFY(e.enterEditMode());
        brixtest::clickOn(e.find<QToolButton>(QStringLiteral("removeLine")));
        QVERIFY(e.answer("Eliminar"));
        QVERIFY(brixtest::waitUntil([&] { return e.lineCount() == 1; }));

        // 800 ms gives the checks below a save that is still running.
        shop.srv.server.addFault("sale.order/write", standin::Fault::delay(800));
        QVERIFY(e.press("Guardar"));
        // The disabled button is the sign that the save has begun; the states of the others are
        // read only after that.
        QVERIFY(brixtest::waitUntil([&] { return !e.find<QPushButton>(QStringLiteral("saveChanges"))->isEnabled(); }));
        for (const char *name : {"editLine", "removeLine", "showProduct"})
            QVERIFY2(!e.find<QToolButton>(QLatin1String(name))->isEnabled(), name);
        QVERIFY(!e.find<QPushButton>(QStringLiteral("quickScan"))->isEnabled());
        QVERIFY(!e.find<QPushButton>(QStringLiteral("productList"))->isEnabled());
        // Both inputs are tried for real during the save, since a disabled look alone does not
        // prove they do nothing.
        brixtest::clickOn(e.find<QToolButton>(QStringLiteral("editLine")));
        brixtest::scanAsReader(QStringLiteral("7790001"));
        QVERIFY(e.snacks.waitForShown(QStringLiteral("Cambios guardados.")));
        QVERIFY(!e.sheet());
        // The server holds the one line left after the removal; the scanned cement did not slip
        // in.
        QCOMPARE(shop.rec("sale.order", order)["order_line"].size(), size_t(1));

        // A line edit waits for its tiers; meanwhile "Guardar" cannot start a save without it.
        QVERIFY(brixtest::waitUntil([&] { return e.press("Editar"); }));
        QVERIFY(brixtest::waitUntil([&] { return e.find<QToolButton>(QStringLiteral("editLine")) != nullptr; }));
        // The fault is added between entering the edit and the click, so that the click's tier
        // question meets it.
        shop.srv.server.addFault("sale.order.line/tier_price_get_options", standin::Fault::delay(600));
        brixtest::clickOn(e.find<QToolButton>(QStringLiteral("editLine")));
        QVERIFY(brixtest::waitUntil([&] { return !e.find<QPushButton>(QStringLiteral("saveChanges"))->isEnabled(); }));
        // press() refuses a disabled button, so false is the expected result.
        QVERIFY(!e.press("Guardar"));
        QVERIFY(brixtest::waitUntil([&] { return e.sheet() != nullptr; }));
        e.typeInto("qtyField", QStringLiteral("7"));
        QVERIFY(e.applySheet());
        QVERIFY(e.snacks.waitForShown(QStringLiteral("Línea actualizada (pendiente de guardar).")));
        // Guardar is enabled again only after the line edit ends, hence the polling.
        QVERIFY(brixtest::waitUntil([&] { return e.press("Guardar"); }));
        QVERIFY(e.snacks.waitForShown(QStringLiteral("Cambios guardados.")));
        const int line = shop.rec("sale.order", order)["order_line"][0].get<int>();
        QCOMPARE(shop.rec("sale.order.line", line)["product_uom_qty"].get<double>(), 7.0);
    }

    // An edit far down a long list leaves the list where it was, on both layouts.
    void editFarDownKeepsTheListInPlace_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("narrow") << QSize(700, 900);
        QTest::newRow("wide") << QSize(1440, 900);
    }
    void editFarDownKeepsTheListInPlace()
    {
        QFETCH(QSize, size);
        Shop shop;
        std::vector<std::tuple<int, double, double>> lines;
        // Quantities 1 to 40 are all different, so each row can be found by its own.
        for (int i = 1; i <= 40; ++i)
            lines.emplace_back(shop.cement, i, 10);
        const int order = shop.addOrder(lines);
        Session session(shop);
        Editor e(shop, session, order, {}, size);
        QVERIFY(e.waitLoaded());
        QVERIFY(e.enterEditMode());
        // The header card is complete (the credit answer brought "Plazo de pago").
        QVERIFY(brixtest::waitUntil([&] { return e.rowWithQty(1) && e.find(QStringLiteral("termChoice")); }));
        brixtest::settle();
        // Kept for later: the last checks ask for the same list widget, not a rebuilt one.
        QAbstractScrollArea *list = Editor::listOf(e.rowWithQty(1));
        QVERIFY(list);
        // The scroll range is 0 until the rows are laid out, and then the move to the end would go
        // nowhere.
        QVERIFY(brixtest::waitUntil([&] { return list->verticalScrollBar()->maximum() > 0; }));
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        // Row 40 is the last one, so having it in view means the list stands at its end, a place
        // that a list rebuilt from the top would lose.
        QVERIFY(brixtest::waitUntil([&] { return e.rowWithQty(40) && Editor::inView(e.rowWithQty(40)); }));
        const int place = list->verticalScrollBar()->value();
        QVERIFY(place > 0);
        brixtest::clickOn(e.rowWithQty(40)->findChild<QToolButton *>(QStringLiteral("editLine")));
        QVERIFY(brixtest::waitUntil([&] { return e.sheet() != nullptr; }));
        // 41 is used by no other row, so finding it means finding the edited line.
        e.typeInto("qtyField", QStringLiteral("41"));
        QVERIFY(e.applySheet());
        QVERIFY(e.snacks.waitForShown(QStringLiteral("Línea actualizada (pendiente de guardar).")));
        QVERIFY(brixtest::waitUntil([&] { return e.rowWithQty(41) != nullptr; }));
        brixtest::settle();
        QWidget *edited = e.rowWithQty(41);
        QVERIFY(edited && Editor::inView(edited));
        QCOMPARE(Editor::listOf(edited), list);
        // The exact scroll value is compared: a list rebuilt and scrolled near the row would fail.
        QCOMPARE(list->verticalScrollBar()->value(), place);
    }

    // A narrow window: the lines list takes the height the header card and the edit bar leave,
    // and the edit bar's two buttons stand side by side, of equal width.
    void narrowListTakesTheRemainingHeight()
    {
        Shop shop;
        std::vector<std::tuple<int, double, double>> lines;
        for (int i = 1; i <= 30; ++i)
            lines.emplace_back(shop.cement, i, 10);
        const int order = shop.addOrder(lines);
        Session session(shop);
        Editor e(shop, session, order, {}, QSize(700, 900));
        QVERIFY(e.waitLoaded());
        QVERIFY(e.enterEditMode());
        QVERIFY(brixtest::waitUntil([&] { return e.rowWithQty(1) && e.find(QStringLiteral("termChoice")); }));
        brixtest::settle();
        QAbstractScrollArea *list = Editor::listOf(e.rowWithQty(1));
        // Looking from the list's parent upwards must find nothing, or the page would scroll
        // around the list.
        QVERIFY2(!Editor::listOf(list->parentWidget()), "the lines list scrolls inside another scroll area");
        QWidget *header = e.find(QStringLiteral("quoteHeader"));
        QWidget *bar = e.find(QStringLiteral("editBar"));
        // Nothing scrolls the page itself: the header, the list and the bar fit the page, and
        // the list fills what is left between them.
        const int headerBottom = header->mapTo(e.screen, QPoint(0, header->height())).y();
        // Everything is measured in the screen's coordinates, so the edges of header, list and bar
        // can be compared.
        const int listTop = list->mapTo(e.screen, QPoint(0, 0)).y();
        const int listBottom = list->mapTo(e.screen, QPoint(0, list->height())).y();
        const int barTop = bar->mapTo(e.screen, QPoint(0, 0)).y();
        const int barBottom = bar->mapTo(e.screen, QPoint(0, bar->height())).y();
        QVERIFY2(listTop >= headerBottom && listBottom <= barTop,
                 qPrintable(QStringLiteral("%1 %2 %3 %4").arg(headerBottom).arg(listTop).arg(listBottom).arg(barTop)));
        QVERIFY2(barBottom <= e.panel()->mapTo(e.screen, QPoint(0, e.panel()->height())).y(), "the edit bar is below the page");
        // Rows cut off at the edge do not count, see inView(). At least three whole ones must fit.
        int rowsInView = 0;
        for (int qty = 1; qty <= 30; ++qty)
            rowsInView += e.rowWithQty(qty) && Editor::inView(e.rowWithQty(qty)) ? 1 : 0;
        QVERIFY2(rowsInView >= 3, qPrintable(QString::number(rowsInView)));
        // The list may fall short of the gap between header and bar by 40 pixels at most.
        QVERIFY(listBottom - listTop >= barTop - headerBottom - 40);
        QPushButton *scan = e.find<QPushButton>(QStringLiteral("quickScan"));
        QPushButton *pick = e.find<QPushButton>(QStringLiteral("productList"));
        QCOMPARE(scan->width(), pick->width());
        QCOMPARE(scan->mapTo(e.screen, QPoint(0, 0)).y(), pick->mapTo(e.screen, QPoint(0, 0)).y());
        brixtest::grabToPng(&e.stack, QStringLiteral("quote_editor_narrow_editing"));
        // In the wide layout's column both buttons are shown whole inside the bar.
        e.stack.resize(1440, 900);
        QVERIFY(brixtest::waitUntil([&] { return e.find(QStringLiteral("quoteWide")) != nullptr; }));
        brixtest::settle();
        // The other layout may have its own bar, so the pointer is fetched again.
        bar = e.find(QStringLiteral("editBar"));
        for (const char *name : {"quickScan", "productList"}) {
            QPushButton *button = e.find<QPushButton>(QLatin1String(name));
            QVERIFY2(button, name);
            const QRect inBar(button->mapTo(bar, QPoint(0, 0)), button->size());
            QVERIFY2(bar->rect().contains(inBar), name);
        }
    }

    // The "Lote" button of a saved line: busy while the choice is written, then a reload and "Lote actualizado.".
    void lotButtonChoosesABatch()
    {
        Shop shop;
        shop.srv.server.writeRecord("product.product", shop.cement, Json{{"tracking", "lot"}});
        const int order = shop.addOrder({{shop.cement, 4, 10}});
        const int line = shop.rec("sale.order", order)["order_line"][0].get<int>();
        shop.srv.server.writeRecord("sale.order.line", line,
                                    Json{{"brix_product_tracking", "lot"},
                                         {"brix_sale_identity_policy", "seller_required"},
                                         {"brix_identity_status", "pending"}});
        // The lot belongs to the line's product and has a quantity, so the picker can offer it.
        shop.srv.server.createRecord("stock.lot", Json{{"name", "L-01"}, {"product_id", shop.cement}, {"product_qty", 10.0}});
        Session session(shop);
        Editor e(shop, session, order);
        QVERIFY(e.waitLoaded());
        QVERIFY(brixtest::waitUntil([&] { return e.find<QPushButton>(QStringLiteral("pickLot")) != nullptr; }));
        // The slow write leaves a gap in which the busy state can be seen.
        shop.srv.server.addFault("sale.order.line/write", standin::Fault::delay(600));
        brixtest::clickOn(e.find<QPushButton>(QStringLiteral("pickLot")));
        QAbstractButton *entry = nullptr;
        QVERIFY(brixtest::waitUntil([&] {
            // The picker may open before its entries are there, so sheet and entry are searched
            // together until one reads L-01.
            BrixalonBottomSheet *picker = BrixalonBottomSheet::openOn(&e.stack);
            if (picker)
                for (auto *b : picker->findChildren<QAbstractButton *>())
                    if (b->text() == QLatin1String("L-01"))
                        entry = b;
            return entry != nullptr;
        }));
        // Taken before the choice, so waitReloaded() waits for the load that follows the write.
        const size_t reads = shop.count("sale.order/read");
        entry->click();
        // The request is logged while its answer is still held back, so the busy checks start from
        // here.
        QVERIFY(brixtest::waitUntil([&] { return shop.count("sale.order.line/write") == 1; }));
        QVERIFY(!e.find<QPushButton>(QStringLiteral("editQuote"))->isEnabled());
        QVERIFY(!e.find<QToolButton>(QStringLiteral("refreshQuote"))->isEnabled());
        QVERIFY(!e.find<QPushButton>(QStringLiteral("pickLot"))->isEnabled());
        QVERIFY(e.snacks.waitForShown(QStringLiteral("Lote actualizado.")));
        QVERIFY(e.waitReloaded(reads));
        QVERIFY(brixtest::waitUntil([&] { return e.find<QPushButton>(QStringLiteral("editQuote"))->isEnabled(); }));
    }

    // "Cambiar cliente" in edit mode drops the edit, then the picked customer is written.
    void changeCustomerFromEditMode()
    {
        Shop shop;
        const int other = shop.srv.server.createRecord(
            "res.partner",
            Json{{"name", "Constructora Luna"}, {"customer_rank", 1}, {"property_product_pricelist", shop.otherList}});
        const int order = shop.addOrder({{shop.cement, 4, 10}});
        Session session(shop);
        Editor e(shop, session, order);
        QVERIFY(e.waitLoaded());
        QVERIFY(e.enterEditMode());
        QVERIFY(e.press("Cambiar cliente"));
        QVERIFY(e.waitDialog());
        // The question comes with edit mode as such: no line was changed here.
        QCOMPARE(e.dialogMessage(),
                 QStringLiteral("Hay cambios de líneas sin guardar. Para cambiar el cliente se descartará la edición actual."));
        QVERIFY(e.answer("Continuar"));
        const QString rowName = QStringLiteral("customerRow:") + QString::number(other);
        QWidget *row = nullptr;
        // Until the customer page lies on top, row stays null; afterwards it is searched on that
        // page by the customer's id.
        QVERIFY(brixtest::waitUntil([&] {
            row = e.stack.topPage() != e.screen ? e.stack.topPage()->findChild<QWidget *>(rowName) : nullptr;
            return row && row->isVisible();
        }));
        brixtest::clickOn(row);
        // This is the second question. Dropping the edit and changing the customer are agreed to
        // separately.
        QVERIFY(e.waitDialog());
        QCOMPARE(e.dialogMessage(), QStringLiteral("¿Cambiar el cliente de esta cotización a \"Constructora Luna\"?"));
        QVERIFY(e.answer("Cambiar"));
        QVERIFY(e.snacks.waitForShown(QStringLiteral("Cliente actualizado.")));
        QVERIFY(brixtest::waitUntil([&] { return e.text("quoteCustomer") == QStringLiteral("Constructora Luna"); }));
        QCOMPARE(shop.rec("sale.order", order)["partner_id"].get<int>(), other);
        // The edit ended with the first question and is not resumed.
        QVERIFY(!e.find(QStringLiteral("editBar")));
        QVERIFY(e.buttons().contains(QStringLiteral("Editar")));
    }

    // A line whose unit's extra price cannot be read during the change keeps its price, and the
    // editor says so.
    void changeCustomerNamesALineKeptAtItsPrice()
    {
        brixtest::SessionServerOptions options = fullServer();
        options.uomLines = true;
        Shop shop(options);
        standin::installCatalogModule(shop.srv.server);
        const int tmpl = shop.rec("product.product", shop.cement)["product_tmpl_id"].get<int>();
        // The extra for a box belongs to the product's template, so the template's id is read
        // first.
        shop.srv.server.createRecord("product.template.uom.line",
                                     Json{{"product_tmpl_id", tmpl}, {"uom_id", shop.box}, {"price_extra", 3.0}});
        const int other = shop.srv.server.createRecord(
            "res.partner",
            Json{{"name", "Constructora Luna"}, {"customer_rank", 1}, {"property_product_pricelist", shop.otherList}});
        const int order = shop.addOrder({{shop.cement, 4, 10}});
        const int line = shop.rec("sale.order", order)["order_line"][0].get<int>();
        // The line must be in the box unit, whose extra price the change will want to read.
        shop.srv.server.writeRecord("sale.order.line", line, Json{{"product_uom", shop.box}});
        Session session(shop);
        Editor e(shop, session, order);
        QVERIFY(e.waitLoaded());
        // The fault comes after loading, so it hits the customer change and not the opening of the
        // editor.
        shop.srv.server.addFault("product.template.uom.line/search_read",
                                 standin::Fault::rpcError("odoo.exceptions.AccessError", "x").always());
        QVERIFY(e.press("Cambiar cliente"));
        const QString rowName = QStringLiteral("customerRow:") + QString::number(other);
        QWidget *row = nullptr;
        QVERIFY(brixtest::waitUntil([&] {
            row = e.stack.topPage() != e.screen ? e.stack.topPage()->findChild<QWidget *>(rowName) : nullptr;
            return row && row->isVisible();
        }));
        brixtest::clickOn(row);
        // Outside edit mode there is no draft to give up, so the only question is the change
        // itself.
        QVERIFY(e.answer("Cambiar"));
        QVERIFY(e.waitDialog());
        QCOMPARE(e.dialogMessage(), QStringLiteral("El cliente cambió, pero 1 línea conserva su precio anterior: no se pudo "
                                                   "leer el precio adicional de su unidad. Revísala antes de confirmar."));
        QVERIFY(e.answer("Aceptar"));
        QVERIFY(brixtest::waitUntil([&] { return e.text("quoteCustomer") == QStringLiteral("Constructora Luna"); }));
        // 10.0 is the price from before, and no line write was made: the price was left alone, not
        // written back.
        QCOMPARE(shop.rec("sale.order.line", line)["price_unit"].get<double>(), 10.0);
        QCOMPARE(shop.count("sale.order.line/write"), size_t(0));
    }

    void emailIsSentByTheServer()
    {
        Shop shop;
        const int order = shop.addOrder({{shop.cement, 4, 10}});
        Session session(shop);
        Editor e(shop, session, order);
        QVERIFY(e.waitLoaded());
        QVERIFY(e.press("Enviar cotización"));
        QVERIFY(e.snacks.waitForShown(QStringLiteral("Correo enviado.")));
        QCOMPARE(shop.count("sale.order/force_quotation_send"), size_t(1));
        // The chip turns to sent without the slot asking for a reload.
        QVERIFY(brixtest::waitUntil([&] { return e.text("stateChip") == QStringLiteral("Estado: Enviada"); }));
    }

    // With two price lists the edit offers "Lista de precios"; the choice is written at "Guardar".
    void priceListChoiceIsWrittenAtSave()
    {
        brixtest::SessionServerOptions options = fullServer();
        options.partnerPricelistM2m = true;
        Shop shop(options);
        shop.srv.server.writeRecord("res.partner", shop.customer,
                                    Json{{"x_allowed_partner_pricelist_ids", Json::array({shop.pricelist, shop.otherList})}});
        const int order = shop.addOrder({{shop.cement, 4, 10}});
        Session session(shop);
        Editor e(shop, session, order);
        QVERIFY(e.waitLoaded());
        QCOMPARE(e.text("pricelistLine"), QStringLiteral("Lista de precios: Mayoreo"));
        QVERIFY(e.enterEditMode());
        QVERIFY(brixtest::waitUntil([&] { return e.find<BrixalonDropDown>(QStringLiteral("pricelistChoice")) != nullptr; }));
        auto *dropDown = e.find<BrixalonDropDown>(QStringLiteral("pricelistChoice"));
        QCOMPARE(dropDown->comboBox()->count(), 2);
        QCOMPARE(dropDown->currentText(), QStringLiteral("Mayoreo"));
        // Found by text, so the test does not depend on the order of the two lists.
        const int detalle = dropDown->comboBox()->findText(QStringLiteral("Detalle"));
        dropDown->comboBox()->setCurrentIndex(detalle);
        // As in chooseTerm(), activated is emitted by hand, since setCurrentIndex does not.
        dropDown->comboBox()->activated(detalle);
        QVERIFY(e.press("Guardar"));
        QVERIFY(e.snacks.waitForShown(QStringLiteral("Cambios guardados.")));
        // Read from the stored order: before Guardar the choice lived only in the draft.
        QCOMPARE(J(shop.rec("sale.order", order)["pricelist_id"]), J(shop.otherList));
        QVERIFY(brixtest::waitUntil([&] { return e.text("pricelistLine") == QStringLiteral("Lista de precios: Detalle"); }));
    }

    // A box barcode adds a second line in the box unit; scanning it again raises that line.
    void unitBarcodeAddsItsOwnLine()
    {
        brixtest::SessionServerOptions options = fullServer();
        options.uomLines = true;
        Shop shop(options);
        standin::installCatalogModule(shop.srv.server);
        // Unit lines hang on the product template, not on the variant that the shop keeps as
        // cement.
        const int tmpl = shop.rec("product.product", shop.cement)["product_tmpl_id"].get<int>();
        shop.srv.server.createRecord(
            "product.template.uom.line",
            Json{{"product_tmpl_id", tmpl}, {"uom_id", shop.box}, {"price_extra", 3.0}, {"barcode", "7790009"}});
        shop.srv.server.writeRecord("product.product", shop.cement, Json{{"barcode", "7790001"}, {"qty_available", 50.0}});
        const int order = shop.addOrder({});
        Session session(shop);
        Editor e(shop, session, order);
        QVERIFY(e.waitLoaded());
        QVERIFY(e.enterEditMode());
        e.scan(QStringLiteral("7790001"));
        QVERIFY(e.applySheet());
        QVERIFY(brixtest::waitUntil([&] { return e.lineCount() == 1; }));
        e.scan(QStringLiteral("7790009"));
        // The first box scan opens a sheet although cement is in the draft already: another unit
        // means another line.
        QVERIFY(brixtest::waitUntil([&] { return e.sheet() != nullptr; }));
        auto *unit = e.sheet()->findChild<BrixalonDropDown *>(QStringLiteral("uomSelector"));
        QVERIFY(unit);
        // The barcode belongs to the box, so the sheet must start with that unit, not the
        // product's own.
        QCOMPARE(unit->currentText(), QStringLiteral("Caja"));
        QVERIFY(e.applySheet());
        QVERIFY(brixtest::waitUntil([&] { return e.lineCount() == 2; }));
        e.scan(QStringLiteral("7790009"));
        // The plain line stays at 1 while the box line goes from 1 to 2.
        const QStringList want{SalesSessionProvider::formatNumber(1), SalesSessionProvider::formatNumber(2)};
        QVERIFY(brixtest::waitUntil([&] { return e.lineFigures() == want; }));
        QVERIFY(!e.sheet());
    }

    // A price below cost is refused by the server's check: the dialog shows its message and no line is added.
    void belowCostPriceIsRefused()
    {
        Shop shop;
        shop.srv.server.writeRecord("product.product", shop.cement, Json{{"barcode", "7790001"}, {"qty_available", 50.0}});
        const int order = shop.addOrder({});
        Session session(shop);
        Editor e(shop, session, order);
        QVERIFY(e.waitLoaded());
        QVERIFY(e.enterEditMode());
        e.scan(QStringLiteral("7790001"));
        QVERIFY(brixtest::waitUntil([&] { return e.sheet() != nullptr; }));
        // 5 has to lie below the cost the shop's cement has; a change of that cost may need
        // another figure here.
        e.typeInto("priceEdit", QStringLiteral("5"));
        QVERIFY(e.applySheet());
        // The sheet closes first, then the refusal appears, so the check runs on the applied
        // values.
        QVERIFY(e.waitDialog());
        QVERIFY2(e.dialogMessage().startsWith(QStringLiteral("No se permite vender «Cemento» por debajo del costo")),
                 qPrintable(e.dialogMessage()));
        QVERIFY(e.answer("Aceptar"));
        // Neither the draft nor the server has a line.
        QCOMPARE(e.lineCount(), 0);
        QCOMPARE(shop.rec("sale.order", order)["order_line"].size(), size_t(0));
    }
};

QTEST_MAIN(TstQuoteEditor)
#include "tst_quote_editor.moc"
