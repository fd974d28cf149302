// Customer credit, payment terms and the change of customer with re-pricing.
#include "quotes_fixture.h"

#include <standin/catalog_module.h>

using namespace quotestest;

namespace {

// The shop's customer may owe 1000 and owes 200.
void giveCredit(Shop &shop)
{
    shop.srv.server.writeRecord("res.partner", shop.customer, Json{{"credit_limit", 1000.0}, {"brix_credit_used", 200.0}});
}

} // namespace

// The tests seed a Shop with credit, terms and price lists, open a Session on it and call the
// provider returned by s.p(). They then check both what the caller gets and what reached the
// server, through the last parameters, the request counts and the stored records. A refused
// payment term comes back as a normal PaymentTermCheck, so it is unwrapped with ok(); failureOf()
// is for calls that end in an error.
class TstCredit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Asks for 900 against 800 available without naming a term. The reply still lists the terms
    // one by one, so immediate payment stays on offer while 30 days does not.
    void creditInfo()
    {
        Shop shop;
        giveCredit(shop);
        const int order = shop.addOrder();
        Session s(shop);
        const CreditInfo info = ok(s.p().getQuotationCreditInfo(order, std::nullopt, 900));
        QVERIFY(info.enabled());
        QCOMPARE(info.availableAmount(), 800.0);
        // The amount comes before the term here, and a term that was not given travels as false,
        // not as null.
        QCOMPARE(J(shop.lastParams("sale.order/mobile_get_credit_info")["args"]), J(Json::array({order, 900.0, false})));
        const std::vector<CreditTermOption> terms = info.terms();
        QCOMPARE(terms.size(), size_t(2));
        QVERIFY(terms[0].offered()); // immediate payment
        QVERIFY(!terms[1].offered()); // 30 days for more than the available credit

        // A server error while reading the credit is not passed on as a failure: ok() still
        // unwraps a result, and that result is merely not enabled. Callers must therefore look at
        // enabled() before using the amounts.
        shop.srv.server.addFault("sale.order/mobile_get_credit_info", standin::Fault::httpStatus(500));
        QVERIFY(!ok(s.p().getQuotationCreditInfo(order, shop.days30, 10)).enabled());
    }

    // With no modules on the server, the provider answers the credit questions itself and changes
    // the term with a plain write on the order.
    void withoutCreditModule()
    {
        Shop shop(brixtest::SessionServerOptions{}, noModules());
        const int order = shop.addOrder();
        Session s(shop);
        QVERIFY(!s.p().hasCreditControl());
        QVERIFY(!ok(s.p().getQuotationCreditInfo(order, std::nullopt, 1)).enabled());
        // Even an amount of 1e9 passes, because nothing is there to check it. ok() alone does not
        // prove that credit was examined; enabled() being false tells the two cases apart.
        const PaymentTermCheck check = ok(s.p().validateQuotationPaymentTerm(order, shop.days30, 1e9));
        QVERIFY(check.ok() && !check.enabled());
        QCOMPARE(check.message(), QStringLiteral("Crédito no instalado."));

        // The order gets a term first, so that clearing it is a visible change. Passing nullopt
        // must write false, which the record then shows as null.
        shop.srv.server.writeRecord("sale.order", order, Json{{"payment_term_id", shop.days30}});
        ok(s.p().applyQuotationPaymentTerm(order, std::nullopt));
        QVERIFY(shop.rec("sale.order", order)["payment_term_id"].is_null());
        QCOMPARE(J(shop.lastParams("sale.order/write")["args"][1]), J(Json{{"payment_term_id", false}}));
        // Adding the two counts checks in one comparison that neither credit method was called.
        QCOMPARE(shop.count("sale.order/mobile_validate_payment_term") + shop.count("sale.order/mobile_get_credit_info"),
                 size_t(0));
    }

    // A plain double column cannot say "no amount", so -1 stands for it. The other two rows lie on
    // either side of the 800 available.
    void termValidation_data()
    {
        QTest::addColumn<bool>("withTerm");
        QTest::addColumn<double>("amount"); // < 0: none
        QTest::addColumn<bool>("accepted");
        QTest::newRow("nothing given: false, false") << false << -1.0 << true;
        QTest::newRow("30 days within the credit") << true << 500.0 << true;
        QTest::newRow("30 days over the credit") << true << 900.0 << false;
    }
    void termValidation()
    {
        QFETCH(bool, withTerm);
        QFETCH(double, amount);
        QFETCH(bool, accepted);
        Shop shop;
        giveCredit(shop);
        const int order = shop.addOrder();
        Session s(shop);
        const std::optional<qint64> term = withTerm ? std::optional<qint64>(shop.days30) : std::nullopt;
        // The test is >= 0, so a row with amount 0 would send a real zero, and only a negative one
        // leaves the amount out.
        const std::optional<double> sum = amount >= 0 ? std::optional<double>(amount) : std::nullopt;
        const PaymentTermCheck check = ok(s.p().validateQuotationPaymentTerm(order, term, sum));
        QVERIFY(check.enabled());
        QCOMPARE(check.ok(), accepted);
        // Once the check is enabled, ok() and refused() must be opposites. Without the credit
        // module ok() is true although nothing was checked.
        QCOMPARE(check.refused(), !accepted);
        if (!accepted)
            QVERIFY2(check.message().contains(QStringLiteral("800.00")), qPrintable(check.message()));
        // Here the term precedes the amount, the reverse of mobile_get_credit_info. Each missing
        // value is sent as false in its own place, so the first row sends the order id, false,
        // false.
        const Json args = shop.lastParams("sale.order/mobile_validate_payment_term")["args"];
        QCOMPARE(J(args), J(Json::array({order, withTerm ? Json(shop.days30) : Json(false), sum ? Json(*sum) : Json(false)})));
    }

    void applyGoesThroughTheServerEvenWithAStaleOfflineFlag()
    {
        Shop shop;
        giveCredit(shop);
        const int order = shop.addOrder({{shop.cement, 100, 9.0}}); // 900 > 800 available
        // No amount is passed when the term is applied below, so the 900 has to come from the
        // order itself. Cash is stored as the current term to show that a refusal leaves it in
        // place.
        shop.srv.server.writeRecord("sale.order", order, Json{{"amount_total", 900.0}, {"payment_term_id", shop.cash}});
        Session s(shop);
        goOffline(shop, s.p());
        QVERIFY(!s.p().isOnline());

        const PaymentTermCheck refused = ok(s.p().applyQuotationPaymentTerm(order, shop.days30));
        QVERIFY(refused.refused());
        QCOMPARE(J(shop.rec("sale.order", order)["payment_term_id"]), J(Json(shop.cash)));
        // The refusal has to come before any write. Comparing the stored term alone would miss a
        // write that was made and then undone.
        QCOMPARE(shop.count("sale.order/write"), size_t(0));
        QVERIFY(ok(s.p().validateQuotationPaymentTerm(order, shop.days30)).refused());
        QVERIFY(ok(s.p().getQuotationCreditInfo(order, shop.days30, 900)).enabled());

        // Only the used credit changes: 1000 less 0 now covers the 900, so the same order and term
        // that were refused above are accepted.
        shop.srv.server.writeRecord("res.partner", shop.customer, Json{{"brix_credit_used", 0.0}});
        QVERIFY(ok(s.p().applyQuotationPaymentTerm(order, shop.days30)).ok());
        QCOMPARE(J(shop.rec("sale.order", order)["payment_term_id"]), J(Json(shop.days30)));

        // A connection that really fails is a failure, never a pass.
        shop.srv.server.addFault("sale.order/mobile_validate_payment_term", standin::Fault::drop().always());
        // The drop applies to every call, so a repeated attempt could not succeed either. Only the
        // presence of an error text is checked, not its wording.
        QVERIFY(!failureOf(s.p().validateQuotationPaymentTerm(order, shop.days30)).isEmpty());
    }

    // Changing the customer also moves the invoice address, the price list and the payment term,
    // then asks for new prices and writes the lines whose price differs.
    void changeOfCustomerReprices()
    {
        Shop shop;
        standin::Server &srv = shop.srv.server;
        srv.createRecord(
            "product.pricelist.item",
            Json{{"pricelist_id", shop.otherList}, {"product_id", shop.cement}, {"min_quantity", 1.0}, {"fixed_price", 7.5}});
        const int other = srv.createRecord("res.partner",
                                           Json{{"name", "Bodega Luna"}, {"property_product_pricelist", shop.otherList}});
        // Cement (qty 0: priced for 1) gets the rule; rebar keeps its list price 5.
        const int order = shop.addOrder({{shop.cement, 0, 10.0}, {shop.rebar, 2, 5.0}});
        // The new customer has no term of its own, so this one must be cleared, not carried over.
        srv.writeRecord("sale.order", order, Json{{"payment_term_id", shop.days30}});
        Session s(shop);

        ok(s.p().updateQuotationPartner(order, other));
        const Json rec = shop.rec("sale.order", order);
        QCOMPARE(J(rec["partner_id"]), J(Json(other)));
        QCOMPARE(J(rec["partner_invoice_id"]), J(Json(other)));
        QCOMPARE(J(rec["pricelist_id"]), J(Json(shop.otherList)));
        QVERIFY(rec["payment_term_id"].is_null()); // the old customer's term is gone
        // Two lines are priced but one is written: cement goes from 10 to 7.5, while rebar comes
        // back at its present 5 and needs no write.
        const auto lineWrites = srv.requestsTo("sale.order.line/write");
        QCOMPARE(lineWrites.size(), size_t(1));
        QCOMPARE(J(lineWrites[0].params()["args"][1]), J(Json{{"price_unit", 7.5}}));
        // The cement line has quantity 0, which would miss a rule starting at 1. The price is
        // therefore asked for quantity 1, while the line itself keeps its 0.
        QCOMPARE(J(srv.requestsTo("product.pricelist/price_get")[0].params()["args"][2]), J(1.0));
        QCOMPARE(shop.rec("sale.order.line", rec["order_line"][0].get<int>())["product_uom_qty"].get<double>(), 0.0);
    }

    // A line whose unit's extra price cannot be read keeps its price; the others are re-priced.
    void changeOfCustomerKeepsAPriceWithoutItsUnitExtra()
    {
        brixtest::SessionServerOptions options = fullServer();
        options.uomLines = true;
        Shop shop(options);
        standin::Server &srv = shop.srv.server;
        standin::installCatalogModule(srv);
        // Extra prices per unit hang on the product template, so the template's id is looked up
        // from the product.
        const int tmpl = shop.rec("product.product", shop.cement)["product_tmpl_id"].get<int>();
        srv.createRecord("product.template.uom.line",
                         Json{{"product_tmpl_id", tmpl}, {"uom_id", shop.box}, {"price_extra", 3.0}});
        for (const int product : {shop.cement, shop.rebar})
            srv.createRecord(
                "product.pricelist.item",
                Json{{"pricelist_id", shop.otherList}, {"product_id", product}, {"min_quantity", 1.0}, {"fixed_price", 8.0}});
        const int other = srv.createRecord("res.partner",
                                           Json{{"name", "Bodega Luna"}, {"property_product_pricelist", shop.otherList}});
        const int order = shop.addOrder({{shop.cement, 1, 10.0}, {shop.rebar, 1, 5.0}});
        const Json lineIds = shop.rec("sale.order", order)["order_line"];
        const int boxLine = lineIds[0].get<int>();
        const int rebarLine = lineIds[1].get<int>();
        srv.writeRecord("sale.order.line", boxLine, Json{{"product_uom", shop.box}});
        Session s(shop);

        // The box line's search fails once: its price stays, the rebar line gets 8.
        srv.addFault("product.template.uom.line/search_read", standin::Fault::rpcError("odoo.exceptions.AccessError", "x"));
        // The returned number counts the lines left at their old price: 1 while the box's extra is
        // unreadable, 0 once it can be read. The change of customer itself goes through in both
        // cases.
        QCOMPARE(ok(s.p().updateQuotationPartner(order, other)), 1);
        QCOMPARE(J(shop.rec("sale.order", order)["partner_id"]), J(Json(other)));
        QCOMPARE(shop.rec("sale.order.line", boxLine)["price_unit"].get<double>(), 10.0);
        QCOMPARE(shop.rec("sale.order.line", rebarLine)["price_unit"].get<double>(), 8.0);
        QCOMPARE(srv.requestsTo("sale.order.line/write").size(), size_t(1));

        // Asked again at the next change: the box is 8 plus its extra 3.
        QCOMPARE(ok(s.p().updateQuotationPartner(order, other)), 0);
        QCOMPARE(shop.rec("sale.order.line", boxLine)["price_unit"].get<double>(), 11.0);
    }

    // A customer without a price list leaves the order's list as it is, so there is nothing to
    // re-price and the lines are not even read. The payment term still follows the new customer.
    void changeToCustomerWithoutPriceList()
    {
        Shop shop;
        const int plain = shop.srv.server.createRecord("res.partner",
                                                       Json{{"name", "Sin lista"}, {"property_payment_term_id", shop.cash}});
        const int order = shop.addOrder({{shop.cement, 1, 10.0}});
        Session s(shop);
        ok(s.p().updateQuotationPartner(order, plain));
        QCOMPARE(J(shop.rec("sale.order", order)["pricelist_id"]), J(Json(shop.pricelist)));
        QCOMPARE(J(shop.rec("sale.order", order)["payment_term_id"]), J(Json(shop.cash)));
        QCOMPARE(shop.count("sale.order.line/read"), size_t(0));
    }

    // An empty message means that some error text must appear but its wording is not fixed, as for
    // the HTTP error on the customer's record.
    void changeOfCustomerRefused_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message");
        QTest::newRow("confirmed order") << "sale"
                                         << "Solo se puede cambiar el cliente cuando la cotización está en borrador.";
        QTest::newRow("missing order") << "missing"
                                       << "Cotización no encontrada.";
        QTest::newRow("offline") << "offline"
                                 << "Cambiar cliente requiere conexión con BRIXALON.";
        QTest::newRow("customer read fails") << "partner"
                                             << "";
    }
    void changeOfCustomerRefused()
    {
        QFETCH(QString, how);
        QFETCH(QString, message);
        Shop shop;
        const int other = shop.srv.server.createRecord("res.partner", Json{{"name", "Otro"}});
        int order = shop.addOrder({{shop.cement, 1, 10.0}}, 0, how == QLatin1String("sale") ? "sale" : "draft");
        Session s(shop);
        if (how == QLatin1String("missing"))
            order = 999;
        if (how == QLatin1String("offline"))
            goOffline(shop, s.p());
        if (how == QLatin1String("partner"))
            shop.srv.server.addFault("res.partner/read", standin::Fault::httpStatus(503));
        const QString failure = failureOf(s.p().updateQuotationPartner(order, other));
        if (message.isEmpty())
            QVERIFY(!failure.isEmpty());
        else
            QCOMPARE(failure, message);
        // Whatever the reason for the refusal, it must come before the order is written, so no
        // half-changed order can remain.
        QCOMPARE(shop.count("sale.order/write"), size_t(0));
        // In the missing case the variable now holds 999, which has no record to compare.
        if (how != QLatin1String("missing"))
            QCOMPARE(J(shop.rec("sale.order", order)["partner_id"]), J(Json(shop.customer)));
    }
};

QTEST_GUILESS_MAIN(TstCredit)
#include "tst_credit.moc"
