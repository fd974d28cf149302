// Price tiers, price preview and the below-cost check with its trial line.
#include "quotes_fixture.h"

#include <standin/catalog_module.h>

using namespace quotestest;

namespace {

// The shop with extra-unit lines: the box of cement costs 3 more per unit.
struct UnitShop : Shop {
    // The default argument is evaluated before the object exists, which is why withUnits must be
    // static. The catalog module is installed before the extra-price record is created.
    UnitShop(brixtest::SessionServerOptions options = withUnits()) : Shop(options)
    {
        standin::installCatalogModule(srv.server);
        const int tmpl = rec("product.product", cement)["product_tmpl_id"].get<int>();
        srv.server.createRecord("product.template.uom.line",
                                Json{{"product_tmpl_id", tmpl}, {"uom_id", box}, {"price_extra", 3.0}});
    }
    // Starts from the full server and only switches the unit lines on, so a test using UnitShop
    // differs from one using Shop in the extra prices alone.
    static brixtest::SessionServerOptions withUnits()
    {
        brixtest::SessionServerOptions o = fullServer();
        o.uomLines = true;
        return o;
    }
};

// Rows that are not valid tiers become -1 and are not skipped, so the result has one entry per row
// and a bad row shows up in the comparison.
std::vector<double> pricesOf(const std::vector<TierPriceRow> &rows)
{
    std::vector<double> prices;
    for (const TierPriceRow &row : rows)
        prices.push_back(TierPriceOption::fromMap(row) ? TierPriceOption::fromMap(row)->price : -1);
    return prices;
}

} // namespace

