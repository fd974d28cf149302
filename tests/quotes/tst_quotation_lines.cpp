// Line services: batches and serials, stock in the order's warehouse, last sale, price lists.
#include "quotes_fixture.h"

using namespace quotestest;

// Every test function builds its own Shop, so records and request counts start fresh each time. It
// seeds the test server directly, then works through the session's provider and checks both sides:
// what the provider answers, and what the server received or now stores. Counts and last-request
// checks depend on the order of calls, so a call inserted in between can change what they see.
class TstQuotationLines : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The application sends no taxes: the server fills a new line's from its product and keeps
    // them on a change of quantity.
    void linesTakeTheProductsTaxes()
    {
        Shop shop;
        standin::Server &s = shop.srv.server;
        // The two products get different rates, so the order's tax total shows which line each tax
        // landed on: only cement contributes.
        const int iva = s.createRecord("account.tax", Json{{"name", "IVA 15%"}, {"amount", 15.0}});
        const int exempt = s.createRecord("account.tax", Json{{"name", "IVA 0%"}, {"amount", 0.0}});
        s.writeRecord("product.product", shop.cement, Json{{"taxes_id", Json::array({iva})}});
        s.writeRecord("product.product", shop.rebar, Json{{"taxes_id", Json::array({exempt})}});
        const int order = shop.addOrder();
        Session ses(shop);
        QuotationWriteValues add;
        add.addLine(ses.p().newSaleLineValues(std::nullopt, 10.0, shop.cement, std::nullopt, 2));
        ok(ses.p().writeQuotation(order, add));
        const qint64 line = ok(ses.p().createSaleOrderLine(order, std::nullopt, shop.rebar, std::nullopt, 5.0, 4));
        // Lines reach the server in two ways, nested in an order write and by a create of their
        // own. Neither request may carry tax_id, or the server's own choice would be overridden.
        QVERIFY(!J(shop.lastParams("sale.order/write")).contains("tax_id"));
        QVERIFY(!J(shop.lastParams("sale.order.line/create")).contains("tax_id"));

        QuotationDetail detail = ok(ses.p().getQuotation(order));
        QCOMPARE(detail.lines.size(), size_t(2));
        // Cement gives 2 x 10.0 = 20 and rebar 5 x 4 = 20, so 40 untaxed. Only cement's 20 is
        // taxed, at 15%, which makes 3.0.
        QCOMPARE(detail.order.amountUntaxed(), 40.0);
        QCOMPARE(detail.order.amountTax(), 3.0);
        QCOMPARE(J(shop.rec("sale.order.line", int(line))["tax_id"]), J(Json::array({exempt})));

        QuotationWriteValues change;
        // The change names the quantity alone. With 4 units at 10.0 the cement line is worth 40,
        // and 15% of that is 6.0; a line that lost its tax on the write would bring the total to
        // 0.
        change.changeLine(detail.lines[0].id().value_or(0), Json{{"product_uom_qty", 4.0}});
        ok(ses.p().writeQuotation(order, change));
        detail = ok(ses.p().getQuotation(order));
        QCOMPARE(detail.order.amountTax(), 6.0);
    }

    void lotsWithStock()
    {
        Shop shop;
        standin::Server &s = shop.srv.server;
        s.writeRecord("product.product", shop.cement, Json{{"tracking", "lot"}});
        s.createRecord("stock.lot", Json{{"name", "L-01"},
                                         {"product_id", shop.cement},
                                         {"product_qty", 5.0},
                                         {"expiration_date", "2027-01-31"},
                                         {"brix_use_own_price", true},
                                         {"brix_price", 9.0}});
        // The lot with no quantity must drop out: three lots are seeded and two come back.
        s.createRecord("stock.lot", Json{{"name", "L-00"}, {"product_id", shop.cement}, {"product_qty", 0.0}});
        s.createRecord("stock.lot", Json{{"name", "L-02"}, {"product_id", shop.cement}, {"product_qty", 2.0}});
        Session ses(shop);

        const std::vector<LotOption> lots = ok(ses.p().saleLotOptions(shop.cement));
        QCOMPARE(lots.size(), size_t(2));
        QCOMPARE(lots[0].name(), QStringLiteral("L-01"));
        QCOMPARE(lots[0].expiry(), QStringLiteral("2027-01-31"));
        QVERIFY(lots[0].useOwnPrice());
        QCOMPARE(lots[0].price(), 9.0);
        // L-02 was created without an expiry date, which has to arrive as an empty string and not
        // as some text for a missing value.
        QCOMPARE(lots[1].expiry(), QString());
        // The stock filter is asked of the server through only_stock, so the request is checked as
        // well as the resulting list.
        QCOMPARE(J(shop.lastParams("product.product/brix_lot_prices_load")["kwargs"]["only_stock"]), J(true));
    }

    // Each row is a raw server reply. An empty failure means the call must succeed with that many
    // lots; when a failure is given, the rows column isn't checked.
    void lotAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("failure");
        // The bare 5 between the two maps is dropped without failing the reply, so three entries
        // give 2 lots.
        QTest::newRow("non-map rows skipped") << R"({"rows":[{"lot_id":1},5,{"lot_id":2}]})" << 2 << "";
        QTest::newRow("error wins over rows")
            << R"({"error":"Sin acceso a lotes","rows":[{"lot_id":1}]})" << 0 << "Sin acceso a lotes";
        // A null error counts as no error, so the one row is still read.
        QTest::newRow("null error") << R"({"error":null,"rows":[{"lot_id":1}]})" << 1 << "";
        // A reply of the wrong shape gives an empty list, not a failure.
        QTest::newRow("not a map") << R"([1,2])" << 0 << "";
    }
    // Replaces the server method with one that returns the row's reply as it is. The provider is
    // asked once for the failure text and, if that is empty, a second time for the lots, so the
    // canned method has to answer repeatedly.
    void lotAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(int, rows);
        QFETCH(QString, failure);
        Shop shop;
        const Json reply = Json::parse(answer.toStdString());
        shop.srv.server.registerMethod("product.product", "brix_lot_prices_load",
                                       [reply](const standin::CallRequest &) { return reply; });
        Session s(shop);
        QCOMPARE(failureOf(s.p().saleLotOptions(shop.cement)), failure);
        if (failure.isEmpty())
            QCOMPARE(int(ok(s.p().saleLotOptions(shop.cement)).size()), rows);
    }

    void lineSelections()
    {
        Shop shop;
        standin::Server &s = shop.srv.server;
        s.writeRecord("product.product", shop.cement, Json{{"tracking", "serial"}});
        const int a = s.createRecord("stock.lot", Json{{"name", "SN-1"}, {"product_id", shop.cement}, {"product_qty", 1.0}});
        const int b = s.createRecord("stock.lot", Json{{"name", "SN-2"}, {"product_id", shop.cement}, {"product_qty", 1.0}});
        const int order = shop.addOrder();
        Session ses(shop);
        QuotationWriteValues add;
        // Quantity 2 on a serial-tracked product needs two serials, which lets the test see the
        // line half filled and then complete.
        add.addLine(ses.p().newSaleLineValues(std::nullopt, 10.0, shop.cement, std::nullopt, 2));
        ok(ses.p().writeQuotation(order, add));
        // The line's id is read from the server's record; the order started with no lines, so the
        // first entry is the one just added.
        const qint64 line = shop.rec("sale.order", order)["order_line"][0].get<qint64>();

        ok(ses.p().addSaleLineIdentity(line, a, 1));
        // The order is fetched again after each selection, because the row is a copy taken when it
        // was read.
        QuotationLineRow row = ok(ses.p().getQuotation(order)).lines[0];
        QVERIFY(row.sellerPicksIdentities());
        // One serial of quantity 1 against a line of 2 leaves the selection incomplete.
        QVERIFY(!row.identitiesComplete());
        ok(ses.p().addSaleLineIdentity(line, b, 1));
        row = ok(ses.p().getQuotation(order)).lines[0];
        QVERIFY(row.identitiesComplete());
        QCOMPARE(row.identitySummary(), QStringLiteral("SN-1 x1, SN-2 x1"));
        const auto writes = shop.srv.server.requestsTo("sale.order.line/write");
        QCOMPARE(writes.size(), size_t(2));
        // The second write carries only serial b, as a create command (0). Adding a serial doesn't
        // resend those chosen before, so serial a must survive on the server, as the summary above
        // shows.
        QCOMPARE(
            J(writes[1].params()["args"][1]),
            J(Json{{"brix_identity_selection_ids", Json::array({Json::array({0, 0, Json{{"lot_id", b}, {"quantity", 1.0}}})})}}));

        ok(ses.p().clearSaleLineIdentities(line));
        // Clearing is a single command 5, which empties the whole relation without naming the
        // selections' ids.
        QCOMPARE(J(shop.lastParams("sale.order.line/write")["args"][1]),
                 J(Json::parse(R"({"brix_identity_selection_ids":[[5,0,0]]})")));
        QCOMPARE(shop.rec("sale.order.line", int(line))["brix_identity_selection_ids"].size(), size_t(0));
    }

    void stockInTheOrdersWarehouse()
    {
        Shop shop;
        standin::Server &s = shop.srv.server;
        const int north = s.createRecord("stock.warehouse", Json{{"name", "Norte"}});
        const int south = s.createRecord("stock.warehouse", Json{{"name", "Sur"}});
        s.createRecord("brix.stock.level", Json{{"product_id", shop.cement}, {"warehouse_id", north}, {"quantity", 7.0}});
        s.createRecord("brix.stock.level", Json{{"product_id", shop.cement}, {"warehouse_id", south}, {"quantity", 2.0}});
        // The product's own total, 9, is the sum of the two warehouses (7 + 2), so each of the
        // three answers below can only come from one source.
        s.writeRecord("product.product", shop.cement, Json{{"qty_available", 9.0}});
        // The third order is left without a warehouse, which makes its stock the product's total.
        const int inNorth = shop.addOrder(), inSouth = shop.addOrder(), nowhere = shop.addOrder();
        s.writeRecord("sale.order", inNorth, Json{{"warehouse_id", north}});
        s.writeRecord("sale.order", inSouth, Json{{"warehouse_id", south}});
        Session ses(shop);
        SalesSessionProvider &p = ses.p();

        StockForOrder stock = ok(p.productStockForOrder(inNorth, shop.cement));
        QCOMPARE(stock.qtyAvailable(), std::optional<double>(7.0));
        QVERIFY(stock.isStocked());
        QCOMPARE(ok(p.productStockForOrder(inSouth, shop.cement)).qtyAvailable(), std::optional<double>(2.0));
        QCOMPARE(ok(p.productStockForOrder(nowhere, shop.cement)).qtyAvailable(), std::optional<double>(9.0));
        // This looks at the most recent product read, so it must directly follow the query for the
        // order without a warehouse: that read may not name one in its context.
        QVERIFY(!shop.lastParams("product.product/read")["kwargs"]["context"].contains("warehouse"));
        // Stock not split by warehouse is all in the first one.
        s.writeRecord("product.product", shop.rebar, Json{{"qty_available", 4.0}});
        // Rebar has a total but no level per warehouse. The whole 4 counts for Norte, created
        // first, and Sur gets 0 and not the total again.
        QCOMPARE(ok(p.productStockForOrder(inNorth, shop.rebar)).qtyAvailable(), std::optional<double>(4.0));
        QCOMPARE(ok(p.productStockForOrder(inSouth, shop.rebar)).qtyAvailable(), std::optional<double>(0.0));
        // Known warehouses are not asked again.
        QCOMPARE(shop.count("sale.order/read"), size_t(3));
        ok(p.productStockForOrder(inNorth, shop.cement));
        QCOMPARE(shop.count("sale.order/read"), size_t(3));
        // Having no warehouse is an answer too: the entry exists and holds an empty value, so this
        // order isn't looked up again either.
        QCOMPARE(p.warehouseIdByOrder().at(nowhere), std::nullopt);
    }

    void warehouseCacheKeepsOnlyAnswers()
    {
        Shop shop;
        const int north = shop.srv.server.createRecord("stock.warehouse", Json{{"name", "Norte"}});
        shop.srv.server.createRecord("brix.stock.level",
                                     Json{{"product_id", shop.cement}, {"warehouse_id", north}, {"quantity", 7.0}});
        const int order = shop.addOrder();
        shop.srv.server.writeRecord("sale.order", order, Json{{"warehouse_id", north}});
        Session ses(shop);
        SalesSessionProvider &p = ses.p();

        // The fault hits one read only. The stock call still succeeds, with 0.0 in place of 7.0,
        // and must leave no entry behind; otherwise the order would stay without its warehouse for
        // the rest of the session.
        shop.srv.server.addFault("sale.order/read", standin::Fault::httpStatus(502));
        QCOMPARE(ok(p.productStockForOrder(order, shop.cement)).qtyAvailable(), std::optional<double>(0.0));
        QVERIFY(!p.warehouseIdByOrder().count(order));
        // The same call now reads the warehouse, finds 7.0 and stores the id.
        QCOMPARE(ok(p.productStockForOrder(order, shop.cement)).qtyAvailable(), std::optional<double>(7.0));
        QCOMPARE(p.warehouseIdByOrder().at(order), std::optional<qint64>(north));

        // A new sign-in asks again.
        ok(p.logout());
        ok(p.login(shop.srv.config()));
        // The log is emptied after the sign-in, so the single read counted below belongs to the
        // stock query and shows that the stored warehouse was dropped.
        shop.srv.server.clearLog();
        ok(p.productStockForOrder(order, shop.cement));
        QCOMPARE(shop.count("sale.order/read"), size_t(1));
    }

    void lastSale()
    {
        Shop shop;
        const int old = shop.addOrder({{shop.cement, 3, 9.0}}, 0, "sale");
        const int recent = shop.addOrder({{shop.cement, 5, 8.5}}, 0, "sale");
        shop.addOrder({{shop.cement, 9, 1.0}}); // a draft is no sale
        // The dates are set by hand, so the order of the two sales doesn't hang on when the test
        // runs.
        shop.srv.server.writeRecord("sale.order", old, Json{{"date_order", "2026-01-10 10:00:00"}});
        shop.srv.server.writeRecord("sale.order", recent, Json{{"date_order", "2026-02-20 10:00:00"}});
        Session ses(shop);

        const auto sale = ok(ses.p().getPartnerProductLastSale(shop.customer, shop.cement));
        QVERIFY(sale);
        // 5 units at 8.5 identify the February order; 3 at 9.0 would be the older one and 9 at 1.0
        // the draft.
        QCOMPARE(sale->qty(), 5.0);
        QCOMPARE(sale->priceUnit(), 8.5);
        QCOMPARE(sale->uomName(), QStringLiteral("Unidad"));
        // The time part of the order date is cut off: "2026-02-20 10:00:00" becomes "2026-02-20".
        QCOMPARE(sale->invoiceDate(), QStringLiteral("2026-02-20"));
        QCOMPARE(ok(ses.p().getPartnerProductLastSale(shop.customer, shop.rebar)), std::nullopt); // server answers false

        goOffline(shop, ses.p());
        QVERIFY(!ses.p().isOnline());
        // Offline the call succeeds with the same empty value as for a product never sold, and
        // sends no request. A caller that needs to tell the two apart has to check isOnline.
        QCOMPARE(ok(ses.p().getPartnerProductLastSale(shop.customer, shop.cement)), std::nullopt);
        QCOMPARE(shop.count("res.partner/mobile_get_product_last_sale"), size_t(0));
    }

    void allowedPriceLists()
    {
        brixtest::SessionServerOptions options = fullServer();
        // Adds the relation from partners to their allowed lists. The provider finds the field's
        // name by itself, as the check after the sign-in shows.
        options.partnerPricelistM2m = true;
        Shop shop(options);
        standin::Server &s = shop.srv.server;
        const int lower = s.createRecord("product.pricelist", Json{{"name", "aaa minúsculas"}});
        // The ids are stored with the lowercase list first, so the expected names can't come from
        // the stored order.
        s.writeRecord("res.partner", shop.customer,
                      Json{{"x_allowed_partner_pricelist_ids", Json::array({lower, shop.pricelist, shop.otherList})}});
        const int none = s.createRecord("res.partner", Json{{"name", "Sin listas"}});
        Session ses(shop);
        QCOMPARE(ses.p().partnerPricelistM2mField(), std::optional<QString>(QStringLiteral("x_allowed_partner_pricelist_ids")));

        QStringList names;
        for (const PricelistOption &option : ok(ses.p().getPartnerPricelists(shop.customer)))
            names << option.name;
        // Names sort with case counting, capitals before small letters: "aaa minúsculas" comes
        // last, though ignoring case would put it first.
        QCOMPARE(names, (QStringList{"Detalle", "Mayoreo", "aaa minúsculas"}));

        // Drops the first partner's price list read from the log, so the zero below speaks only
        // for the partner without lists.
        shop.srv.server.clearLog();
        QVERIFY(ok(ses.p().getPartnerPricelists(none)).empty());
        // With no allowed ids there is nothing to read, so the empty result must come without a
        // price list request.
        QCOMPARE(shop.count("product.pricelist/read"), size_t(0));
    }
};

QTEST_GUILESS_MAIN(TstQuotationLines)
#include "tst_quotation_lines.moc"
