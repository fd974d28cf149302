// Report PDFs: the RPC render, the report addresses and the download form with its CSRF
// token, against the stand-in server; and the byte and page helpers on their own.

#include "client_fixture.h"

#include <QTest>

using namespace clienttest;

namespace {

// Name under which init() registers the report on "brix.item", so the ids sent with it must be ids
// of that model. The tests of an unregistered report use "otro.reporte" instead.
const char *kReport = "sale.report_saleorder";

// Puts offset spaces before the header, so the "%" sits exactly at index offset and the whole
// array is offset + 9 bytes long.
QByteArray bytesWithHeaderAt(int offset) { return QByteArray(offset, ' ') + "%PDF-1.4\n"; }

// Copies the matching requests out of the server's log in the order logged. The query is a
// separate field of the logged request, so addresses that differ only in their parameters all
// match.
std::vector<standin::LoggedRequest> reportGets(const standin::Server &server)
{
    std::vector<standin::LoggedRequest> gets;
    for (const auto &r : server.requests()) {
        // Searching backwards from position 0 can only match at index 0, which makes this a
        // "starts with" test.
        if (r.path.rfind("/report/pdf/", 0) == 0)
            gets.push_back(r);
    }
    return gets;
}

} // namespace

// Qt Test calls init() before and cleanup() after each test function, and again for each data row,
// so faults, records and registered methods set on the server never reach the next row. A slot
// named like a test plus "_data" supplies that test's rows. Tests create their client locally, so
// it is gone before cleanup() destroys the server it talks to.
class TestBrixalonClientReports : public QObject {
    Q_OBJECT
    std::unique_ptr<standin::Server> server;
    // Id of the "SO001" record, set anew by init() because each server starts with its own
    // records.
    int orderId = 0;

private slots:
    void init()
    {
        server = startServer();
        orderId = server->createRecord("brix.item", {{"name", "SO001"}});
        // The renderer writes the first id into the PDF. ids.at(0) throws on an empty list, so the
        // report must be asked for with at least one id.
        server->addReport(kReport, "brix.item", [](const std::vector<int> &ids) {
            return standin::Server::simplePdf("Orden " + std::to_string(ids.at(0)));
        });
        // Tests that count requests start from an empty log. Those that sign in first and count
        // everything must clear it again.
        server->clearLog();
    }
    void cleanup() { server.reset(); }

    // ---- helpers ----------------------------------------------------------------------------

