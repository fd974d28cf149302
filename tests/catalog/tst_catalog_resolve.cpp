// Resolution of a scanned or typed code: exact, loose and unit-barcode paths, the choice of the
// best row and the caches it fills.
#include "catalog_fixture.h"
#include "state/sales_session_rules.h"
#include "session_test_access.h"

#include "services/client/brixalon_exception.h"

using namespace catalogtest;
using brixtest::SessionHarness;
using brixtest::SessionServerOptions;

namespace {

// Turns the outcome into one text to compare: the message of a `BrixalonException`, or "no
// failure" when a product was resolved.
QString failureOf(QCoro::Task<ResolvedProduct> task)
{
    try {
        brixtest::await(std::move(task));
    } catch (const BrixalonException &e) {
        return e.message;
    }
    return QStringLiteral("no failure");
}

// Goes offline the way the application does: a product search the server refuses.
void goOffline(CatalogServer &c, SalesSessionProvider &p)
{
    // The refused search is absorbed by `listProducts`, which switches the provider to offline
    // instead of throwing. A fault still set afterwards is left for the caller to clear. The
    // `QVERIFY` below returns only from this helper, so a failure here does not stop the calling
    // test.
    c.srv.server.addFault("product.product/search_read", standin::Fault::rpcError("odoo.exceptions.UserError", "caído"));
    brixtest::await(p.listProducts("x"));
    QVERIFY(!p.isOnline());
}

SessionServerOptions withUnitLines()
{
    // `CatalogServer` keeps unit lines in its module only when the server options have them as
    // well, so this one flag decides for both.
    SessionServerOptions o;
    o.uomLines = true;
    return o;
}

} // namespace

