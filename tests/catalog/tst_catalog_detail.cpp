// Product detail: the server record with images from the product, its template and the
// template's galleries; the local copy offline.
#include "catalog_fixture.h"

#include "services/client/brixalon_exception.h"

using namespace catalogtest;
using brixtest::SessionHarness;
using brixtest::SessionServerOptions;

namespace {

// Awaits the task and gives the message of its `BrixalonException`. A task that completes gives
// "no failure", so a missing error shows as a readable mismatch; an exception of another type is
// not caught here.
QString failureOf(QCoro::Task<ProductDetail> task)
{
    try {
        brixtest::await(std::move(task));
    } catch (const BrixalonException &e) {
        return e.message;
    }
    return QStringLiteral("no failure");
}

// A product whose template has a main image and two galleries sharing one picture.
int seedGalleries(CatalogServer &c, bool productGallery, Json product = {{"name", "Lámpara"}})
{
    int tmpl = 0;
    // The template id is needed besides the product id, because the main image and both galleries
    // hang on the template.
    const int id = c.addProduct(std::move(product), &tmpl);
    c.srv.server.writeRecord("product.template", tmpl, {{"image", "TUFJTg=="}});
    // Left out for a server built without the product gallery. The second row holds no picture and
    // must add nothing to the list.
    if (productGallery) {
        c.srv.server.createRecord("product.image", {{"product_tmpl_id", tmpl}, {"image_1920", "R0FMMQ=="}});
        c.srv.server.createRecord("product.image", {{"product_tmpl_id", tmpl}, {"image_1920", false}});
    }
    // Repeats the picture of the product gallery, so it has to be dropped as a duplicate when both
    // galleries are read.
    c.srv.server.createRecord("product.template.image", {{"product_tmpl_id", tmpl}, {"image", "R0FMMQ=="}});
    // The surrounding spaces must be trimmed before the picture is listed.
    c.srv.server.createRecord("product.template.image", {{"product_tmpl_id", tmpl}, {"image", " R0FMMg== "}});
    return id;
}

} // namespace

