// Choosing the batches and serials of a saved line against the stand-in: what the picker
// shows, what one choice writes, and what a refused write leaves.
#include "quotes_fixture.h"

#include "screenshot.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_bottom_sheet.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/lot_picker_sheet.h"

#include <QAbstractButton>
#include <QLabel>

using namespace quotestest;

namespace {

// Where a running choice leaves its result. The optional stays empty until the coroutine ends, so
// has_value() doubles as the signal that the choice is over.
struct Outcome {
    std::optional<LineIdentityOutcome> value;
};

// Turns a task with a result into one that stores it, so a test can start it and go on clicking.
// Both parameters are taken by value: they live in the coroutine's frame, whereas references could
// dangle once the caller has returned. The shared pointer keeps the Outcome alive for whichever
// side finishes last.
QCoro::Task<> drive(std::shared_ptr<Outcome> out, QCoro::Task<LineIdentityOutcome> task)
{
    out->value = co_await std::move(task);
}

// A draft order with one saved line of `qty` cement, tracked by `tracking`, and its batches.
struct LotShop {
    // The product's tracking is set before the order is made, and the line's id is read back from
    // the order because addOrder returns only the order's id. The window is shown because the
    // picker and the dialogs open on it.
    explicit LotShop(const std::string &tracking, double qty = 5)
    {
        standin::Server &s = shop.srv.server;
        s.writeRecord("product.product", shop.cement, Json{{"tracking", tracking}});
        order = shop.addOrder({{shop.cement, qty, 10.0}});
        line = shop.rec("sale.order", order)["order_line"][0].get<int>();
        window.resize(1000, 720);
        window.show();
    }

    // The values in extra are merged last, so they add fields such as an expiry date and would
    // also replace a default of the same name.
    int addLot(const std::string &name, double stock, Json extra = Json::object())
    {
        Json values{{"name", name}, {"product_id", shop.cement}, {"product_qty", stock}};
        values.update(extra);
        return shop.srv.server.createRecord("stock.lot", values);
    }

    // The line's selections as (batch id, quantity), in creation order.
    std::vector<std::pair<int, double>> selections() const
    {
        std::vector<std::pair<int, double>> out;
        for (int id : shop.srv.server.search("brix.sale.line.identity", Json::array({Json::array({"line_id", "=", line})}))) {
            // The id comes from the search just made, so the record exists and can be dereferenced
            // without a check.
            const Json rec = *shop.srv.server.record("brix.sale.line.identity", id);
            out.emplace_back(rec["lot_id"].get<int>(), rec["quantity"].get<double>());
        }
        return out;
    }

    // Starts the choice and waits for the picker (or a dialog) to show.
    std::shared_ptr<Outcome> start(double lineQty)
    {
        auto out = std::make_shared<Outcome>();
        // The choice is still waiting for the user when this returns, so its task is kept in the
        // fixture. The waiting is left to the caller, who needs the event loop to run before
        // looking for a picker or a dialog.
        tasks.push_back(drive(out, pickLineIdentity(&window, ses.p(), line, shop.cement, tracking(), lineQty)));
        return out;
    }
    // Read from the record at each start, not remembered from the constructor, so a test can
    // change the product's tracking between two choices.
    QString tracking() const
    {
        return QString::fromStdString(shop.rec("product.product", shop.cement)["tracking"].get<std::string>());
    }
    // openOn takes a non-const widget while this method is const, hence the cast. The result is
    // null while no sheet is open.
    BrixalonBottomSheet *picker() const { return BrixalonBottomSheet::openOn(const_cast<QWidget *>(&window)); }
    // Matches the button text exactly, which is the batch name or the label of the removal entry;
    // stock, expiry and price are found in the accessible name instead. The picker must already be
    // open, so callers test picker() first. A null result means that the entry is not there yet.
    QAbstractButton *entry(const QString &title) const
    {
        for (auto *button : picker()->findChildren<QAbstractButton *>())
            if (button->text() == title)
                return button;
        return nullptr;
    }