class TstCatalogResolve : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Except for the shared barcode and the last row, the expected product comes second in the
    // input, so simply taking the first row would fail.
    void bestRow_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("best");
        QTest::newRow("barcode before code") << R"([{"id":2,"default_code":"A1"},{"id":1,"barcode":"A1"}])"
                                             << "A1" << 1;
        // Both rows match equally well; ties must keep their incoming order, so id 9 stays in
        // front.
        QTest::newRow("shared barcode: server order (newest) wins") << R"([{"id":9,"barcode":"77"},{"id":3,"barcode":"77"}])"
                                                                    << "77" << 9;
        QTest::newRow("code prefix before name prefix") << R"([{"id":1,"name":"ab10 caja"},{"id":2,"default_code":"AB10-X"}])"
                                                        << "AB10" << 2;
        QTest::newRow("name prefix ignores case, before code inside")
            << R"([{"id":1,"default_code":"X-AB10"},{"id":2,"display_name":"Ab10 tubo"}])"
            << "aB10" << 2;
        // "ab10" is no match for the code "AB10", but names ignore case, so the product with
        // "ab10" inside its name wins.
        QTest::newRow("codes respect case") << R"([{"id":1,"default_code":"ab10"},{"id":2,"name":"tubo ab10"}])"
                                            << "AB10" << 2;
        QTest::newRow("false is no text") << R"([{"id":1,"barcode":false,"name":"false"},{"id":2,"name":"otro"}])"
                                          << "false" << 1;
    }
    void bestRow()
    {
        QFETCH(QString, rows);
        QFETCH(QString, code);
        QFETCH(int, best);
        // Not const, because the choice reorders the list it is given.
        auto list = Json::parse(rows.toStdString()).get<std::vector<Json>>();
        QCOMPARE(SalesSessionRules::pickBestProductMatch(list, code)["id"].get<int>(), best);
        QCOMPARE(list.front()["id"].get<int>(), best); // sorted in place
    }

    void exactQueryRecordsUnitAndTemplate()
    {
        CatalogServer c;
        int tmpl = 0;
        // Both this product and the next answer to 750100, one by barcode and one by internal
        // code; the barcode has to win.
        const int a = c.addProduct({{"name", "Tornillo"}, {"barcode", "750100"}, {"lst_price", 3.5}}, &tmpl);
        c.addProduct({{"name", "Tuerca"}, {"default_code", "750100"}});
        // `addProduct` fills in a unit only when the key is missing, so an explicit false survives
        // and gives a product without a unit.
        const int noUnit = c.addProduct({{"name", "Sin unidad"}, {"default_code", "SU"}, {"uom_id", false}});
        SessionHarness h;
        h.signIn(c.srv.config());

        const ResolvedProduct r = brixtest::await(h.provider->resolveProductByCode("  750100 "));
        QCOMPARE(*r.id(), qint64(a));
        QCOMPARE(r.name(), QStringLiteral("Tornillo"));
        QCOMPARE(r.price(), 3.5);
        QCOMPARE(J(r.toJson()["default_code"]), J(false)); // the server's false passes through
        QCOMPARE(r.baseUomId(), std::optional<qint64>(c.unit));
        QCOMPARE(r.baseUomName(), std::optional<QString>("Unidad"));
        QCOMPARE(r.forcedUomId(), std::nullopt);
        QCOMPARE(r.qtyAvailable(), std::optional<double>(0));
        // Resolving also records the product's template and base unit in the session object, keyed
        // by product id.
        QCOMPARE(h.provider->templateIdByProduct().at(a), qint64(tmpl));
        QCOMPARE(h.provider->baseUomIdByProduct().at(a), qint64(c.unit));
        const Json exact = c.srv.server.requestsTo("product.product/search_read").back().params();
        // The code was trimmed before it was sent. The "|" joins the two conditions after it, and
        // `sale_ok` applies to both. That this is the latest search shows an exact hit is not
        // followed by a loose one.
        QCOMPARE(J(exact["args"][0]),
                 QStringLiteral(R"([["sale_ok","=",true],"|",["barcode","=","750100"],["default_code","=","750100"]])"));
        QCOMPARE(J(exact["kwargs"]["limit"]), J(10));

        const ResolvedProduct bare = brixtest::await(h.provider->resolveProductByCode("SU"));
        QCOMPARE(bare.baseUomId(), std::nullopt);
        QCOMPARE(bare.baseUomName(), std::nullopt);
        // A product without a unit leaves no entry, rather than an entry of zero.
        QVERIFY(!h.provider->baseUomIdByProduct().count(noUnit));
    }

    // No barcode or code equals TB-20, so the exact query finds nothing and the loose one runs. It
    // meets two names containing the text and one code, TB-2000, that begins with it; the code
    // wins.
    void looseQueryPrefersCodePrefix()
    {
        CatalogServer c;
        c.addProduct({{"name", "Tubo TB-20 gris"}});
        const int prefix = c.addProduct({{"name", "Codo"}, {"default_code", "TB-2000"}});
        c.addProduct({{"name", "Unión tb-20"}});
        SessionHarness h;
        h.signIn(c.srv.config());
        QCOMPARE(*brixtest::await(h.provider->resolveProductByCode("TB-20")).id(), qint64(prefix));
        const Json loose = c.srv.server.requestsTo("product.product/search_read").back().params();
        // The limit of 20 tells the loose query from the exact one, which asks for 10.
        QCOMPARE(J(loose["kwargs"]["limit"]), J(20));
        QCOMPARE(J(loose["args"][0][1]), J("|"));
    }

    void failures()
    {
        CatalogServer c;
        SessionHarness h;
        // The blank code is reported although there is no client either, so the text is checked
        // before the session.
        QCOMPARE(failureOf(h.provider->resolveProductByCode("   ")), QStringLiteral("Código vacío."));
        QCOMPARE(failureOf(h.provider->resolveProductByCode("X1")), QStringLiteral("Cliente BRIXALON no inicializado."));
        h.signIn(c.srv.config());
        // Only the outer spaces go; the one inside is part of the code and appears in the message.
        QCOMPARE(failureOf(h.provider->resolveProductByCode(" X 1 ")), QStringLiteral("Producto no encontrado para \"X 1\"."));
        c.srv.server.addFault("product.product/search_read", standin::Fault::rpcError("odoo.exceptions.UserError", "Sin acceso"));
        QCOMPARE(failureOf(h.provider->resolveProductByCode("X1")), QStringLiteral("Sin acceso"));
        // A refusal while resolving is passed on and leaves the provider online, unlike a refused
        // product search, which `goOffline` relies on.
        QVERIFY(h.provider->isOnline());
    }

    void unitBarcodeForcesTheUnitAndCachesItsExtraPrice()
    {
        CatalogServer c(withUnitLines());
        int tmpl = 0;
        const int product = c.addProduct({{"name", "Galleta"}, {"barcode", "UNI-1"}, {"lst_price", 1.25}}, &tmpl);
        // CAJA-12 exists only on this unit line, so neither the barcode nor the code of the
        // product can match it.
        c.addUnitLine(tmpl, c.box, {{"barcode", "CAJA-12"}, {"price_extra", 4.5}});
        SessionHarness h;
        h.signIn(c.srv.config());

        const ResolvedProduct r = brixtest::await(h.provider->resolveProductByCode("CAJA-12"));
        QCOMPARE(*r.id(), qint64(product));
        QCOMPARE(r.barcode(), QStringLiteral("UNI-1"));
        // The price stays that of the base unit, 1.25; the extra 4.5 is kept apart in the cache
        // and not added here.
        QCOMPARE(r.price(), 1.25);
        QCOMPARE(r.forcedUomId(), std::optional<qint64>(c.box));
        QCOMPARE(r.forcedUomName(), std::optional<QString>("Caja x12"));
        // Kept by template and then by unit, so a lookup starting from a product id also needs the
        // template entry checked next.
        QCOMPARE(h.provider->uomPriceExtraByTemplate().at(tmpl).at(c.box), 4.5);
        QCOMPARE(h.provider->templateIdByProduct().at(product), qint64(tmpl));

        // The pricing reads the cached extra price without asking again.
        const auto lineSearches = c.srv.count("product.template.uom.line/search_read");
        QCOMPARE(brixtest::await(SalesSessionProviderTestAccess::vqGetPriceExtra(*h.provider, product, c.box)),
                 std::optional<double>(4.5));
        QCOMPARE(c.srv.count("product.template.uom.line/search_read"), lineSearches);
    }

    void offlineWithClientStillQueriesButSkipsUnitBarcodes()
    {
        CatalogServer c(withUnitLines());
        int tmpl = 0;
        const int product = c.addProduct({{"name", "Galleta"}, {"default_code", "GA"}}, &tmpl);
        c.addUnitLine(tmpl, c.box, {{"barcode", "CAJA-12"}});
        SessionHarness h;
        h.signIn(c.srv.config());
        goOffline(c, *h.provider);
        // The server works again but the provider still counts as offline. Otherwise the failure
        // expected below could come from the fault and not from the skipped unit barcodes.
        c.srv.server.clearFaults();

        QCOMPARE(*brixtest::await(h.provider->resolveProductByCode("GA")).id(), qint64(product));
        // The same kind of code resolves in the online test above; here the unit lines are not
        // consulted, which the count of zero searches confirms.
        QCOMPARE(failureOf(h.provider->resolveProductByCode("CAJA-12")),
                 QStringLiteral("Producto no encontrado para \"CAJA-12\"."));
        QCOMPARE(c.srv.count("product.template.uom.line/search_read"), std::size_t(0));
    }
};

// Runs with a `QCoreApplication`: the tasks need an event loop but no windows.
QTEST_GUILESS_MAIN(TstCatalogResolve)
#include "tst_catalog_resolve.moc"
