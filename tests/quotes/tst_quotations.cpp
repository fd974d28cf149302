// Server quotations: create, find, read, list and write against the stand-in.
#include "quotes_fixture.h"

using namespace quotestest;

// Apart from the empty write, the test slots fill a Shop with records, open a Session on it and
// call the provider, then compare the returned value, the logged request or the stored record.
// Options that decide what the server offers go into the Shop's constructor, so they are fixed
// before the sign-in. No state lives in the class: a slot can run alone or in any order.
class TstQuotations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void createTakesCustomersPricelistAndTerm()
    {
        Shop shop;
        Session s(shop);
        // This customer has only a name, so there is no price list or term to copy; the second
        // half of the slot needs that.
        const int bare = shop.srv.server.createRecord("res.partner", Json{{"name", "Sin datos"}});

        const qint64 id = ok(s.p().createQuotation(shop.customer));
        // Only the customer's id went in: the price list, the term and the salesperson found on
        // the stored order come from the customer's record and the session.
        const Json order = shop.rec("sale.order", int(id));
        QCOMPARE(J(order["pricelist_id"]), J(Json(shop.pricelist)));
        QCOMPARE(J(order["payment_term_id"]), J(Json(shop.days30)));
        QCOMPARE(J(order["user_id"]), J(Json(shop.srv.uid)));
        QCOMPARE(J(order["partner_shipping_id"]), J(Json(shop.customer)));

        ok(s.p().createQuotation(bare));
        // A bare customer must leave price list and term out of the create values instead of
        // sending them as null or false. Comparing the whole object also catches an extra key.
        const Json values = shop.lastParams("sale.order/create")["args"][0];
        QCOMPARE(
            J(values),
            J(Json{
                {"partner_id", bare}, {"partner_invoice_id", bare}, {"partner_shipping_id", bare}, {"user_id", shop.srv.uid}}));
    }

    void createSurvivesFailedCustomerRead()
    {
        Shop shop;
        Session s(shop);
        shop.srv.server.addFault("res.partner/read", standin::Fault::rpcError("odoo.exceptions.AccessError", "No"));
        const qint64 id = ok(s.p().createQuotation(shop.customer));
        // A null price list proves the read really failed; ok() above proves the order was created
        // all the same, so losing the defaults does not lose the quotation.
        QVERIFY(shop.rec("sale.order", int(id))["pricelist_id"].is_null());
    }

    void findByName()
    {
        Shop shop;
        Session s(shop);
        const int older = shop.addOrder();
        const int newer = shop.addOrder();
        // Two orders share one name, so the result hangs on the sort: with id desc the newer one
        // comes first and is the one returned.
        shop.srv.server.writeRecord("sale.order", older, Json{{"name", "COT-7"}});
        shop.srv.server.writeRecord("sale.order", newer, Json{{"name", "COT-7"}});

        QCOMPARE(ok(s.p().findQuotationIdByName(QStringLiteral("  COT-7 "))), std::optional<qint64>(newer));
        QCOMPARE(ok(s.p().findQuotationIdByName(QStringLiteral("   "))), std::nullopt);
        QCOMPARE(ok(s.p().findQuotationIdByName(QStringLiteral("nada"))), std::nullopt);
        // Three lookups but two searches: the blank name is answered as nothing without asking the
        // server, while COT-7 and nada each cost one call.
        QCOMPARE(shop.count("sale.order/search_read"), size_t(2));
        QCOMPARE(J(shop.lastParams("sale.order/search_read")["kwargs"]["order"]), J("id desc"));
    }

    void readHeaderAndLines()
    {
        Shop shop;
        Session s(shop);
        const int id = shop.addOrder({{shop.cement, 2, 9.5}, {shop.rebar, 1, 5}});
        // Odoo sends false for an empty relation; the reader has to turn it into an absent id and
        // an empty name, not into 0 or the text false.
        shop.srv.server.writeRecord("sale.order", id, Json{{"payment_term_id", false}});

        const QuotationDetail detail = ok(s.p().getQuotation(id));
        QCOMPARE(detail.order.id(), std::optional<qint64>(id));
        QCOMPARE(detail.order.state(), QStringLiteral("draft"));
        QCOMPARE(detail.order.partnerName(), QStringLiteral("Ferretería Sol"));
        QCOMPARE(detail.order.pricelistId(), std::optional<qint64>(shop.pricelist));
        QCOMPARE(detail.order.paymentTermId(), std::nullopt);
        QCOMPARE(J(detail.order.map["payment_term_name"]), J(""));
        QCOMPARE(detail.lines.size(), size_t(2));
        QCOMPARE(detail.lines[0].productId(), std::optional<qint64>(shop.cement));
        QCOMPARE(detail.lines[0].qty(), 2.0);
        QCOMPARE(detail.lines[0].uomName(), QStringLiteral("Unidad"));
        // Capability keys follow the server.
        QVERIFY(detail.lines[0].map.contains("price_tier_id"));
        QVERIFY(detail.lines[0].map.contains("identity_status"));
        const Json keys = Json::parse(R"(["id","product_id","name","qty","product_uom","price_unit","subtotal","total",
            "price_tier_id","identity_policy","tracking","identity_status","identity_summary"])");
        Json got = Json::array();
        for (const auto &[k, v] : detail.lines[0].map.items())
            got.push_back(k);
        // The expected list is not alphabetical, so this pins the order of the keys as well as the
        // set: one added, dropped or moved key fails.
        QCOMPARE(J(got), J(keys));
    }

    void readWithoutLinesOrOptionalFields()
    {
        Shop shop(brixtest::SessionServerOptions{}, noModules());
        Session s(shop);
        const int empty = shop.addOrder();
        const QuotationDetail none = ok(s.p().getQuotation(empty));
        QVERIFY(none.lines.empty());
        // With no line ids there is nothing to read, so the line model is not called. This count
        // has to come before the second order, whose lines are read.
        QCOMPARE(shop.count("sale.order.line/read"), size_t(0));

        const int id = shop.addOrder({{shop.cement, 1, 10}});
        const QuotationDetail detail = ok(s.p().getQuotation(id));
        QVERIFY(!detail.lines[0].map.contains("price_tier_id"));
        QVERIFY(!detail.lines[0].map.contains("identity_status"));
    }

    void readMissingOrder()
    {
        Shop shop;
        Session s(shop);
        QCOMPARE(failureOf(s.p().getQuotation(999)), QStringLiteral("Cotización no encontrada."));
    }

    void listFilters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("manager");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("own drafts, blanks add no condition") << "   " << false << QStringList{"B-2", "A-1"};
        QTest::newRow("by order name") << "a-1" << false << QStringList{"A-1"};
        QTest::newRow("by customer name") << "sol" << false << QStringList{"B-2", "A-1"};
        // C-3 is given to another salesperson, so it shows only here; the row that searches for
        // sol has the same customer and still leaves it out.
        QTest::newRow("manager sees every salesperson") << "" << true << QStringList{"C-3", "B-2", "A-1"};
    }
    void listFilters()
    {
        QFETCH(QString, text);
        QFETCH(bool, manager);
        QFETCH(QStringList, names);
        brixtest::SessionServerOptions options = fullServer();
        if (manager)
            options.groups = {"sales_team.group_sale_manager"};
        Shop shop(options);
        const int other = shop.srv.server.createRecord("res.users", Json{{"name", "Otro"}, {"login", "otro"}});
        const int a = shop.addOrder(), b = shop.addOrder(), c = shop.addOrder();
        // An order in state sale that no row expects: it would show up if the draft filter were
        // lost.
        shop.addOrder({}, 0, "sale");
        shop.srv.server.writeRecord("sale.order", a, Json{{"name", "A-1"}});
        shop.srv.server.writeRecord("sale.order", b, Json{{"name", "B-2"}});
        shop.srv.server.writeRecord("sale.order", c, Json{{"name", "C-3"}, {"user_id", other}});
        Session s(shop);

        const std::vector<QuotationListRow> rows = ok(s.p().listQuotations(text, QStringLiteral("draft")));
        QStringList got;
        for (const QuotationListRow &row : rows)
            got << row.name();
        QCOMPARE(got, names);
        // front() is reached only when the names matched, and each data row expects at least one
        // name, so rows is not empty here.
        QCOMPARE(rows.front().partnerName(), QStringLiteral("Ferretería Sol"));
        QVERIFY(!rows.front().map.contains("partner_id"));
        const Json kwargs = shop.lastParams("sale.order/search_read")["kwargs"];
        QCOMPARE(J(kwargs["limit"]), J(Json(80)));
        QCOMPARE(J(kwargs["order"]), J("date_order desc, id desc"));
    }

    void writeAppliesLineCommands()
    {
        Shop shop;
        Session s(shop);
        const int id = shop.addOrder({{shop.cement, 2, 10}, {shop.rebar, 1, 5}});
        const Json lines = shop.rec("sale.order", id)["order_line"];

        QuotationWriteValues values;
        values.setPricelist(shop.otherList);
        values.deleteLine(lines[1].get<int>());
        values.changeLine(lines[0].get<int>(), Json{{"product_uom_qty", 4}, {"price_unit", 9.0}});
        values.changeLine(lines[0].get<int>(), Json::object()); // nothing changed: no command
        // The arguments run tier, price, product, unit, quantity: rebar in boxes, 3 at 5.5, with
        // no tier.
        values.addLine(s.p().newSaleLineValues(std::nullopt, 5.5, shop.rebar, shop.box, 3));
        ok(s.p().writeQuotation(id, values));

        QCOMPARE(shop.count("sale.order/write"), size_t(1));
        // Four line edits give three commands, since the empty change adds none: delete rebar,
        // change cement, create the box line.
        QCOMPARE(shop.lastParams("sale.order/write")["args"][1]["order_line"].size(), size_t(3));
        const QuotationDetail detail = ok(s.p().getQuotation(id));
        QCOMPARE(detail.order.pricelistId(), std::optional<qint64>(shop.otherList));
        QCOMPARE(detail.lines.size(), size_t(2));
        QCOMPARE(detail.lines[0].qty(), 4.0);
        QCOMPARE(detail.lines[1].uomId(), std::optional<qint64>(shop.box));
        QCOMPARE(detail.lines[1].priceUnit(), 5.5);
        // 4 at 9.0 plus 3 at 5.5 is 52.5; the deleted rebar line no longer counts.
        QCOMPARE(detail.order.amountTotal(), 4 * 9.0 + 3 * 5.5);
    }

    void emptyWriteMakesNoCallEvenWithoutClient()
    {
        brixtest::SessionHarness h;
        // The harness is not signed in here, so ok() can only pass if empty values return before
        // the client is needed.
        ok(h.provider->writeQuotation(1, QuotationWriteValues{}));
    }

    void newLineValues_data()
    {
        QTest::addColumn<bool>("tiers");
        QTest::addColumn<double>("qty");
        QTest::addColumn<bool>("full");
        QTest::addColumn<QString>("expected");
        // A quantity of -3 is raised to 1.0, and values not given leave no key behind.
        QTest::newRow("negative quantity, nothing else") << true << -3.0 << false << R"({"product_id":4,"product_uom_qty":1.0})";
        QTest::newRow("all values")
            << true << 2.0 << true
            << R"({"product_id":4,"product_uom_qty":2.0,"product_uom":7,"price_unit":9.5,"price_tier_id":3})";
        QTest::newRow("tier dropped without tiers")
            << false << 2.0 << true << R"({"product_id":4,"product_uom_qty":2.0,"product_uom":7,"price_unit":9.5})";
    }
    void newLineValues()
    {
        QFETCH(bool, tiers);
        QFETCH(double, qty);
        QFETCH(bool, full);
        QFETCH(QString, expected);
        brixtest::SessionServerOptions options;
        options.priceTiers = tiers;
        standin::SalesModuleOptions module = noModules();
        // Both switches follow the same column, so the session's options and the installed module
        // agree about tiers.
        module.priceTiers = tiers;
        Shop shop(options, module);
        Session s(shop);
        const SaleLineValues values = full ? s.p().newSaleLineValues(3, 9.5, 4, 7, qty)
                                           : s.p().newSaleLineValues(std::nullopt, std::nullopt, 4, std::nullopt, qty);
        QCOMPARE(J(values.map), expected);
    }
};

QTEST_GUILESS_MAIN(TstQuotations)
#include "tst_quotations.moc"
