// Money and quantity formats, a product's units of measure and the extra price of a unit,
// with what is kept in the caches and what is asked again.
#include "catalog_fixture.h"
#include "session_test_access.h"

using namespace catalogtest;
using brixtest::SessionHarness;
using brixtest::SessionServerOptions;

Q_DECLARE_METATYPE(std::vector<UomOptionRow>)

namespace {
// With the argument false the server has no unit lines, the case in which the provider must do
// without that model.
SessionServerOptions withUnitLines(bool on = true)
{
    SessionServerOptions o;
    o.uomLines = on;
    return o;
}
// An error raised by the server's own code, not a lost connection. One addFault() spoils one call,
// which is why the repeated lookups below succeed.
const standin::Fault kDown = standin::Fault::rpcError("odoo.exceptions.UserError", "caído");
} // namespace

class TstCatalogUnits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void formats_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("position");
        QTest::addColumn<QString>("money");
        QTest::addColumn<QString>("number");
        // The number takes commas for thousands, a point and two decimals; one space separates it
        // from the symbol.
        QTest::newRow("before") << 1234.5 << "$"
                                << "before"
                                << "$ 1,234.50"
                                << "1,234.50";
        QTest::newRow("after") << 1234.5 << "$"
                               << "after"
                               << "1,234.50 $"
                               << "1,234.50";
        // Only "after" puts the symbol behind the number. The symbol is trimmed, so " L " does not
        // lead to double spaces.
        QTest::newRow("any other position is before") << 12.0 << " L "
                                                      << "izquierda"
                                                      << "L 12.00"
                                                      << "12.00";
        // A symbol that is blank after trimming must not leave its separating space behind.
        QTest::newRow("blank symbol: bare number") << 0.0 << "  "
                                                   << "after"
                                                   << "0.00"
                                                   << "0.00";
        QTest::newRow("negative half") << -0.5 << " "
                                       << "before"
                                       << "-0.50"
                                       << "-0.50";
        // Slightly above the half on purpose: 2.675 itself has no exact binary form and is stored
        // a little below, which would blur what is tested.
        QTest::newRow("halves away from zero") << 2.675000001 << " "
                                               << "before"
                                               << "2.68"
                                               << "2.68";
        // Rounds to zero, and the sign has to go with it, or the user would read "-0.00".
        QTest::newRow("tiny negative is zero") << -0.001 << " "
                                               << "before"
                                               << "0.00"
                                               << "0.00";
        QTest::newRow("millions") << 1234567.891 << "€"
                                  << "after"
                                  << "1,234,567.89 €"
                                  << "1,234,567.89";
    }
    void formats()
    {
        QFETCH(double, value);
        QFETCH(QString, symbol);
        QFETCH(QString, position);
        QFETCH(QString, money);
        QFETCH(QString, number);
        // Symbol and position belong to the server's currency and reach the provider through
        // sign-in, so they have to be set before the server is built.
        SessionServerOptions o;
        o.currencySymbol = symbol.toStdString();
        o.currencyPosition = position.toStdString();
        brixtest::SessionServer srv(o);
        SessionHarness h;
        h.signIn(srv.config());
        QCOMPARE(h.provider->formatMoney(value), money);
        // Static and without a session: the same number format with no currency around it.
        QCOMPARE(SalesSessionProvider::formatNumber(value), number);
    }

    void unitsBaseFirstOnceEachWithTheirExtraPrices()
    {
        CatalogServer c(withUnitLines());
        int tmpl = 0;
        const int product = c.addProduct({{"name", "Galleta"}}, &tmpl);
        // The box has the lowest active sequence and would come first by line order; the base unit
        // must still lead the list.
        c.addUnitLine(tmpl, c.box, {{"sequence", 1}, {"price_extra", 4.5}});
        c.addUnitLine(tmpl, c.unit, {{"sequence", 2}}); // the base unit's own line
        c.addUnitLine(tmpl, c.pack, {{"sequence", 3}, {"price_extra", 0.75}});
        // A second line for the box, without an extra price. The unit may appear once in the
        // options, at the place of its first line.
        c.addUnitLine(tmpl, c.box, {{"sequence", 4}}); // repeated unit
        // An inactive line with sequence 0 would sort first and bring an extra of 99. That the
        // pack keeps 0.75 below shows it was ignored.
        c.addUnitLine(tmpl, c.pack, {{"sequence", 0}, {"active", false}, {"price_extra", 99}});
        SessionHarness h;
        h.signIn(c.srv.config());

        const std::vector<UomOptionRow> expected = {{c.unit, "Unidad"}, {c.box, "Caja x12"}, {c.pack, "Paquete"}};
        QCOMPARE(brixtest::await(h.provider->getUomOptionsForProduct(product)), expected);
        const Json search = c.srv.server.requestsTo("product.template.uom.line/search_read").back().params();
        QCOMPARE(J(search["kwargs"]["order"]), J("sequence,id"));
        QCOMPARE(J(search["kwargs"]["limit"]), J(200));
        // Listing the units also fills two caches: extra prices by template and then unit, and the
        // base unit by product.
        QCOMPARE(h.provider->uomPriceExtraByTemplate().at(tmpl).at(c.pack), 0.75);
        QCOMPARE(h.provider->baseUomIdByProduct().at(product), qint64(c.unit));

        // Counted after the first call, so the second one has to answer without another product
        // read.
        const auto reads = c.srv.count("product.product/read");
        QCOMPARE(brixtest::await(h.provider->getUomOptionsForProduct(product)), expected);
        QCOMPARE(c.srv.count("product.product/read"), reads); // served from memory
    }

    void extraPriceAsText_data()
    {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<double>("extra");
        QTest::newRow("decimal text") << R"("2.5")" << 2.5;
        // Unreadable text counts as no extra price, a known 0.0 and not an unknown value.
        QTest::newRow("not a number") << R"("dos")" << 0.0;
        QTest::newRow("number") << "3" << 3.0;
    }
    void extraPriceAsText()
    {
        QFETCH(QString, sent);
        QFETCH(double, extra);
        CatalogServer c(withUnitLines());
        int tmpl = 0;
        const int product = c.addProduct({{"name", "Galleta"}}, &tmpl);
        c.addUnitLine(tmpl, c.box, {});
        const Json value = Json::parse(sent.toStdString());
        // Replaces the search handler, so any query gets this one line with the price in the form
        // under test. The server object is captured by reference and must outlive the calls; the
        // price is copied.
        c.srv.server.registerMethod(
            "product.template.uom.line", "search_read", [&c, value](const standin::CallRequest &) -> Json {
                return Json::array({{{"id", 1}, {"uom_id", Json::array({c.box, "Caja x12"})}, {"price_extra", value}}});
            });
        SessionHarness h;
        h.signIn(c.srv.config());
        // The direct lookup is tried first and the unit list afterwards. Both read the price from
        // a line, and both must understand it alike.
        QCOMPARE(brixtest::await(SalesSessionProviderTestAccess::vqGetPriceExtra(*h.provider, product, c.box)),
                 std::optional<double>(extra));
        // The list itself is not needed; the call is made for the extra price it leaves in the
        // cache.
        brixtest::await(h.provider->getUomOptionsForProduct(product));
        QCOMPARE(h.provider->uomPriceExtraByTemplate().at(tmpl).at(c.box), extra);
    }

    void withoutUnitLinesOnlyTheBaseUnitAndNoExtra()
    {
        CatalogServer c(withUnitLines(false));
        const int product = c.addProduct({{"name", "Galleta"}});
        SessionHarness h;
        h.signIn(c.srv.config());
        // Known once signed in, so the later calls can skip the model without trying it.
        QVERIFY(!h.provider->hasVqUomLines());
        QCOMPARE(brixtest::await(h.provider->getUomOptionsForProduct(product)), (std::vector<UomOptionRow>{{c.unit, "Unidad"}}));
        // Without unit lines no extra can exist, so the answer is a definite zero and not an empty
        // optional.
        QCOMPARE(brixtest::await(SalesSessionProviderTestAccess::vqGetPriceExtra(*h.provider, product, c.box)),
                 std::optional<double>(0.0));
        QCOMPARE(c.srv.count("product.template.uom.line/search_read"), std::size_t(0));
    }

    // A missing line is an answer worth keeping: zero is cached for the box, and the second lookup
    // makes no request.
    void unitWithoutLineIsAskedOnce()
    {
        CatalogServer c(withUnitLines());
        const int product = c.addProduct({{"name", "Galleta"}});
        SessionHarness h;
        h.signIn(c.srv.config());
        QCOMPARE(brixtest::await(SalesSessionProviderTestAccess::vqGetPriceExtra(*h.provider, product, c.box)),
                 std::optional<double>(0.0));
        QCOMPARE(brixtest::await(SalesSessionProviderTestAccess::vqGetPriceExtra(*h.provider, product, c.box)),
                 std::optional<double>(0.0));
        QCOMPARE(c.srv.count("product.template.uom.line/search_read"), std::size_t(1));
        // The product's template and base unit are needed to look for the line, and they are read
        // once for both lookups.
        QCOMPARE(c.srv.count("product.product/read"), std::size_t(1)); // facts cached too
    }

    // An empty optional means the price could not be found out, as opposed to 0.0 for a unit
    // without extra. Caching the failure as zero would go on hiding the real 4.5.
    void failedExtraPriceLookupIsUnknownAndNotKept()
    {
        CatalogServer c(withUnitLines());
        int tmpl = 0;
        const int product = c.addProduct({{"name", "Galleta"}}, &tmpl);
        c.addUnitLine(tmpl, c.box, {{"price_extra", 4.5}});
        SessionHarness h;
        h.signIn(c.srv.config());
        c.srv.server.addFault("product.template.uom.line/search_read", kDown);
        QCOMPARE(brixtest::await(SalesSessionProviderTestAccess::vqGetPriceExtra(*h.provider, product, c.box)),
                 std::optional<double>());
        // The at() call throws if the template has no entry, so this also requires that the failed
        // lookup leaves one, without the box in it.
        QVERIFY(!h.provider->uomPriceExtraByTemplate().at(tmpl).count(c.box));
        QCOMPARE(brixtest::await(SalesSessionProviderTestAccess::vqGetPriceExtra(*h.provider, product, c.box)),
                 std::optional<double>(4.5)); // asked again
    }

    // The base unit comes from the product read, which worked, so it can still be offered alone.
    // Keeping that short list would hide the box even after the server recovers.
    void failedUnitLineSearchAnswersBaseUnitWithoutKeepingIt()
    {
        CatalogServer c(withUnitLines());
        int tmpl = 0;
        const int product = c.addProduct({{"name", "Galleta"}}, &tmpl);
        c.addUnitLine(tmpl, c.box, {});
        SessionHarness h;
        h.signIn(c.srv.config());
        c.srv.server.addFault("product.template.uom.line/search_read", kDown);
        QCOMPARE(brixtest::await(h.provider->getUomOptionsForProduct(product)), (std::vector<UomOptionRow>{{c.unit, "Unidad"}}));
        QVERIFY(!h.provider->uomOptionsByProduct().count(product));
        // The fault is used up, so this call sees the base unit and the box, and now the list may
        // be cached.
        QCOMPARE(brixtest::await(h.provider->getUomOptionsForProduct(product)).size(), std::size_t(2));
        QVERIFY(h.provider->uomOptionsByProduct().count(product));
    }

    // Three ways to end up without a base unit: the product has none, no such product exists, or
    // the read fails. All give an empty list, and none may be remembered.
    void failedProductReadAnswersNothing()
    {
        CatalogServer c(withUnitLines());
        const int product = c.addProduct({{"name", "Galleta"}});
        const int noUnit = c.addProduct({{"name", "Sin unidad"}, {"uom_id", false}});
        SessionHarness h;
        h.signIn(c.srv.config());
        QVERIFY(brixtest::await(h.provider->getUomOptionsForProduct(noUnit)).empty());
        QVERIFY(brixtest::await(h.provider->getUomOptionsForProduct(987654)).empty());
        c.srv.server.addFault("product.product/read", kDown);
        QVERIFY(brixtest::await(h.provider->getUomOptionsForProduct(product)).empty());
        QVERIFY(h.provider->uomOptionsByProduct().empty());
    }

    void offlineUnitsComeFromTheLocalCopy()
    {
        SessionHarness h;
        // Product 3 gives its unit id as text. Unlike an extra price, an id is not converted, so
        // that product counts as having no unit, as does product 2 with false.
        loadOfflineCopy(*h.provider, h.home.path(), Json::parse(R"([
          {"id":1,"name":"Galleta","uom_id":[5,"Unidad"]},
          {"id":2,"name":"Sin unidad","uom_id":false},
          {"id":3,"name":"Id de texto","uom_id":["5","Unidad"]}])"));
        QCOMPARE(brixtest::await(h.provider->getUomOptionsForProduct(1)), (std::vector<UomOptionRow>{{5, "Unidad"}}));
        QVERIFY(brixtest::await(h.provider->getUomOptionsForProduct(2)).empty());
        QVERIFY(brixtest::await(h.provider->getUomOptionsForProduct(3)).empty());
        // A product that is not in the copy answers the same way as one without a unit.
        QVERIFY(brixtest::await(h.provider->getUomOptionsForProduct(9)).empty());
        // The copy knows only the base unit: nothing is kept for when the connection returns.
        QVERIFY(h.provider->uomOptionsByProduct().empty());
        // Offline the base unit's extra is a definite zero, not the unknown value that a failed
        // request gives.
        QCOMPARE(brixtest::await(SalesSessionProviderTestAccess::vqGetPriceExtra(*h.provider, 1, 5)), std::optional<double>(0.0));
    }
};

QTEST_GUILESS_MAIN(TstCatalogUnits)
#include "tst_catalog_units.moc"