    // The order of these members matters. The session is built from the shop, so the shop comes
    // first; the tasks come last and are thus destroyed first, while the window and session they
    // were given still exist.
    Shop shop;
    Session ses{shop};
    int order = 0, line = 0;
    QWidget window;
    std::vector<QCoro::Task<>> tasks;
};

// Picks `title` in a fresh picker and waits for the outcome.
LineIdentityOutcome choose(LotShop &w, const QString &title, double lineQty)
{
    const auto out = w.start(lineQty);
    // The sheet may open before its batches are loaded, so the wait covers both the picker and the
    // wanted entry. A timeout ends the run with qFatal, since QVERIFY returns without a value and
    // cannot be used in a function that returns one.
    if (!QTest::qWaitFor([&] { return w.picker() && w.entry(title); }))
        qFatal("no picker entry %s", qPrintable(title));
    w.entry(title)->click();
    if (!QTest::qWaitFor([&] { return out->value.has_value(); }))
        qFatal("the choice did not end");
    return *out->value;
}

} // namespace

class TstLotPicker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { installBrixalonEnterpriseTheme(*qApp); }

    // The line wants 5 but the batch holds 3, so 3 is selected and the line stays partly covered.
    void batchQuantityIsCappedByItsStock()
    {
        LotShop w("lot");
        const int low = w.addLot("L-01", 3);
        QCOMPARE(choose(w, QStringLiteral("L-01"), 5), LineIdentityOutcome::Updated);
        QCOMPARE(w.selections(), (std::vector<std::pair<int, double>>{{low, 3.0}}));
        const auto writes = w.shop.srv.server.requestsTo("sale.order.line/write");
        QCOMPARE(writes.size(), size_t(1));
        // These are Odoo's x2many commands: 5 clears the existing selections and 0 creates one
        // from the values given. Clearing comes first, otherwise it would remove the new selection
        // as well.
        QCOMPARE(J(writes[0].params()["args"][1]),
                 J(Json{{"brix_identity_selection_ids",
                         Json::array({Json::array({5, 0, 0}), Json::array({0, 0, Json{{"lot_id", low}, {"quantity", 3.0}}})})}}));
    }

    void secondBatchReplacesTheFirstInOneWrite()
    {
        LotShop w("lot");
        w.addLot("L-01", 10);
        const int second = w.addLot("L-02", 10);
        QCOMPARE(choose(w, QStringLiteral("L-01"), 5), LineIdentityOutcome::Updated);
        // Forgets the first choice's write, so the count below covers the second choice alone.
        w.shop.srv.server.clearLog();
        QCOMPARE(choose(w, QStringLiteral("L-02"), 5), LineIdentityOutcome::Updated);
        QCOMPARE(w.shop.srv.server.requestsTo("sale.order.line/write").size(), size_t(1));
        QCOMPARE(w.selections(), (std::vector<std::pair<int, double>>{{second, 5.0}}));
    }

    void refusedWriteKeepsTheEarlierBatch()
    {
        LotShop w("lot");
        const int first = w.addLot("L-01", 10);
        const int second = w.addLot("L-02", 10);
        QCOMPARE(choose(w, QStringLiteral("L-01"), 5), LineIdentityOutcome::Updated);

        // The batch's stock drops while the picker is open: the new selection is refused
        // after the clear command of the same write.
        const auto out = w.start(5);
        QVERIFY(QTest::qWaitFor([&] { return w.picker() && w.entry(QStringLiteral("L-02")); }));
        // The picker has already loaded a stock of 10, so the client still asks for 5 and the
        // server is the one to refuse it.
        w.shop.srv.server.writeRecord("stock.lot", second, Json{{"product_qty", 2.0}});
        w.entry(QStringLiteral("L-02"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(BrixalonAlertDialog::openOn(&w.window), brixtest::kWaitCeilingMs);
        QCOMPARE(BrixalonAlertDialog::openOn(&w.window)->findChild<QLabel *>(QStringLiteral("dialogMessage"))->text(),
                 QStringLiteral("La cantidad elegida (5) supera la existencia del lote L-02 (2)."));
        // The test has to close the dialog before it waits for the outcome, as no user is there to
        // do so.
        BrixalonAlertDialog::openOn(&w.window)->finish(1);
        QTRY_VERIFY_WITH_TIMEOUT(out->value, brixtest::kWaitCeilingMs);
        QCOMPARE(*out->value, LineIdentityOutcome::Failed);
        // The clear command was in the refused write too, so it must be undone with it: the first
        // batch keeps its 5. Two separate writes would have lost it.
        QCOMPARE(w.selections(), (std::vector<std::pair<int, double>>{{first, 5.0}}));
    }

    // Serials pile up where batches replace one another. Each choice adds one unit, whatever the
    // line's quantity of 3.
    void serialsAddOneUnitEach()
    {
        LotShop w("serial", 3);
        const int a = w.addLot("SN-1", 1);
        const int b = w.addLot("SN-2", 1);
        QCOMPARE(choose(w, QStringLiteral("SN-1"), 3), LineIdentityOutcome::Updated);
        QCOMPARE(choose(w, QStringLiteral("SN-2"), 3), LineIdentityOutcome::Updated);
        QCOMPARE(w.selections(), (std::vector<std::pair<int, double>>{{a, 1.0}, {b, 1.0}}));
        // Only a create command is sent, with no clear before it; a clear would drop SN-1 when
        // SN-2 is chosen.
        QCOMPARE(
            J(w.shop.lastParams("sale.order.line/write")["args"][1]),
            J(Json{{"brix_identity_selection_ids", Json::array({Json::array({0, 0, Json{{"lot_id", b}, {"quantity", 1.0}}})})}}));

        // The removal entry empties the whole selection, both serials at once.
        QCOMPARE(choose(w, QStringLiteral("Quitar la selección"), 3), LineIdentityOutcome::Updated);
        QVERIFY(w.selections().empty());
    }

    void dismissedOrFailedLoadWritesNothing()
    {
        LotShop w("lot");
        w.addLot("L-01", 4);
        auto out = w.start(5);
        QTRY_VERIFY_WITH_TIMEOUT(w.picker(), brixtest::kWaitCeilingMs);
        QTest::keyClick(w.picker(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(out->value, brixtest::kWaitCeilingMs);
        QCOMPARE(*out->value, LineIdentityOutcome::Cancelled);

        // With tracking "none" the next start cannot load any batches. That ends as Failed after a
        // dialog, unlike the Cancelled of a sheet closed with Escape.
        w.shop.srv.server.writeRecord("product.product", w.shop.cement, Json{{"tracking", "none"}});
        out = w.start(5);
        QTRY_VERIFY_WITH_TIMEOUT(BrixalonAlertDialog::openOn(&w.window), brixtest::kWaitCeilingMs);
        QCOMPARE(BrixalonAlertDialog::openOn(&w.window)->findChild<QLabel *>(QStringLiteral("dialogMessage"))->text(),
                 QStringLiteral("El producto no se controla por lotes ni series."));
        BrixalonAlertDialog::openOn(&w.window)->finish(1);
        QTRY_VERIFY_WITH_TIMEOUT(out->value, brixtest::kWaitCeilingMs);
        QCOMPARE(*out->value, LineIdentityOutcome::Failed);
        // The log was never cleared, so this covers the dismissed choice and the failed one
        // together.
        QCOMPARE(w.shop.srv.server.requestsTo("sale.order.line/write").size(), size_t(0));
    }

    void whatThePickerShows()
    {
        LotShop w("lot");
        w.addLot("L-01", 5, Json{{"expiration_date", "2025-03-31"}, {"brix_use_own_price", true}, {"brix_price", 9.0}});
        w.addLot("L-02", 2.5);
        const auto out = w.start(5);
        QTRY_VERIFY_WITH_TIMEOUT(w.picker() && w.entry(QStringLiteral("L-01")), brixtest::kWaitCeilingMs);
        auto *picker = w.picker()->findChild<LotPickerSheet *>();
        QCOMPARE(picker->findChild<QLabel *>(QStringLiteral("lotPickerTitle"))->text(), QStringLiteral("Elegir lote"));
        QCOMPARE(picker->findChild<QLabel *>(QStringLiteral("lotPickerHint"))->text(),
                 QStringLiteral("Se entregará la cantidad de la línea de este lote."));
        // The expected text is built with the provider's own formatter, so the test does not
        // depend on how money is written.
        const QString priced = w.ses.p().formatMoney(9.0);
        QCOMPARE(w.entry(QStringLiteral("L-01"))->accessibleName(),
                 QStringLiteral("L-01, Existencia 5.00 · Vence 31/03/2025 · Precio ") + priced);
        QCOMPARE(w.entry(QStringLiteral("L-02"))->accessibleName(), QStringLiteral("L-02, Existencia 2.50"));
        // Removal is offered even though nothing has been selected for this line yet.
        QVERIFY(w.entry(QStringLiteral("Quitar la selección")));
        brixtest::grabToPng(&w.window, QStringLiteral("lot_picker"));
        // Closes the sheet so that the choice ends before the fixture is destroyed.
        QTest::keyClick(w.picker(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(out->value, brixtest::kWaitCeilingMs);
    }

    // The stock is always shown, with null as 0.00, while the other parts appear only when usable.
    // A price needs use_own and a real number: the text "4.5" is left out here, although a tier
    // price sent as text is read.
    void subtitleParts_data()
    {
        QTest::addColumn<QString>("lot");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("no stock reported") << R"({"lot_id":1,"name":"A","qty":null})"
                                           << "Existencia 0.00";
        QTest::newRow("expiry reversed") << R"({"lot_id":1,"qty":1,"expiry":"2025-03-31"})"
                                         << "Existencia 1.00 · Vence 31/03/2025";
        QTest::newRow("no expiry") << R"({"lot_id":1,"qty":1,"expiry":false})"
                                   << "Existencia 1.00";
        QTest::newRow("own price") << R"({"lot_id":1,"qty":1,"use_own":true,"price":4.5})"
                                   << "Existencia 1.00 · Precio $4.50";
        QTest::newRow("price not own") << R"({"lot_id":1,"qty":1,"use_own":false,"price":4.5})"
                                       << "Existencia 1.00";
        QTest::newRow("own price not a number") << R"({"lot_id":1,"qty":1,"use_own":true,"price":"4.5"})"
                                                << "Existencia 1.00";
    }
    void subtitleParts()
    {
        QFETCH(QString, lot);
        QFETCH(QString, subtitle);
        // A fixed formatter takes the session's place, so subtitleFor can be tested without a
        // server.
        const auto money = [](double v) { return QStringLiteral("$") + QString::number(v, 'f', 2); };
        QCOMPARE(LotPickerSheet::subtitleFor(LotOption{Json::parse(lot.toStdString())}, money), subtitle);
    }

    // For a line of 5, a batch gives the smaller of stock and line: 2 from 2, but 5 from 20.
    // Unreported stock does not cap the quantity, although the subtitle shows it as 0.00. A serial
    // is one unit however much stock is reported.
    void selectionQuantity_data()
    {
        QTest::addColumn<QString>("lot");
        QTest::addColumn<QString>("tracking");
        QTest::addColumn<double>("quantity");
        QTest::newRow("stock below the line") << R"({"qty":2})"
                                              << "lot" << 2.0;
        QTest::newRow("stock above the line") << R"({"qty":20})"
                                              << "lot" << 5.0;
        QTest::newRow("no stock reported") << R"({"qty":null})"
                                           << "lot" << 5.0;
        QTest::newRow("serial") << R"({"qty":20})"
                                << "serial" << 1.0;
    }
    void selectionQuantity()
    {
        QFETCH(QString, lot);
        QFETCH(QString, tracking);
        QFETCH(double, quantity);
        QCOMPARE(lotSelectionQuantity(LotOption{Json::parse(lot.toStdString())}, tracking, 5), quantity);
    }
};

// The picker is made of widgets, so this test needs a full QApplication, unlike the quote tests
// that run without a GUI.
QTEST_MAIN(TstLotPicker)
#include "tst_lot_picker.moc"