class TstCatalogDetail : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onlineGathersImagesOnceEach()
    {
        SessionServerOptions o;
        o.descriptionTpv = true;
        CatalogServer c(o);
        // The candidates in order are the main image, R0FMMQ==, an empty row, R0FMMQ== again and
        // the padded R0FMMg==. Skipping the empty one and the repeat leaves three.
        const int id = seedGalleries(
            c, true, {{"name", "Lámpara"}, {"lst_price", 12.5}, {"description_sale", "LED"}, {"qty_available", 7}});
        SessionHarness h;
        h.signIn(c.srv.config());

        const ProductDetail d = brixtest::await(h.provider->getProductDetail(id));
        // The product's own picture (image_1024) is empty: the template's main image comes first.
        QCOMPARE(d.images(), (QStringList{"TUFJTg==", "R0FMMQ==", "R0FMMg=="}));
        QCOMPARE(d.name(), QStringLiteral("Lámpara"));
        QCOMPARE(d.price(), std::optional<double>(12.5));
        QCOMPARE(d.qtyAvailable(), std::optional<double>(7));
        QCOMPARE(J(d.toJson()["barcode"]), J(false)); // the server's empty value passes through
        QCOMPARE(J(d.toJson()["description_tpv"]), J(false));
        // Fixes the number of keys, so a value added to or lost from the result is noticed even
        // when no other line checks it.
        QCOMPARE(d.toJson().size(), std::size_t(13));
        // Takes the latest read of the product. The fields are compared as text, so their order
        // matters too.
        const Json read = c.srv.server.requestsTo("product.product/read").back().params();
        QCOMPARE(
            J(read["kwargs"]["fields"]),
            QStringLiteral(
                R"(["name","default_code","barcode","lst_price","description","description_sale","product_tmpl_id","description_tpv","image_1024","qty_available","virtual_available","incoming_qty","outgoing_qty"])"));
    }

    void ownImageFirstAndWithoutProductImageModel()
    {
        SessionServerOptions o;
        o.legacyProductImages = true;
        standin::CatalogModuleOptions m;
        m.productImageGallery = false;
        CatalogServer c(o, m);
        const int id = seedGalleries(c, false, {{"name", "Lámpara"}, {"image", "UFJPUA=="}});
        SessionHarness h;
        h.signIn(c.srv.config());

        const ProductDetail d = brixtest::await(h.provider->getProductDetail(id));
        QCOMPARE(d.images(), (QStringList{"UFJPUA==", "R0FMMQ==", "R0FMMg=="}));
        // With a picture of its own, the product must not cost an extra request for the template.
        QCOMPARE(c.srv.count("product.template/read"), std::size_t(0)); // main image not needed
        // The option for this field is not switched on here, and the result holds an empty text
        // where the first test got the server's false.
        QCOMPARE(J(d.toJson()["description_tpv"]), J(""));
    }

    void failingGalleryLeavesTheRest()
    {
        CatalogServer c;
        const int id = seedGalleries(c, true);
        SessionHarness h;
        h.signIn(c.srv.config());
        // Set after signing in, so only the gallery request is lost. The template gallery also
        // holds R0FMMQ==, which is why the list is the same as with both galleries.
        c.srv.server.addFault("product.image/search_read", standin::Fault::drop());
        QCOMPARE(brixtest::await(h.provider->getProductDetail(id)).images(), (QStringList{"TUFJTg==", "R0FMMQ==", "R0FMMg=="}));
    }

    void serverFailures()
    {
        CatalogServer c;
        SessionHarness h;
        h.signIn(c.srv.config());
        // An empty answer to the read stands for a product that does not exist, and gets a message
        // of the application's own.
        c.srv.server.registerMethod("product.product", "read",
                                    [](const standin::CallRequest &) -> Json { return Json::array(); });
        QCOMPARE(failureOf(h.provider->getProductDetail(5)), QStringLiteral("Producto no encontrado."));
        // The fault takes precedence over the method registered above, and the server's own text
        // reaches the caller.
        c.srv.server.addFault("product.product/read", standin::Fault::rpcError("odoo.exceptions.UserError", "No se puede leer"));
        QCOMPARE(failureOf(h.provider->getProductDetail(5)), QStringLiteral("No se puede leer"));
    }

    // The rows store the picture under different keys, `image_small`, `image_medium` and `image`,
    // and cover what counts as no picture: false, the word in any padding or capitals as shown,
    // and blanks.
    void offlineFromTheLocalCopy_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("images");
        QTest::newRow("picture") << R"({"id":3,"name":"Broca","image_small":" QUJD "})" << QStringList{"QUJD"};
        QTest::newRow("false picture") << R"({"id":3,"name":"Broca","image_small":false})" << QStringList{};
        QTest::newRow("FALSE text") << R"({"id":3,"name":"Broca","image_medium":" FALSE "})" << QStringList{};
        QTest::newRow("blank") << R"({"id":3,"name":"Broca","image":"  "})" << QStringList{};
    }
    void offlineFromTheLocalCopy()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, images);
        // The session is never signed in, so the detail can come only from the copy loaded next.
        SessionHarness h;
        loadOfflineCopy(*h.provider, h.home.path(), Json::array({Json::parse(stored.toStdString())}));
        const ProductDetail d = brixtest::await(h.provider->getProductDetail(3));
        QCOMPARE(d.images(), images);
        QCOMPARE(d.name(), QStringLiteral("Broca"));
        // Values missing from the copy differ by kind: a text becomes "", while a quantity becomes
        // null, so unknown stock is not mistaken for zero.
        QCOMPARE(J(d.toJson()["default_code"]), J(""));
        QVERIFY(d.toJson()["qty_available"].is_null());
        // The copy holds only id 3; the message differs from the one for a product the server does
        // not find.
        QCOMPARE(failureOf(h.provider->getProductDetail(4)), QStringLiteral("Producto no disponible en los datos locales."));
    }
};

QTEST_GUILESS_MAIN(TstCatalogDetail)
#include "tst_catalog_detail.moc"
