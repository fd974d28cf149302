// Photo search: refusals, the assistant's answer merged with the own candidate search, ranking,
// counts and summary.
#include "catalog_fixture.h"

#include "services/client/brixalon_exception.h"

using namespace catalogtest;
using brixtest::SessionHarness;
using brixtest::SessionServerOptions;

namespace {

// Awaits the task and turns a BrixalonException into its message, so a refusal can be compared as
// plain text. Another exception type is not caught here and leaves the helper. A scan that
// succeeds gives "no failure", which differs from the expected texts and so makes the comparison
// show what happened. The task is moved in because a QCoro task cannot be copied.
QString failureOf(QCoro::Task<SmartScanResult> task)
{
    try {
        brixtest::await(std::move(task));
    } catch (const BrixalonException &e) {
        return e.message;
    }
    return QStringLiteral("no failure");
}

// Sets what the test server replies to the scan method from now on. Call it before the scan it is
// meant for; a test that never calls it gets the server's default reply.
void answerWith(CatalogServer &c, Json answer) { standin::setSmartScanAnswer(c.srv.server, std::move(answer)); }

// Expected in two different states: before any sign-in, and after a failed search has taken a
// signed-in provider offline.
const QString kNeedsConnection = QStringLiteral(
    "La lectura VEXA requiere conexión. Puedes seguir buscando productos locales por código, referencia o nombre.");

} // namespace