// The price calls share one idea: a price from the server is raised by the extra of the chosen
// unit, if there is one. The tests tell apart three endings that are easy to confuse: a price, a
// quiet fallback or empty list, and a failure. The below-cost check works differently, by creating
// a trial line on the order and deleting it again.
class TstPricing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tiersFromServer()
    {
        Shop shop;
        shop.srv.server.createRecord("product.pricelist.item", Json{{"pricelist_id", shop.pricelist},
                                                                    {"product_id", shop.cement},
                                                                    {"min_quantity", 50.0},
                                                                    {"fixed_price", 8.0},
                                                                    {"tier_name", "Mayoreo 50+"}});
        shop.srv.server.createRecord("product.pricelist.item", Json{{"pricelist_id", shop.pricelist},
                                                                    {"product_id", shop.cement},
                                                                    {"min_quantity", 10.0},
                                                                    {"fixed_price", 9.0},
                                                                    {"tier_name", "Mayoreo 10+"}});
        Session s(shop);
        const auto rows = ok(s.p().getTierPriceOptions(shop.customer, shop.pricelist, shop.cement, std::nullopt, 12));
        // The tier from 50 is offered although only 12 are wanted: the list shows what could be
        // had, not just what applies now. It runs from the lower minimum quantity to the higher,
        // though the records were created the other way round.
        QCOMPARE(pricesOf(rows), (std::vector<double>{9.0, 8.0}));
        QCOMPARE(TierPriceOption::fromMap(rows[0])->tierName, QStringLiteral("Mayoreo 10+"));
        QVERIFY(rows[0].map.contains("min_quantity")); // every key of the server is kept
        const Json params = shop.lastParams("sale.order.line/tier_price_get_options");
        QCOMPARE(J(params["args"]), J(Json::array({shop.cement})));
        // The names are collected in the order they were sent, and the comparison below fixes that
        // order as well as the set of names.
        Json keys = Json::array();
        for (const auto &[k, v] : params["kwargs"].items())
            keys.push_back(k);
        QCOMPARE(J(keys), J(Json::parse(R"(["partner_id","pricelist_id","quantity","uom_id","context"])")));
        // A missing unit is sent as null here, whereas the credit calls send false for a value not
        // given.
        QVERIFY(params["kwargs"]["uom_id"].is_null());
    }

    void tiersRaisedByUnitExtra()
    {
        UnitShop shop;
        // A fixed reply mixes the shapes to be handled: a numeric price, an entry that is no row
        // at all, a price as text and a row without a price.
        shop.srv.server.registerMethod("sale.order.line", "tier_price_get_options", [](const standin::CallRequest &) -> Json {
            return Json::parse(
                R"([{"tier_id":1,"tier_name":"A","price":10},5,{"tier_id":2,"tier_name":"B","price":"12.5"},{"tier_id":3}])");
        });
        Session s(shop);
        const auto raised = ok(s.p().getTierPriceOptions(std::nullopt, std::nullopt, shop.cement, shop.box, 1));
        // The box adds 3 to each: 10 gives 13, the text "12.5" gives 15.5, and the missing price
        // counts as 0 and gives 3. The bare 5 is dropped, so four entries become three.
        QCOMPARE(pricesOf(raised), (std::vector<double>{13.0, 15.5, 3.0}));
        // Without an extra price the rows stay exactly as sent.
        const auto plain = ok(s.p().getTierPriceOptions(std::nullopt, std::nullopt, shop.cement, shop.unit, 1));
        // Index 1 is the second tier, so the bare 5 is dropped in this case too. The price is
        // still text, which shows that rows are rewritten only when there is an extra to add.
        QCOMPARE(J(plain[1].map), J(Json::parse(R"({"tier_id":2,"tier_name":"B","price":"12.5"})")));
    }

    // A missing method is a lasting fact about the server, while a dropped connection may be over
    // by the next call. Only the first may switch the tiers off for the session.
    void tiersOff_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("stillOn");
        QTest::newRow("method missing switches tiers off") << "missing" << false;
        QTest::newRow("dropped connection keeps them") << "drop" << true;
    }
    void tiersOff()
    {
        QFETCH(QString, how);
        QFETCH(bool, stillOn);
        Shop shop;
        if (how == QLatin1String("missing"))
            shop.srv.server.removeMethod("sale.order.line", "tier_price_get_options");
        else
            shop.srv.server.addFault("sale.order.line/tier_price_get_options", standin::Fault::drop());
        Session s(shop);
        // The tiers count as present until a call proves otherwise, so the flag has to be read
        // both before and after the call.
        QVERIFY(s.p().hasPriceTiers());
        // Both cases give an empty list and no error, so the flag alone tells a caller which one
        // happened.
        QVERIFY(ok(s.p().getTierPriceOptions(std::nullopt, std::nullopt, shop.cement, std::nullopt, 1)).empty());
        QCOMPARE(s.p().hasPriceTiers(), stillOn);
    }

    // When the server is known to have no tiers, the empty list comes without a request.
    void noTierCapabilityMakesNoCall()
    {
        Shop shop(brixtest::SessionServerOptions{}, noModules());
        Session s(shop);
        QVERIFY(ok(s.p().getTierPriceOptions(std::nullopt, shop.pricelist, shop.cement, std::nullopt, 1)).empty());
        QCOMPARE(shop.count("sale.order.line/tier_price_get_options"), size_t(0));
    }

    // The id decides whether a row is a tier, and it must be a number: "4" as text is rejected.
    // The price is treated more gently: text is parsed, and a missing or unreadable price becomes
    // 0.
    void tierOption_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("price");
        QTest::newRow("number") << R"({"tier_id":4,"tier_name":"X","price":7.25})" << true << 7.25;
        QTest::newRow("price as text") << R"({"tier_id":4,"price":"12.5"})" << true << 12.5;
        QTest::newRow("no price") << R"({"tier_id":4})" << true << 0.0;
        QTest::newRow("unparsable price") << R"({"tier_id":4,"price":"abc"})" << true << 0.0;
        QTest::newRow("textual id") << R"({"tier_id":"4","price":1})" << false << 0.0;
        QTest::newRow("no id") << R"({"price":1})" << false << 0.0;
    }
    void tierOption()
    {
        QFETCH(QString, row);
        QFETCH(bool, valid);
        QFETCH(double, price);
        const auto option = TierPriceOption::fromMap(Json::parse(row.toStdString()));
        QCOMPARE(option.has_value(), valid);
        // An invalid row gives an empty optional, which must not be dereferenced.
        if (valid)
            QCOMPARE(option->price, price);
    }

    void previewFromPriceList()
    {
        UnitShop shop;
        // The rule starts at 10, so a quantity of 12 gets 8 and a quantity of 2 gets the list
        // price of 10. The fallback passed in is 1, so neither result can be mistaken for it.
        shop.srv.server.createRecord(
            "product.pricelist.item",
            Json{{"pricelist_id", shop.pricelist}, {"product_id", shop.cement}, {"min_quantity", 10.0}, {"fixed_price", 8.0}});
        Session s(shop);
        SalesSessionProvider &p = s.p();
        QCOMPARE(ok(p.computePriceUnitPreview(shop.customer, shop.pricelist, shop.cement, 1.0, 12)), 8.0);
        QCOMPARE(ok(p.computePriceUnitPreview(shop.customer, shop.pricelist, shop.cement, 1.0, 2)), 10.0);
        // The list gives 8 for 12 units and the box adds 3, which makes 11.
        QCOMPARE(ok(p.computePriceUnitPreview(shop.customer, shop.pricelist, shop.cement, 1.0, 12, shop.box)), 11.0);
        // The unit also travels in the context of the call, in addition to the extra added to its
        // result.
        QCOMPARE(J(shop.lastParams("product.pricelist/price_get")["kwargs"]["context"]["uom"]), J(Json(shop.box)));
        // Without a price list: the fallback, without the unit's extra price.
        QCOMPARE(ok(p.computePriceUnitPreview(shop.customer, std::nullopt, shop.cement, 4.0, 12, shop.box)), 4.0);
        // A failing call: the fallback.
        shop.srv.server.addFault("product.pricelist/price_get", standin::Fault::rpcError("odoo.exceptions.UserError", "x"));
        // The fallback 4.5 differs from the 8 that the list would give, so a pass shows that the
        // error was absorbed.
        QCOMPARE(ok(p.computePriceUnitPreview(shop.customer, shop.pricelist, shop.cement, 4.5, 12)), 4.5);
    }

    // A unit whose extra price cannot be read gives no price rather than one without the extra.
    void unknownUnitExtraGivesNoPrice()
    {
        UnitShop shop;
        shop.srv.server.createRecord(
            "product.pricelist.item",
            Json{{"pricelist_id", shop.pricelist}, {"product_id", shop.cement}, {"min_quantity", 1.0}, {"fixed_price", 8.0}});
        shop.srv.server.registerMethod("sale.order.line", "tier_price_get_options", [](const standin::CallRequest &) -> Json {
            return Json::parse(R"([{"tier_id":1,"tier_name":"A","price":10}])");
        });
        Session s(shop);
        SalesSessionProvider &p = s.p();
        const standin::Fault down = standin::Fault::rpcError("odoo.exceptions.AccessError", "x");
        // The fault is used up by one call, so the next request for the same unit succeeds. It is
        // added again further down for the tier options.
        shop.srv.server.addFault("product.template.uom.line/search_read", down);
        QCOMPARE(failureOf(p.computePriceUnitPreview(shop.customer, shop.pricelist, shop.cement, 1.0, 1, shop.box)),
                 SalesSessionProvider::unknownUnitExtraMessage());
        // The failed read must not be remembered as "no extra": the same question asked again
        // gives 8 plus 3.
        QCOMPARE(ok(p.computePriceUnitPreview(shop.customer, shop.pricelist, shop.cement, 1.0, 1, shop.box)), 11.0);
        shop.srv.server.addFault("product.template.uom.line/search_read", down);
        // The plain unit has no extra, but with the search failing that cannot be known, so even
        // this unit gives an error and not a price that might be too low.
        QCOMPARE(failureOf(p.getTierPriceOptions(shop.customer, shop.pricelist, shop.cement, shop.unit, 1)),
                 SalesSessionProvider::unknownUnitExtraMessage());
        QCOMPARE(pricesOf(ok(p.getTierPriceOptions(shop.customer, shop.pricelist, shop.cement, shop.box, 1))),
                 (std::vector<double>{13.0}));
    }

    void previewReadsTextKeyAndTextPrice()
    {
        UnitShop shop;
        // The reply is keyed by the price list's id as text and holds the price as text, and both
        // must be understood.
        shop.srv.server.registerMethod("product.pricelist", "price_get", [](const standin::CallRequest &) -> Json {
            return Json{{"7", "99.5"}};
        });
        Session s(shop);
        // List 7 is found under the key "7", and 99.5 plus the box's 3 makes 102.5. List 8 is not
        // in the reply, so the next call falls back to 1, with no extra for the plain unit.
        QCOMPARE(ok(s.p().computePriceUnitPreview(std::nullopt, 7, shop.cement, 1.0, 1, shop.box)), 102.5);
        QCOMPARE(ok(s.p().computePriceUnitPreview(std::nullopt, 8, shop.cement, 1.0, 1, shop.unit)), 1.0);
    }

    void costCheckRefusesBelowCost()
    {
        Shop shop;
        Session s(shop);
        const int order = shop.addOrder();
        // The cost is 6, so a price of 5 is refused, and the server's own wording reaches the
        // caller unchanged.
        QCOMPARE(failureOf(s.p().validateNotBelowCost(order, std::nullopt, shop.cement, std::nullopt, 5.0, 2)),
                 QString::fromStdString(standin::belowCostMessage("Cemento", 5.0, 6.0)));
        // A refused check must leave the order as empty as it was.
        QCOMPARE(shop.rec("sale.order", order)["order_line"].size(), size_t(0));
    }

    // A price of 7 is above the cost of 6, so the trial line really is created and has to be
    // deleted again.
    void costCheckTrialLineIsRemoved()
    {
        Shop shop;
        Session s(shop);
        const int order = shop.addOrder();
        shop.srv.server.writeRecord("product.product", shop.cement, Json{{"description_sale", "Saco de 42.5 kg"}});
        // A quantity of 0 is passed on purpose: the trial line is created with 1 instead.
        ok(s.p().validateNotBelowCost(order, std::nullopt, shop.cement, shop.unit, 7.0, 0));
        const Json created = shop.lastParams("sale.order.line/create")["args"][0];
        // The name joins the product's name and its sales description with a line break, and the
        // price is the one under test.
        QCOMPARE(J(created), J(Json{{"order_id", order},
                                    {"product_id", shop.cement},
                                    {"name", "Cemento\nSaco de 42.5 kg"},
                                    {"product_uom_qty", 1.0},
                                    {"product_uom", shop.unit},
                                    {"price_unit", 7.0}}));
        // These context keys keep Odoo from logging the change on the document, so the deletion
        // leaves no trace for the user.
        const Json context = shop.lastParams("sale.order.line/unlink")["kwargs"]["context"];
        QCOMPARE(J(context["tracking_disable"]), J(true));
        QCOMPARE(J(context["mail_create_nolog"]), J(true));
        QCOMPARE(shop.rec("sale.order", order)["order_line"].size(), size_t(0));
    }

    void costCheckRetriesTheDeletion_data()
    {
        QTest::addColumn<int>("failures");
        QTest::newRow("one failure: retried") << 1;
        QTest::newRow("two failures: reported") << 2;
    }
    // The deletion is tried at most twice. With one fault the second attempt works and the check
    // passes; with two the caller gets an error.
    void costCheckRetriesTheDeletion()
    {
        QFETCH(int, failures);
        Shop shop;
        Session s(shop);
        const int order = shop.addOrder();
        shop.srv.server.addFault("sale.order.line/unlink",
                                 standin::Fault::rpcError("odoo.exceptions.UserError", "bloqueado").times(failures));
        const QString failure = failureOf(s.p().validateNotBelowCost(order, std::nullopt, shop.cement, std::nullopt, 7.0, 1));
        // The count is 2 in both rows: one retry after the first failure, and no third attempt
        // after the second.
        QCOMPARE(shop.count("sale.order.line/unlink"), size_t(2));
        if (failures == 1) {
            QCOMPARE(failure, QString());
            QCOMPARE(shop.rec("sale.order", order)["order_line"].size(), size_t(0));
        } else {
            // The price itself was acceptable, but the line could not be removed. The error must
            // say so and carry the server's reason, because the order now holds a line that the
            // user never added.
            QVERIFY2(failure.contains(QStringLiteral("línea de prueba")) && failure.contains(QStringLiteral("bloqueado")),
                     qPrintable(failure));
        }
    }

    void costCheckOnDeletedOrderAndWithoutModule()
    {
        Shop shop;
        Session s(shop);
        // No order has the id 999, and the caller gets the provider's plain message for it.
        QCOMPARE(failureOf(s.p().validateNotBelowCost(999, std::nullopt, shop.cement, std::nullopt, 7.0, 1)),
                 QStringLiteral("Cotización no encontrada."));

        standin::SalesModuleOptions module;
        // Without the module nothing on the server compares price and cost, so a trial line would
        // prove nothing. A price of 0.5 passes and no line is created.
        module.belowCost = false;
        Shop plain(brixtest::SessionServerOptions{}, module);
        Session t(plain);
        ok(t.p().validateNotBelowCost(plain.addOrder(), std::nullopt, plain.cement, std::nullopt, 0.5, 1));
        QCOMPARE(plain.count("sale.order.line/create"), size_t(0));
    }
};

QTEST_GUILESS_MAIN(TstPricing)
#include "tst_pricing.moc"
