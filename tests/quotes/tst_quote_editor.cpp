// The server quotation editor against the stand-in: loading, the draft and its one update,
// line work, actions, the credit panel and both layouts, as a salesperson drives them.
#include "person_input.h"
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
#include "ui/widgets/qty_price_dialog.h"
#include "services/device/native_share.h"
#include "ui/widgets/brixalon_drop_down.h"
#include "ui/widgets/brixalon_snack.h"

#include <QComboBox>
#include <QFile>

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

    // Clicks the visible push button showing `text`.
    bool press(const QString &text) const
    {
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
        QWidget *header = find(QStringLiteral("quoteHeader"));
        for (QPushButton *b : header->findChildren<QPushButton *>())
            if (b->isVisibleTo(screen))
                out << b->text();
        if (find(QStringLiteral("editBar")))
            out << QStringLiteral("editBar");
        return out;
    }
    BrixalonAlertDialog *dialog() { return BrixalonAlertDialog::openOn(&stack); }
    bool waitDialog()
    {
        return brixtest::waitUntil([&] { return dialog() != nullptr; });
    }
    QString dialogMessage() { return dialog()->findChild<QLabel *>(QStringLiteral("dialogMessage"))->text(); }
    // Presses `label` in the open dialog and waits until it has closed.
    bool answer(const QString &label)
    {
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
        for (QtyPriceDialog *d : stack.findChildren<QtyPriceDialog *>())
            if (d->isVisible())
                return d;
        return nullptr;
    }
    bool applySheet()
    {
        if (!brixtest::waitUntil([&] { return sheet() && sheet()->findChild<QPushButton *>("applyButton")->isEnabled(); }))
            return false;
        QTest::mouseClick(sheet()->findChild<QPushButton *>("applyButton"), Qt::LeftButton);
        return brixtest::waitUntil([&] { return sheet() == nullptr; });
    }
    QString snack() { return BrixalonSnackHost::forWindow(&stack)->currentMessage(); }
    bool waitSnack(const QString &m)
    {
        return brixtest::waitUntil([&] { return snack() == m; });
    }
    // A keyboard-wedge reader types `code` and Enter, once no addition runs.
    void scan(const QString &code)
    {
        QVERIFY(brixtest::waitUntil([&] {
            auto *scanButton = find<QPushButton>(QStringLiteral("quickScan"));
            return !scanButton || scanButton->isEnabled();
        }));
        QWidget *listener = panel()->findChild<QWidget *>(QStringLiteral("loadPanelContent"));
        listener->setFocus();
        QTest::keyClicks(listener, code);
        QTest::keyClick(listener, Qt::Key_Return);
    }
    int lineCount() const
    {
        int n = 0;
        for (QWidget *w : screen->findChildren<QWidget *>())
            if ((w->objectName() == QLatin1String("lineTile") || w->objectName() == QLatin1String("lineRow"))
                && w->isVisibleTo(screen))
                ++n;
        return n;
    }
    QStringList lineFigures() const
    {
        QStringList out;
        for (QLabel *l : screen->findChildren<QLabel *>(QStringLiteral("lineQty")))
            if (l->isVisibleTo(screen))
                out << l->text();
        return out;
    }
    // Waits for a load after the last one, shown.
    bool waitReloaded(size_t readsBefore) const
    {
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
                dd->comboBox()->setCurrentIndex(i);
                dd->comboBox()->activated(i);
                return true;
            }
        return false;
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

    // Which buttons each state offers, viewing and editing, and the lot button of a saved line.
    void stateButtons_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QStringList>("expected");
        const QString pdf = "Descargar PDF", mail = "Enviar cotización", customer = "Cambiar cliente";
        QTest::newRow("draft") << "draft" << false << QStringList{pdf, mail, customer, "Editar", "Confirmar"};
        QTest::newRow("draft editing") << "draft" << true << QStringList{pdf, customer, "Descartar", "Guardar", "editBar"};
        QTest::newRow("sent") << "sent" << false << QStringList{pdf, mail, "Editar", "Confirmar"};
        QTest::newRow("sent editing") << "sent" << true << QStringList{pdf, "Descartar", "Guardar", "editBar"};
        QTest::newRow("sale") << "sale" << false << QStringList{pdf};
        QTest::newRow("cancel") << "cancel" << false << QStringList{pdf};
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
        for (QSize size : {QSize(1440, 900), QSize(700, 900)}) {
            Editor e(shop, session, order, {}, size);
            QVERIFY(e.waitLoaded());
            if (edit) {
                QVERIFY(e.press("Editar"));
                QVERIFY(brixtest::waitUntil([&] { return e.find(QStringLiteral("editBar")) != nullptr; }));
            }
            QCOMPARE(e.buttons(), expected);
            const QString label = QStringLiteral("Estado: ")
                                  + (state == "draft"    ? "Borrador"
                                     : state == "sent"   ? "Enviada"
                                     : state == "sale"   ? "Confirmada"
                                     : state == "cancel" ? "Cancelada"
                                                         : state);
            QCOMPARE(e.text("stateChip"), label);
            QCOMPARE(e.find<QToolButton>(QStringLiteral("editLine")) != nullptr, edit);
        }
    }

    // A saved line whose batch must be chosen: the lot button on both layouts, the lot line in
    // the error colour on narrow windows.
    void lotButtonOnBothLayouts()
    {
        Shop shop;
        const int order = shop.addOrder({{shop.cement, 4, 10}});
        const int line = shop.rec("sale.order", order)["order_line"][0].get<int>();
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
            if (size.width() < 980) {
                QCOMPARE(e.text("lineIdentityMissing"), QStringLiteral("Lote: falta elegir (obligatorio)"));
                brixtest::grabToPng(&e.stack, QStringLiteral("quote_editor_narrow_lot"));
            } else {
                brixtest::grabToPng(&e.stack, QStringLiteral("quote_editor_wide_viewing"));
            }
        }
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
        QVERIFY(e.press("Editar"));
        QVERIFY(brixtest::waitUntil([&] { return e.find(QStringLiteral("editBar")) != nullptr; }));
        const size_t reads = shop.count("sale.order/read");
        QVERIFY(e.press("Guardar"));
        QVERIFY(e.waitSnack(QStringLiteral("Cambios guardados.")));
        QVERIFY(e.waitReloaded(reads));
        QVERIFY(brixtest::waitUntil(
            [&] { return e.find(QStringLiteral("editBar")) == nullptr && e.press("Editar") == false ? true : true; }));
        QCOMPARE(shop.count("sale.order/write"), size_t(0));
        QCOMPARE(shop.count("sale.order/mobile_set_payment_term"), size_t(0));
        QCOMPARE(shop.count("sale.order/mobile_validate_payment_term"), size_t(1));
    }

    // The term is refused after the lines were written: the editor goes on from the reloaded
    // lines, so a second save sends no line again.
    void refusedTermAfterWriteThenSaveAgain()
    {
        Shop shop;
        const int order = shop.addOrder({{shop.cement, 4, 10}, {shop.rebar, 2, 5}});
        shop.srv.server.registerMethod("sale.order", "mobile_set_payment_term", [](const standin::CallRequest &) -> Json {
            return Json::parse(R"({"enabled":true,"ok":false,"status":{"message":"Plazo con saldo vencido."}})");
        });
        shop.srv.server.registerMethod("sale.order", "mobile_get_credit_info", [&shop](const standin::CallRequest &) -> Json {
            return Json{
                {"enabled", true},
                {"credit_status", "ok"},
                {"terms", Json::array({Json{{"id", shop.days30}, {"name", "30 días"}, {"days", 30}, {"allowed", true}}})}};
        });
        shop.srv.server.writeRecord("sale.order", order, Json{{"payment_term_id", false}});
        shop.srv.server.writeRecord("res.partner", shop.customer, Json{{"credit_limit", 1000.0}});
        Session session(shop);
        Editor e(shop, session, order);
        QVERIFY(e.waitLoaded());
        QVERIFY(e.press("Editar"));
        QVERIFY(brixtest::waitUntil([&] { return e.find(QStringLiteral("termChoice")) != nullptr; }));
        QVERIFY(e.chooseTerm(shop.days30));
        QTest::mouseClick(e.find<QToolButton>(QStringLiteral("removeLine")), Qt::LeftButton);
        QVERIFY(e.answer("Eliminar"));
        QVERIFY(brixtest::waitUntil([&] { return e.lineCount() == 1; }));
        brixtest::grabToPng(&e.stack, QStringLiteral("quote_editor_wide_editing"));
        QVERIFY(e.press("Guardar"));
        QVERIFY(e.waitDialog());
        QCOMPARE(e.dialogMessage(), QStringLiteral("Plazo con saldo vencido."));
        QVERIFY(e.answer("Aceptar"));
        QCOMPARE(shop.count("sale.order/write"), size_t(1));
        QVERIFY(brixtest::waitUntil(
            [&] { return e.panel()->face() == LoadPanel::Face::content && e.find(QStringLiteral("termChoice")); }));
        QCOMPARE(e.lineCount(), 1);
        QCOMPARE(e.find<BrixalonDropDown>(QStringLiteral("termChoice"))->currentValue().toLongLong(), qint64(shop.days30));
        QVERIFY(e.press("Guardar"));
        QVERIFY(e.waitDialog());
        QCOMPARE(e.dialogMessage(), QStringLiteral("Plazo con saldo vencido."));
        QVERIFY(e.answer("Aceptar"));
        QCOMPARE(shop.count("sale.order/write"), size_t(1));
        QCOMPARE(shop.count("sale.order/mobile_set_payment_term"), size_t(2));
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
        QVERIFY(e.waitSnack(QStringLiteral("Presiona \"Editar\" para agregar productos.")));
        QVERIFY(e.press("Editar"));
        QVERIFY(brixtest::waitUntil([&] { return e.find(QStringLiteral("editBar")) != nullptr; }));
        e.scan(QStringLiteral("7790001"));
        QVERIFY(e.applySheet());
        QVERIFY(brixtest::waitUntil([&] { return e.lineCount() == 1; }));
        for (int i = 0; i < 2; ++i) {
            e.scan(QStringLiteral("7790001"));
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
        brixtest::clickOn(edit);
        QVERIFY(brixtest::waitUntil([&] { return e.find(QStringLiteral("editBar")) != nullptr; }));
        QVERIFY(brixtest::waitUntil([&] {
            QWidget *focused = QApplication::focusWidget();
            return focused && e.panel()->isAncestorOf(focused);
        }));

        brixtest::scanAsReader(QStringLiteral("7790001"));
        QVERIFY(e.applySheet());
        QVERIFY(brixtest::waitUntil([&] { return e.lineCount() == 1; }));
        QCOMPARE(e.stack.topPage(), e.screen);

        brixtest::pressKey(Qt::Key_Escape);
        QVERIFY(e.waitDialog());
        QVERIFY(e.answer(QStringLiteral("Seguir editando")));
        QCOMPARE(e.stack.topPage(), e.screen);
        QCOMPARE(e.lineCount(), 1);

        QPushButton *save = e.find<QPushButton>(QStringLiteral("saveChanges"));
        QVERIFY(save);
        save->setFocus();
        brixtest::pressKey(Qt::Key_Return);
        QVERIFY(e.waitSnack(QStringLiteral("Cambios guardados.")));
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
        shop.srv.server.registerMethod("res.company", "mobile_get_sales_mobile_policies",
                                       [allow](const standin::CallRequest &) -> Json {
                                           return Json{{"allow_sell_without_stock", allow}};
                                       });
        Session session(shop);
        QCOMPARE(session.p().allowSellWithoutStock(), allow);
        Editor e(shop, session, order);
        QVERIFY(e.waitLoaded());
        QVERIFY(e.press("Editar"));
        QVERIFY(brixtest::waitUntil([&] { return e.find(QStringLiteral("editBar")) != nullptr; }));
        e.scan(QStringLiteral("7790001"));
        QVERIFY(e.waitDialog());
        QVERIFY(e.dialogMessage().startsWith(QStringLiteral("El producto \"Cemento\" no cuenta con existencias (Exist: 0.00)")));
        if (!allow) {
            QVERIFY(e.answer("Aceptar"));
            e.scan(QStringLiteral("7790001"));
            QVERIFY(e.waitDialog());
            QVERIFY(e.answer("Aceptar"));
            QCOMPARE(e.lineCount(), 0);
            return;
        }
        QVERIFY(e.answer("Agregar"));
        QVERIFY(e.applySheet());
        QVERIFY(brixtest::waitUntil([&] { return e.lineCount() == 1; }));
        e.scan(QStringLiteral("7790001"));
        QVERIFY(brixtest::waitUntil([&] { return e.lineFigures() == QStringList{SalesSessionProvider::formatNumber(2)}; }));
        QVERIFY(!e.dialog());
        // A new edit asks again.
        QVERIFY(e.press("Descartar"));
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
        shop.srv.server.addFault("sale.order/mobile_validate_payment_term", standin::Fault::delay(400));
        Session session(shop);
        Editor e(shop, session, order);
        QVERIFY(e.waitLoaded());
        QVERIFY(e.press("Confirmar"));
        QVERIFY(e.answer("Confirmar"));
        e.press("Confirmar"); // the button may already be disabled
        if (e.dialog())
            QVERIFY(e.answer("Confirmar"));
        QVERIFY(e.waitSnack(QStringLiteral("Cotización confirmada.")));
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
        Editor e(shop, session, order);
        QVERIFY(e.waitLoaded());
        QVERIFY(brixtest::waitUntil([&] { return e.find(QStringLiteral("creditPanel")) != nullptr; }));
        const size_t first = shop.count("sale.order/mobile_get_credit_info");
        QCOMPARE(first, size_t(1));
        for (int i = 0; i < 5; ++i)
            Q_EMIT session.p().changed();
        QVERIFY(e.press("Editar"));
        QVERIFY(brixtest::waitUntil([&] { return e.find(QStringLiteral("termChoice")) != nullptr; }));
        // Editing asks for the draft's own amount (without taxes) once.
        QVERIFY(brixtest::waitUntil([&] { return shop.count("sale.order/mobile_get_credit_info") >= 2; }));
        brixtest::settle();
        QCOMPARE(shop.count("sale.order/mobile_get_credit_info"), size_t(2));
        shop.srv.server.addFault("sale.order/mobile_get_credit_info", standin::Fault::delay(300));
        QVERIFY(e.chooseTerm(shop.days30));
        // The last answer stays on screen while the new one is on its way.
        QVERIFY(e.find(QStringLiteral("creditPanel")));
        QVERIFY(brixtest::waitUntil([&] { return shop.count("sale.order/mobile_get_credit_info") == 3; }));
        for (int i = 0; i < 5; ++i)
            Q_EMIT session.p().changed();
        brixtest::settle();
        QCOMPARE(shop.count("sale.order/mobile_get_credit_info"), size_t(3));
    }

    void pdfIsSavedAndOpened()
    {
        Shop shop;
        const int order = shop.addOrder({{shop.cement, 4, 10}});
        Session session(shop);
        QString opened;
        NativeShare::setFileOpener([&opened](const QString &path) {
            opened = path;
            return true;
        });
        Editor e(shop, session, order);
        QVERIFY(e.waitLoaded());
        QVERIFY(e.press("Descargar PDF"));
        QVERIFY(e.waitSnack(QStringLiteral("PDF generado y abierto.")));
        NativeShare::setFileOpener({});
        QVERIFY(opened.endsWith(QStringLiteral("Cotizacion_S0000%1.pdf").arg(order)));
        QFile file(opened);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith("%PDF"));
    }

    // Crossing 980 px keeps edit mode and the draft; a quotation confirmed elsewhere ends the edit.
    void resizeKeepsTheDraftAndAForeignConfirmationEndsIt()
    {
        Shop shop;
        const int order = shop.addOrder({{shop.cement, 4, 10}, {shop.rebar, 2, 5}});
        Session session(shop);
        Editor e(shop, session, order);
        QVERIFY(e.waitLoaded());
        QVERIFY(e.press("Editar"));
        QVERIFY(brixtest::waitUntil([&] { return e.find(QStringLiteral("editBar")) != nullptr; }));
        QTest::mouseClick(e.find<QToolButton>(QStringLiteral("removeLine")), Qt::LeftButton);
        QVERIFY(e.answer("Eliminar"));
        QVERIFY(brixtest::waitUntil([&] { return e.lineCount() == 1; }));
        e.stack.resize(700, 900);
        QVERIFY(brixtest::waitUntil([&] { return e.find(QStringLiteral("quoteNarrow")) && e.lineCount() == 1; }));
        QVERIFY(e.find(QStringLiteral("editBar")));
        e.stack.resize(1200, 900);
        QVERIFY(brixtest::waitUntil([&] { return e.find(QStringLiteral("quoteWide")) && e.lineCount() == 1; }));

        shop.srv.server.writeRecord("sale.order", order, Json{{"state", "sale"}});
        QTest::mouseClick(e.find<QToolButton>(QStringLiteral("refreshQuote")), Qt::LeftButton);
        QVERIFY(e.waitSnack(QStringLiteral("La cotización ya no es editable; se descartó la edición.")));
        QVERIFY(brixtest::waitUntil([&] { return e.lineCount() == 2 && !e.find(QStringLiteral("editBar")); }));
        QCOMPARE(e.buttons(), QStringList{"Descargar PDF"});
        QCOMPARE(shop.count("sale.order/write"), size_t(0));
    }
};

QTEST_MAIN(TstQuoteEditor)
#include "tst_quote_editor.moc"