class TstCatalogScan : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The cases share one provider and build on each other: not signed in, empty image, wrong
    // answer shape, method gone, offline. Keep the order, since removing the method and going
    // offline are not undone.
    void refusals()
    {
        CatalogServer c;
        SessionHarness h;
        QCOMPARE(failureOf(h.provider->smartProductScan("a.png", "x")), kNeedsConnection);
        h.signIn(c.srv.config());
        QCOMPARE(failureOf(h.provider->smartProductScan("a.png", QByteArray())),
                 QStringLiteral("Imagen vacía para lectura VEXA."));
        // Still zero after two refusals, so both the missing connection and the empty image are
        // caught before a request leaves.
        QCOMPARE(c.srv.count("product.product/mobile_smart_product_scan"), std::size_t(0));

        // Valid JSON, but an array where an object is expected, so the refusal comes from the
        // check on the answer's shape and not from the transport.
        answerWith(c, Json::array({1, 2}));
        QCOMPARE(failureOf(h.provider->smartProductScan("a.png", "x")), QStringLiteral("Respuesta inesperada de lectura VEXA."));

        // Here some failure is enough: the text comes from the error path for an unknown method
        // and is not pinned down.
        c.srv.server.removeMethod("product.product", "mobile_smart_product_scan");
        QVERIFY(failureOf(h.provider->smartProductScan("a.png", "x")) != QStringLiteral("no failure"));

        // Offline with a client still there: refused before any call.
        c.srv.server.addFault("product.product/search_read", standin::Fault::rpcError("odoo.exceptions.UserError", "caído"));
        // Run for its side effect. The list search swallows the server error and answers from the
        // local copy, but it leaves the provider offline, which is the state the next scan needs.
        brixtest::await(h.provider->listProducts("x"));
        // Taken after the earlier scans, so a single further request would change the count.
        const auto calls = c.srv.count("product.product/mobile_smart_product_scan");
        QCOMPARE(failureOf(h.provider->smartProductScan("a.png", "x")), kNeedsConnection);
        QCOMPARE(c.srv.count("product.product/mobile_smart_product_scan"), calls);
    }

    // Covers the full path: the image goes to the assistant, its terms drive a search of the
    // provider's own, and both row sets are merged by product and ranked again.
    void labelReadByTheAssistantMergedWithOwnSearch()
    {
        SessionServerOptions o;
        o.legacyProductImages = true;
        CatalogServer c(o);
        const int exact = c.addProduct(
            {{"name", "Tornillo galvanizado"}, {"default_code", "TOR-100"}, {"lst_price", 2.0}, {"image_small", "UElD"}});
        // Shares the word "tornillo" with the label but not its code, so it has to come back as a
        // related product behind the exact one.
        const int similar = c.addProduct({{"name", "Tornillo de acero"}, {"default_code", "TOR-200"}, {"lst_price", 3.0}});
        c.addProduct({{"name", "Martillo"}, {"default_code", "MAR-1"}});
        SessionHarness h;
        h.signIn(c.srv.config());

        // The image bytes are simply the label's text, which holds both the code TOR-100 and the
        // word looked for in the terms below.
        const SmartScanResult r = brixtest::await(h.provider->smartProductScan("foto.jpg", "Etiqueta TOR-100 tornillo"));
        const Json sent = c.srv.server.requestsTo("product.product/mobile_smart_product_scan").back().params();
        QCOMPARE(J(sent["kwargs"]["image_base64"]), J(QByteArray("Etiqueta TOR-100 tornillo").toBase64().toStdString()));
        QCOMPARE(J(sent["kwargs"]["filename"]), J("foto.jpg"));
        QCOMPARE(J(sent["kwargs"]["limit"]), J(30));

        const auto matches = r.matches();
        QCOMPARE(idsOf(matches).first(), qint64(exact));
        QVERIFY(idsOf(matches).contains(similar));
        // Both the assistant and the own search can bring this product; merging must leave one row
        // for it.
        QCOMPARE(idsOf(matches).count(exact), 1);
        const ProductListRow &top = matches.front();
        QCOMPARE(top.price(), std::optional<double>(2.0)); // own search's product fields
        QCOMPARE(top.imageSmall(), QStringLiteral("UElD"));
        // The local exact hit with its extra terms outweighs the assistant's own exact 100.
        QCOMPARE(top.matchSource(), QStringLiteral("Referencia interna"));
        QCOMPARE(top.matchScore(), 100);
        QVERIFY(top.isExact());
        QCOMPARE(r.exactCount(), 1);
        // Each match counts as either exact or similar. With one exact row, three matches would
        // give 1 and 2, and the message must quote the same two figures.
        QCOMPARE(r.similarCount(), int(matches.size()) - 1);
        QVERIFY(r.hasExact());
        QCOMPARE(
            r.message(),
            QStringLiteral("Se encontraron 1 coincidencia(s) exacta(s) y %1 opcion(es) relacionada(s).").arg(matches.size() - 1));
        // List comparison respects order, so these labels are fixed in sequence as well as in
        // wording.
        QCOMPARE(r.searchedFields(), (QStringList{"Código de barras", "Referencia interna", "Nombre", "Descripción interna",
                                                  "Descripción para cliente"}));
        QCOMPARE(J(r.toJson()["schema_version"]), J(2));
        QCOMPARE(J(r.toJson()["client_ranked"]), J(true));
        QCOMPARE(J(r.toJson()["ok"]), J(true)); // the assistant's own keys pass through
        QVERIFY(r.terms().contains("tornillo")); // given terms keep their case

        // The last product search on record is the one the scan made to find its own candidates.
        const Json own = c.srv.server.requestsTo("product.product/search_read").back().params();
        QCOMPARE(J(own["kwargs"]["limit"]), J(360));
        const Json &domain = own["args"][0];
        QCOMPARE(J(domain[1]), QStringLiteral(R"(["active","=",true])"));
        // The domain is in prefix notation, where joining n conditions by "or" takes n - 1 bars.
        // The first two conditions stand outside that group. With five alternatives there are 7
        // conditions and 4 bars: 7 - 2 - 1 = 4. A missing or extra bar would change which
        // conditions are alternatives.
        std::size_t bars = 0, conditions = 0;
        for (const Json &e : domain)
            (e == "|" ? bars : conditions) += 1;
        QCOMPARE(bars, conditions - 2 - 1); // the sellable and active conditions, then any of the rest
    }

    // With neither text nor terms in the answer there is nothing to search or rank by, so the own
    // search is skipped and the rows pass through, cut to 30.
    void matchesWithoutTermsComeBackAsTheAssistantSentThem()
    {
        CatalogServer c;
        SessionHarness h;
        h.signIn(c.srv.config());
        Json rows = Json::array();
        for (int i = 1; i <= 35; ++i)
            rows.push_back({{"id", i}, {"name", "P" + std::to_string(i)}, {"match_type", i <= 2 ? "exact" : "similar"}});
        rows.push_back("no es un producto");
        answerWith(c, {{"matches", rows}});
        // Measured after sign-in, so product searches made while signing in do not disturb the
        // comparison.
        const auto ownBefore = c.srv.count("product.product/search_read");

        const SmartScanResult r = brixtest::await(h.provider->smartProductScan("a.png", "x"));
        QCOMPARE(c.srv.count("product.product/search_read"), ownBefore);
        QVERIFY(r.terms().isEmpty());
        QCOMPARE(r.matches().size(), std::size_t(30));
        QCOMPARE(*r.matches()[0].id(), qint64(1));
        QCOMPARE(r.matches()[0].toJson().size(), std::size_t(3)); // as sent: no ranking keys added
        // Counted over the 30 rows kept: ids 1 and 2 are exact, which leaves 28 similar ones and
        // not the 33 that were sent.
        QCOMPARE(r.exactCount(), 2);
        QCOMPARE(r.message(), QStringLiteral("Se encontraron 2 coincidencia(s) exacta(s) y 28 opcion(es) relacionada(s)."));
    }

    void summaries_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing") << R"({"text":"","terms":[],"matches":[]})"
                                 << "No se encontraron productos exactos ni similares con los datos leídos.";
        // Id and score arrive as text and the row must still count as a similar match: none exact,
        // one similar, hence the wording that offers alternatives.
        QTest::newRow("similar only") << R"({"matches":[{"id":"7","name":"Tubo","match_type":"similar","match_score":"55"}]})"
                                      << "El codigo o la descripcion leida no coincide exactamente. Se encontraron estas "
                                         "opciones similares para seleccionar.";
    }
    // Neither data row holds an exact match, so the last check applies to both.
    void summaries()
    {
        QFETCH(QString, answer);
        QFETCH(QString, message);
        CatalogServer c;
        SessionHarness h;
        h.signIn(c.srv.config());
        answerWith(c, Json::parse(answer.toStdString()));
        const SmartScanResult r = brixtest::await(h.provider->smartProductScan("a.png", "x"));
        QCOMPARE(r.message(), message);
        QVERIFY(!r.hasExact());
    }

    // A failure of the own search must not cost the user the assistant's answer. Its rows are then
    // ranked alone against "VALVULA 1/2": row 5 matches by name once accents and case are folded,
    // while "Llave de paso" shares nothing.
    void failingOwnSearchStillRanksTheAssistantRows()
    {
        CatalogServer c;
        SessionHarness h;
        h.signIn(c.srv.config());
        answerWith(c, Json::parse(R"({"text":"VALVULA 1/2","terms":["VALVULA"],"matches":[
            {"id":4,"name":"Llave de paso"},
            {"id":5,"name":"Válvula de bola 1/2","default_code":"VB-12"}]})"));
        // Added after sign-in so that the scan's candidate search is the call that meets it.
        c.srv.server.addFault("product.product/search_read", standin::Fault::httpStatus(413, "demasiado largo"));
        const SmartScanResult r = brixtest::await(h.provider->smartProductScan("a.png", "x"));
        QCOMPARE(idsOf(r.matches()), QList<qint64>{5}); // ranked: the row without any hit is left out
        QCOMPARE(r.matches()[0].matchedField(), QStringLiteral("name"));
        // Unlike the RPC error in refusals(), which took the list search offline, this HTTP 413
        // leaves the connection state alone.
        QVERIFY(h.provider->isOnline());
    }
};

// Starts a core application without a GUI. The moc include below is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstCatalogScan)
#include "tst_catalog_scan.moc"