    void looksLikePdf_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("pdf");
        QTest::newRow("at start") << bytesWithHeaderAt(0) << true;
        // The four header bytes must end within the first 1024: from 1020 they fill indexes 1020
        // to 1023 and are accepted, from 1021 the last one falls on index 1024 and the bytes are
        // refused.
        QTest::newRow("at 1020") << bytesWithHeaderAt(1020) << true;
        QTest::newRow("at 1021") << bytesWithHeaderAt(1021) << false;
        // The version after "%PDF" is not needed, so four bytes are the shortest input accepted.
        QTest::newRow("just the header") << QByteArray("%PDF") << true;
        QTest::newRow("three bytes") << QByteArray("%PD") << false;
        QTest::newRow("html") << QByteArray("<html>login</html>") << false;
    }

    void looksLikePdf()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, pdf);
        QCOMPARE(BrixalonClient::looksLikePdfBytes(bytes), pdf);
    }

    void extractFromHtml_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("token"); // empty: none
        // Each row that finds something uses a different token, so a match from the wrong place
        // shows up in the comparison.
        QTest::newRow("script variable") << "<script>odoo.csrf_token = \"abc1\";</script>"
                                         << "abc1";
        QTest::newRow("quoted script key") << "var odoo = {'csrf_token': 'abc2'}"
                                           << "abc2";
        // The name is matched whatever its case, and the object in front of it need not be odoo.
        QTest::newRow("any assignment") << "window.CSRF_TOKEN='abc3'"
                                        << "abc3";
        QTest::newRow("form field") << "<input type=\"hidden\" name=\"csrf_token\" value=\"abc4\"/>"
                                    << "abc4";
        QTest::newRow("meta") << "<meta name=\"csrf_token\" content=\"abc5\">"
                              << "abc5";
        QTest::newRow("meta with hyphen") << "<META NAME='csrf-token' CONTENT='abc6'>"
                                          << "abc6";
        // A value of only blanks does not count as found: the search goes on to the meta tag and
        // returns abc7.
        QTest::newRow("blank group skipped") << "odoo.csrf_token = \" \"; <meta name=\"csrf_token\" content=\"abc7\">"
                                             << "abc7";
        // A key without quotes followed by a colon is not recognised, so a page holding only this
        // form gives no token.
        QTest::newRow("unquoted script key alone") << "var odoo = { csrf_token: \"abc8\" }"
                                                   << "";
        QTest::newRow("nothing") << "<html></html>"
                                 << "";
    }

    void extractFromHtml()
    {
        QFETCH(QString, html);
        QFETCH(QString, token);
        // value_or turns "no token" into an empty string, which is how the rows write it.
        QCOMPARE(BrixalonClient::extractFromHtml(html).value_or(QString()), token);
    }

    void decodeResult_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("base64") << "\"JVBERi0xLjQ=\"" << QByteArray("%PDF-1.4");
        // The text is not base64, so each character becomes one byte: U+00E9 turns into the byte
        // E9, and the leading space is kept.
        QTest::newRow("latin1 text") << "\" %PDF-1.4 \\u00e9\"" << QByteArray(" %PDF-1.4 \xe9");
        // An array is read as byte values, given as numbers or as decimal strings: 37, 80, 68 and
        // 70 are "%", "P", "D" and "F".
        QTest::newRow("numbers") << "[37, \"80\", 68, \"70\"]" << QByteArray("%PDF");
        // One element that is not a number voids the whole result; the valid 37 before it is not
        // returned.
        QTest::newRow("bad element") << "[37, \"x\"]" << QByteArray();
        QTest::newRow("blank") << "\"  \"" << QByteArray();
        // U+20AC has no Latin-1 byte, so the whole text is refused rather than returned with a gap
        // or a substitute.
        QTest::newRow("above latin1") << "\"%PDF \\u20ac\"" << QByteArray();
        QTest::newRow("null") << "null" << QByteArray();
        QTest::newRow("object") << "{}" << QByteArray();
    }

    void decodeResult()
    {
        QFETCH(QString, json);
        QFETCH(QByteArray, bytes);
        QCOMPARE(BrixalonClient::decodeResult(Json::parse(json.toStdString())), bytes);
    }

    // ---- RPC render -------------------------------------------------------------------------

    void emptyIdsSendNothing()
    {
        auto client = signedInClient(*server);
        // Signing in sends requests of its own. Without this clear, the count of zero below would
        // fail.
        server->clearLog();
        QCOMPARE(failureOf(client->getReportPdfViaRpc(Json::object(), {}, kReport)), QString("IDs vacíos para generar PDF."));
        QCOMPARE(failureOf(client->downloadReportPdf({}, kReport)), QString("IDs vacíos para generar PDF."));
        QCOMPARE(server->requests().size(), size_t(0));
    }

    void rpcRenderOnASiteThatOffersIt()
    {
        // The render method is off by default, as the "standard server" row of rpcRenderFailures
        // shows.
        server->enableRpcReportRender();
        auto client = signedInClient(*server);
        const QByteArray pdf = brixtest::await(client->getReportPdfViaRpc({{"lang", "es_HN"}}, {orderId}, kReport));
        QVERIFY(BrixalonClient::looksLikePdfBytes(pdf));
        // The client first looks the report up by name and then renders it. at(0) throws if the
        // request was never sent.
        const auto lookup = server->requestsTo("ir.actions.report/search_read").at(0).params();
        // args holds one positional argument, the domain, which is itself a list with a single
        // condition of field, operator and value; hence the three nested arrays.
        QCOMPARE(lookup["args"], (Json::array({Json::array({Json::array({"report_name", "=", kReport})})})));
        QCOMPARE(lookup["kwargs"]["limit"], Json(1));
        const auto render = server->requestsTo("ir.actions.report/render_qweb_pdf").at(0).params();
        // The whole kwargs object is compared, so an extra key would fail too. The caller's
        // context must arrive as it was given.
        QCOMPARE(render["kwargs"], (Json{{"res_ids", {orderId}}, {"context", {{"lang", "es_HN"}}}}));
    }

    void rpcRenderFailures_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::newRow("standard server") << "standard"
                                         << "No se pudo generar el PDF (RPC ir.actions.report.render_qweb_pdf): Esta función no "
                                            "está disponible en la versión del servidor.";
        QTest::newRow("unknown report") << "unknown"
                                        << "Reporte no encontrado en BRIXALON: otro.reporte";
        // The report is unknown here as well, but the refused lookup is reported as a permission
        // error and not as "not found".
        QTest::newRow("lookup refused") << "lookup"
                                        << "No se pudo localizar el reporte \"otro.reporte\" (ir.actions.report): Su usuario no "
                                           "tiene permiso para esta operación. Pida al administrador el acceso correspondiente.";
        QTest::newRow("empty answer") << "empty"
                                      << "No se pudo generar el PDF: respuesta vacía.";
        // The preview quotes the answer as it came, including its trailing blank.
        QTest::newRow("not a pdf") << "text"
                                   << "No se pudo generar el PDF: respuesta no es PDF. Preview: no es un pdf ";
    }

    void rpcRenderFailures()
    {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        QString report = kReport;
        if (setup == "unknown" || setup == "lookup")
            report = "otro.reporte";
        if (setup == "lookup")
            server->addFault("ir.actions.report/search_read", standin::Fault::rpcError("odoo.exceptions.AccessError", "no"));
        if (setup == "empty" || setup == "text") {
            // The render answers with a pair of content and type, and only the content differs
            // between the two setups.
            const Json answer = setup == "empty" ? Json::array({"", "pdf"}) : Json::array({"no es un pdf ", "pdf"});
            // Captured by value because the handler runs later, when this block and its answer are
            // gone.
            server->registerMethod("ir.actions.report", "render_qweb_pdf",
                                   [answer](const standin::CallRequest &) { return answer; });
        }
        auto client = signedInClient(*server);
        QCOMPARE(failureOf(client->getReportPdfViaRpc(Json::object(), {orderId}, report)), message);
    }

    // ---- report addresses and download form -------------------------------------------------

    void reportAddressWithSession()
    {
        const int second = server->createRecord("brix.item", {{"name", "SO002"}});
        auto client = signedInClient(*server);
        server->clearLog();
        const QByteArray pdf = brixtest::await(client->downloadReportPdf({orderId, second}, kReport));
        QVERIFY(BrixalonClient::looksLikePdfBytes(pdf));
        const auto gets = reportGets(*server);
        QVERIFY(server->requestsTo("/report/download").empty());
        // Must come before back() and gets[0], which are undefined on an empty vector; QVERIFY
        // leaves the test when it fails.
        QVERIFY(!gets.empty());
        // The last GET still has no parameters, so the client stopped at the first address once it
        // gave a PDF.
        QCOMPARE(gets.back().query, std::string());
        // The ids are joined by commas in the order given: ids 1 and 2 would end the path in
        // "/1,2".
        QCOMPARE(gets[0].path,
                 "/report/pdf/" + std::string(kReport) + "/" + std::to_string(orderId) + "," + std::to_string(second));
        QCOMPARE(gets[0].header("accept"), std::string("application/pdf"));
    }

    void reportAddressCandidates_data()
    {
        QTest::addColumn<bool>("knowsDb");
        QTest::newRow("with database") << true;
        QTest::newRow("without database") << false;
    }

    // Without a session every report address answers the login page, which is passed over,
    // and the download form is posted.
    void reportAddressCandidates()
    {
        QFETCH(bool, knowsDb);
        BrixalonClient client(baseUrlOf(*server), false);
        // The sign-in with a wrong password fails, so there is still no session, but the client
        // keeps the database name and can add it to the addresses.
        if (knowsDb)
            failureOf(client.authenticate(kDb, kLogin, "mala"));
        // The failure text is not compared here; the call waits for the download to end so that
        // the log is complete.
        failureOf(client.downloadReportPdf({orderId}, kReport));
        // Qt may repeat a GET whose kept-alive connection the server closed: count each once.
        QStringList queries;
        for (const auto &r : reportGets(*server)) {
            if (!queries.contains(QString::fromStdString(r.query)))
                queries.append(QString::fromStdString(r.query));
        }
        // The order matters: the bare address first, then download=true, and only with a known
        // database the same two again with db added.
        if (knowsDb)
            QCOMPARE(queries, (QStringList{"", "download=true", "db=ventas", "download=true&db=ventas"}));
        else
            QCOMPARE(queries, (QStringList{"", "download=true"}));
        QVERIFY(!server->requestsTo("/report/download").empty());
    }

    // A standard server: report addresses fail, the post without token is refused for CSRF,
    // the token comes from the login page and the post with it gives the PDF.
    void downloadFormWithDiscoveredToken()
    {
        auto client = signedInClient(*server);
        // The fault is tied to the path and lasts, so every variant of the address fails and the
        // client has to fall back to the form.
        server->addFault("/report/pdf/" + std::string(kReport) + "/" + std::to_string(orderId),
                         standin::Fault::httpStatus(500, "<h1>Boom</h1>").always());
        server->clearLog();
        const QByteArray pdf = brixtest::await(client->downloadReportPdf({orderId}, kReport));
        QVERIFY(BrixalonClient::looksLikePdfBytes(pdf));

        const auto posts = server->requestsTo("/report/download");
        QCOMPARE(posts.size(), size_t(2));
        QCOMPARE(posts[0].formField("csrf_token"), std::string());
        QCOMPARE(posts[0].header("x-openerp-csrftoken"), std::string());
        // The server accepted it (the PDF came back); it is the login page's form field.
        const std::string token = posts[1].formField("csrf_token");
        // Without this check the header comparison below would also pass with two empty strings.
        QVERIFY(!token.empty());
        const auto loginPages = server->requestsTo("/web/login");
        QVERIFY(!loginPages.empty());
        QCOMPARE(posts[1].header("x-openerp-csrftoken"), token);
        QCOMPARE(posts[1].query, std::string("db=ventas"));
        std::vector<std::string> fields;
        // Only the names are collected, in the order sent, so the comparison fixes the order of
        // the fields and rules out additional ones.
        for (const auto &[name, value] : posts[1].form)
            fields.push_back(name);
        QCOMPARE(fields, (std::vector<std::string>{"data", "token", "csrf_token"}));
        // The database appears twice in the post: in its own query and inside the report path
        // carried by the data field.
        const std::string path = "/report/pdf/" + std::string(kReport) + "/" + std::to_string(orderId) + "?db=ventas";
        QCOMPARE(Json::parse(posts[1].formField("data")), (Json::array({path, "qweb-pdf"})));
        QCOMPARE(posts[1].header("referer"), server->baseUrl() + "/web?db=ventas");
        QCOMPARE(posts[1].header("origin"), server->baseUrl());
        QCOMPARE(posts[1].header("x-requested-with"), std::string("XMLHttpRequest"));
        // The refusal that mentions CSRF emptied the cached token after it was found.
        QVERIFY(!client->csrfToken());
    }

    // A refusal that does not mention CSRF keeps the token; every later download reuses it as found.
    void foundTokenIsKeptForLaterDownloads()
    {
        auto client = signedInClient(*server);
        server->addFault("/report/pdf/" + std::string(kReport) + "/" + std::to_string(orderId),
                         standin::Fault::httpStatus(500, "<h1>Boom</h1>").always());
        std::optional<QString> found;
        for (int download = 0; download < 3; ++download) {
            // The fault is used up by the first post of this pass, so the second one reaches the
            // real handler and returns the PDF. Each pass therefore costs two posts.
            server->addFault("/report/download", standin::Fault::httpStatus(400, "<h1>Bad Request</h1>").times(1));
            QVERIFY(BrixalonClient::looksLikePdfBytes(brixtest::await(client->downloadReportPdf({orderId}, kReport))));
            // The first pass discovers the token and then clears the log, so the counts after the
            // loop cover only the two later passes.
            if (!found) {
                found = client->csrfToken();
                server->clearLog();
            }
            QVERIFY(found && !found->isEmpty());
            QCOMPARE(client->csrfToken(), found);
        }
        // Not looked for again.
        QVERIFY(server->requestsTo("/web/session/get_session_info").empty());
        QVERIFY(server->requestsTo("/web/login").empty());
        // Two later passes with two posts each: the one that gets the 400 and the one that
        // succeeds.
        QCOMPARE(server->requestsTo("/report/download").size(), size_t(2 * 2));
    }

    void noTokenAnywhereGivesOnePost()
    {
        auto client = signedInClient(*server);
        server->addFault("/report/pdf/" + std::string(kReport) + "/" + std::to_string(orderId),
                         standin::Fault::httpStatus(500, "<h1>Boom</h1>").always());
        // Both pages are failed, and the session information of this server brings no token
        // either, so every source comes up empty.
        server->addFault("/web", standin::Fault::httpStatus(404, "").always());
        server->addFault("/web/login", standin::Fault::httpStatus(404, "").always());
        server->clearLog();
        const QString failure = failureOf(client->downloadReportPdf({orderId}, kReport));
        // The caller sees the server's refusal of the form post, not the 500 of the report address
        // that came before it.
        QVERIFY2(failure.startsWith("POST /report/download HTTP 400: "), qPrintable(failure));
        QCOMPARE(server->requestsTo("/report/download").size(), size_t(1));
    }

    void blankCachedTokenIsDiscoveredAgain()
    {
        auto client = signedInClient(*server);
        server->addFault("/report/pdf/" + std::string(kReport) + "/" + std::to_string(orderId),
                         standin::Fault::httpStatus(500, "<h1>Boom</h1>").always());
        // The only source that answers with a token gives three blanks; the pages that could offer
        // a real one fail below.
        server->addFault("/web/session/get_session_info",
                         jsonAnswer(R"({"jsonrpc":"2.0","id":9,"result":{"csrf_token":"   "}})").always());
        server->addFault("/web", standin::Fault::httpStatus(404, "").always());
        server->addFault("/web/login", standin::Fault::httpStatus(404, "").always());
        // This refusal does not mention CSRF, so it does not empty the cached token and the blank
        // one is still there to check.
        server->addFault("/report/download", standin::Fault::httpStatus(500, "<h1>Boom</h1>").always());
        failureOf(client->downloadReportPdf({orderId}, kReport));
        // The token is cached exactly as received, without trimming.
        QCOMPARE(client->csrfToken(), std::optional<QString>("   "));
        failureOf(client->downloadReportPdf({orderId}, kReport));
        // The second download treats the cached blanks as no token and asks again: one request per
        // download, two in total.
        QCOMPARE(server->requestsTo("/web/session/get_session_info").size(), size_t(2));
        QCOMPARE(server->requestsTo("/report/download").size(), size_t(2)); // one post each: no token
    }

    void downloadFormFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << 200 << "application/pdf"
                               << ""
                               << "POST /report/download devolvió PDF vacío.";
        // The blanks around the body are trimmed in the message.
        QTest::newRow("not a pdf") << 200 << "text/html"
                                   << "  <p>Error</p>  "
                                   << "POST /report/download devolvió una respuesta que no es PDF: <p>Error</p>";
        // The body is quoted with its entities undecoded, and the 200 written inside it does not
        // replace the real status 500.
        QTest::newRow("status with body") << 500 << "text/html"
                                          << "{&quot;code&quot;: 200}"
                                          << "POST /report/download HTTP 500: {&quot;code&quot;: 200}";
        // With no body to quote, the message falls back to the general text for the status.
        QTest::newRow("status without body")
            << 503 << "text/html"
            << ""
            << "POST /report/download: El servidor BRIXALON no está disponible en este momento (HTTP 503). Intenta de nuevo.";
    }

    void downloadFormFailures()
    {
        QFETCH(int, status);
        QFETCH(QString, contentType);
        QFETCH(QString, body);
        QFETCH(QString, message);
        auto client = signedInClient(*server);
        server->addFault("/report/pdf/" + std::string(kReport) + "/" + std::to_string(orderId),
                         standin::Fault::httpStatus(500, "<h1>Boom</h1>").always());
        // Lasts for every post, so the outcome is the same whether or not the client tries again
        // with a token.
        server->addFault("/report/download",
                         standin::Fault::httpStatus(status, body.toStdString(), contentType.toStdString()).always());
        QCOMPARE(failureOf(client->downloadReportPdf({orderId}, kReport)), message);
    }
};

// Runs the tests with a QCoreApplication, so there is an event loop for the network calls but no
// display is needed. The moc include has to follow because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestBrixalonClientReports)
#include "tst_brixalon_client_reports.moc"
