// Confirmation, e-mail and PDF of quotations: the permission check, the report paths and the
// export of the file.
#include "quotes_fixture.h"
#include "session_test_access.h"

#include "services/device/native_share.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace quotestest;

namespace {

// Tests compare this text in full, so a change of wording in the application has to be repeated
// here. The two literals join into one string; the space that ends the first separates the words.
const QString kRefused = QStringLiteral("Su usuario no tiene el permiso «Puede generar PDF en terminal». Pídalo al "
                                        "administrador (Usuarios › Centro de dispositivos) o use la impresión directa.");

// The four report URLs of an order fail (a login page instead of the PDF).
void breakReportUrls(Shop &shop, const std::string &report, int order)
{
    // The fault answers with status 200 and HTML, so the status alone can't reveal it: the content
    // has to be looked at. It is bound to one report and one order, and always() keeps it in force
    // for repeated attempts.
    shop.srv.server.addFault("/report/pdf/" + report + "/" + std::to_string(order),
                             standin::Fault::httpStatus(200, "<html>login</html>").always());
}

// Saves the PDF through the export and answers the saved file's bytes.
QByteArray exportPdf(const QuotationPdf &pdf, QString *savedAs = nullptr)
{
    // The opener records the path it is given and reports success, so nothing is launched on the
    // machine running the tests.
    QString opened;
    NativeShare::setFileOpener([&opened](const QString &path) {
        opened = path;
        return true;
    });
    brixtest::await(NativeShare::sharePdfBase64(pdf.base64, pdf.filename));
    // The opener holds a reference to the local variable above and must be removed before this
    // function returns.
    NativeShare::setFileOpener({});
    if (savedAs)
        *savedAs = opened;
    // If the export never reached the opener, the path is empty, the open fails and the caller
    // gets no bytes, which makes its check for the PDF header fail.
    QFile file(opened);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// A quotation PDF first passes the permission check, then gets a report name, and is then fetched
// in up to three ways: a render by RPC, the report's URL, and the download form, first without and
// then with a token. Each test disables the earlier ways to reach the one it is about, and the
// request counts show which were used. E-mail shares the permission check but not the rendering.
class TstQuotationPdf : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void confirmation()
    {
        Shop shop;
        const int order = shop.addOrder({{shop.cement, 1, 10}});
        Session s(shop);
        ok(s.p().confirmQuotation(order));
        QCOMPARE(J(shop.rec("sale.order", order)["state"]), J("sale"));
        // The call has one positional argument, a list of ids, hence the double brackets around a
        // single order.
        QCOMPARE(J(shop.lastParams("sale.order/action_confirm")["args"]), J(Json::array({Json::array({order})})));
        // A cancelled order makes the server refuse, and its message has to reach the caller
        // inside the failure text.
        shop.srv.server.writeRecord("sale.order", order, Json{{"state", "cancel"}});
        QVERIFY(failureOf(s.p().confirmQuotation(order)).contains(QStringLiteral("not allowed to confirm")));
    }

    void emailWithPermissionRefused()
    {
        standin::SalesModuleOptions module;
        module.pdfPermission = false;
        Shop shop(fullServer(), module);
        const int order = shop.addOrder();
        Session s(shop);
        QCOMPARE(failureOf(s.p().sendQuotationEmail(order)), kRefused);
        QCOMPARE(failureOf(s.p().getQuotationPdf(order)), kRefused);
        // A refusal isn't remembered: the e-mail and the PDF each ask the server once, which makes
        // 2. Both stop there, so the order is neither read nor sent.
        QCOMPARE(shop.count("hw.report.service/user_can_generate_pdf"), size_t(2));
        QCOMPARE(shop.count("sale.order/force_quotation_send"), size_t(0));
        QCOMPARE(shop.count("sale.order/read"), size_t(0));
        // The flag says that the service exists, not that the user has the permission, so it is
        // true even after a refusal.
        QCOMPARE(s.p().pdfPermissionServiceAvailable(), std::optional<bool>(true));
    }

    void emailAllowed()
    {
        Shop shop;
        const int order = shop.addOrder();
        Session s(shop);
        ok(s.p().sendQuotationEmail(order));
        // The server moves the order to "sent" when it mails it, so the state proves that the
        // request took effect.
        QCOMPARE(J(shop.rec("sale.order", order)["state"]), J("sent"));
    }

    // checksAfterSecond counts permission requests over both calls. A missing service lets the
    // user through and is remembered, so the total stays 1; a passing fault refuses the call and
    // leaves the flag unset, so the second call asks again and the total is 2.
    void permissionCheck_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("firstPasses");
        QTest::addColumn<int>("flag"); // -1 none, 0 false, 1 true
        QTest::addColumn<int>("checksAfterSecond");
        QTest::newRow("no service model: skipped from then on") << "no-model" << true << 0 << 1;
        QTest::newRow("no such method: skipped from then on") << "no-method" << true << 0 << 1;
        QTest::newRow("gateway error: refused, asked again") << "gateway" << false << -1 << 2;
        QTest::newRow("server error: refused, asked again") << "error" << false << -1 << 2;
        // The service answers here, so it counts as available, but its "yes" isn't a boolean and
        // must not be read as a permission.
        QTest::newRow("not a flag: no permission") << "text" << false << 1 << 2;
    }
    // Runs the check twice against one kind of server: first by itself, then as part of sending an
    // e-mail.
    void permissionCheck()
    {
        QFETCH(QString, server);
        QFETCH(bool, firstPasses);
        QFETCH(int, flag);
        QFETCH(int, checksAfterSecond);
        standin::SalesModuleOptions module;
        module.pdfPermissionService = server != QLatin1String("no-model");
        if (server == QLatin1String("text"))
            module.pdfPermission = "yes";
        // The module options must be complete before the Shop is built from them; method removals
        // and faults need its server and so come after.
        Shop shop(fullServer(), module);
        const std::string target = "hw.report.service/user_can_generate_pdf";
        if (server == QLatin1String("no-method"))
            shop.srv.server.removeMethod("hw.report.service", "user_can_generate_pdf");
        if (server == QLatin1String("gateway"))
            shop.srv.server.addFault(target, standin::Fault::httpStatus(502, "Bad Gateway").times(1));
        if (server == QLatin1String("error"))
            shop.srv.server.addFault(target, standin::Fault::rpcError("odoo.exceptions.UserError", "Servicio ocupado").times(1));
        const int order = shop.addOrder();
        Session s(shop);

        QCOMPARE(failureOf(SalesSessionProviderTestAccess::ensurePdfAllowed(s.p())).isEmpty(), firstPasses);
        // -1 becomes an empty optional, 0 false and 1 true. Empty means that availability is still
        // unknown.
        const std::optional<bool> expected = flag < 0 ? std::nullopt : std::optional<bool>(flag == 1);
        QCOMPARE(s.p().pdfPermissionServiceAvailable(), expected);
        // The second request: the fault is spent.
        const QString second = failureOf(s.p().sendQuotationEmail(order));
        // Only the text answer still refuses. The missing services are skipped by now, and the
        // one-time faults were used up by the first call.
        QCOMPARE(second.isEmpty(), server != QLatin1String("text"));
        QCOMPARE(int(shop.count(target)), checksAfterSecond);
    }

    void permissionStartsAfreshAtSignIn()
    {
        // Without the service the first check stores "not available", the one result that
        // suppresses later requests, so it is what a new sign-in has to forget.
        standin::SalesModuleOptions module;
        module.pdfPermissionService = false;
        Shop shop(fullServer(), module);
        Session s(shop);
        ok(SalesSessionProviderTestAccess::ensurePdfAllowed(s.p()));
        QCOMPARE(s.p().pdfPermissionServiceAvailable(), std::optional<bool>(false));
        ok(s.p().logout());
        ok(s.p().login(shop.srv.config()));
        shop.srv.server.clearLog();
        ok(SalesSessionProviderTestAccess::ensurePdfAllowed(s.p()));
        // The log was cleared after the sign-in, so this one request is new. Had the stored result
        // survived, the check would pass with a count of 0.
        QCOMPARE(shop.count("hw.report.service/user_can_generate_pdf"), size_t(1));
    }

    void pdfThroughRpcRender()
    {
        standin::SalesModuleOptions module;
        // With the localized report installed, its name is chosen over sale.report_saleorder, the
        // one used in the tests without it.
        module.localizedReport = true;
        Shop shop(fullServer(), module);
        shop.srv.server.enableRpcReportRender();
        const int order = shop.addOrder();
        // The name holds a slash and a colon, which can't stay in a file name: COT/2026:15 becomes
        // COT_2026_15.
        shop.srv.server.writeRecord("sale.order", order, Json{{"name", "COT/2026:15"}});
        Session s(shop);

        const QuotationPdf pdf = ok(s.p().getQuotationPdf(order));
        QCOMPARE(pdf.filename, QStringLiteral("Cotizacion_COT_2026_15.pdf"));
        QCOMPARE(shop.count("ir.actions.report/render_qweb_pdf"), size_t(1));
        // A successful RPC render ends the search, so the report's URL must not be requested.
        QCOMPARE(shop.count("/report/pdf/account_dei.report_dei_cotizacion/" + std::to_string(order)), size_t(0));
        QCOMPARE(s.p().quotationReportName(), std::optional<QString>(QStringLiteral("account_dei.report_dei_cotizacion")));
        QString savedAs;
        const QByteArray bytes = exportPdf(pdf, &savedAs);
        QVERIFY(bytes.startsWith("%PDF"));
        // Only the file name is cleaned; the document itself keeps the order's real name.
        QVERIFY(bytes.contains("COT/2026:15"));
        QCOMPARE(QFileInfo(savedAs).fileName(), pdf.filename);

        // The report name is looked up once and kept for every later PDF of the session.
        ok(s.p().getQuotationPdf(order));
        ok(s.p().getQuotationPdf(order));
        QCOMPARE(s.p().quotationReportName(), std::optional<QString>(QStringLiteral("account_dei.report_dei_cotizacion")));
        QCOMPARE(shop.count("ir.actions.report/render_qweb_pdf"), size_t(3));
        QCOMPARE(shop.count("ir.actions.report/search_read"), size_t(1 + 3)); // one choice, one lookup per render
    }

    void pdfThroughReportUrl()
    {
        Shop shop; // no RPC render: the method is missing
        const int order = shop.addOrder();
        Session s(shop);
        const QuotationPdf pdf = ok(s.p().getQuotationPdf(order));
        // The order's default name is S0000 followed by its id, so order 7 would give
        // Cotizacion_S00007.pdf.
        QCOMPARE(pdf.filename, QString::fromStdString("Cotizacion_S0000" + std::to_string(order) + ".pdf"));
        QCOMPARE(shop.count("/report/pdf/sale.report_saleorder/" + std::to_string(order)), size_t(1));
        // The first URL already delivers the PDF, so there is one request to it and none to the
        // download form.
        QCOMPARE(shop.count("/report/download"), size_t(0));
        QVERIFY(exportPdf(pdf).startsWith("%PDF"));
    }

    void pdfThroughDownloadFormWithCsrf()
    {
        Shop shop;
        const int order = shop.addOrder();
        Session s(shop);
        // RPC render isn't enabled here either, so breaking the URLs leaves the download form as
        // the only way.
        breakReportUrls(shop, "sale.report_saleorder", order);
        const QuotationPdf pdf = ok(s.p().getQuotationPdf(order));
        const auto posts = shop.srv.server.requestsTo("/report/download");
        QCOMPARE(posts.size(), size_t(2));
        // The form is first posted without a token and, when that brings no PDF, once more with
        // one. Both posts are expected in this order.
        QVERIFY(posts[0].formField("csrf_token").empty());
        QVERIFY(!posts[1].formField("csrf_token").empty());
        QVERIFY(exportPdf(pdf).startsWith("%PDF"));
    }

    void pdfFailureNamesTheFirstFailure()
    {
        standin::SalesModuleOptions module;
        module.localizedReport = true;
        Shop shop(fullServer(), module);
        const int order = shop.addOrder();
        Session s(shop);
        // Both reports must fail: when the first gives no PDF the provider moves on to the other,
        // and a working one would hide the failure.
        for (const char *report : {"sale.report_saleorder", "account_dei.report_dei_cotizacion"})
            breakReportUrls(shop, report, order);
        shop.srv.server.addFault("/report/download", standin::Fault::httpStatus(500, "<html>boom</html>").always());
        const QString failure = failureOf(s.p().getQuotationPdf(order));
        // The message names the RPC render, the first way tried, and not the download form that
        // failed last.
        QVERIFY2(failure.startsWith(QStringLiteral("No se pudo generar el PDF de la cotización: No se pudo generar el PDF (RPC "
                                                   "ir.actions.report.render_qweb_pdf): ")),
                 qPrintable(failure));
        // Two reports with two posts each make 4.
        QCOMPARE(shop.count("/report/download"), size_t(4)); // without and with the token, for each report
    }

    void missingOrderIsNamedCotizacion()
    {
        Shop shop;
        Session s(shop);
        // An empty list is the answer for an order that doesn't exist, so no name can be read from
        // it.
        shop.srv.server.registerMethod("sale.order", "read", [](const standin::CallRequest &) { return Json::array(); });
        const QString failure = failureOf(s.p().getQuotationPdf(999));
        QVERIFY(failure.startsWith(QStringLiteral("No se pudo generar el PDF de la cotización")));
        // A failed call returns no file name, so the one built from the word "Cotizacion" is
        // checked directly on the naming function.
        QCOMPARE(SalesSessionProvider::quotationPdfFileName(QStringLiteral("Cotizacion")),
                 QStringLiteral("Cotizacion_Cotizacion.pdf"));
    }

    // The expected names follow three rules: each forbidden character becomes one underscore, the
    // order's part is limited in length, and the prefix and extension are always added.
    void fileNames_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("file");
        QTest::newRow("slash and colon") << "SO/2026:7"
                                         << "Cotizacion_SO_2026_7.pdf";
        // Nine reserved characters give nine underscores, so neighbouring letters stay apart and
        // nothing is merged.
        QTest::newRow("every reserved character") << "a\\b/c:d*e?f\"g<h>i|j"
                                                  << "Cotizacion_a_b_c_d_e_f_g_h_i_j.pdf";
        QTest::newRow("control characters") << QString::fromUtf8("A\tB\nC\x01") << "Cotizacion_A_B_C_.pdf";
        // The dots may stay: once the slashes are gone, "../../etc" is a single name and no longer
        // a path.
        QTest::newRow("path climbing") << "../../etc"
                                       << "Cotizacion_.._.._etc.pdf";
        // CON and aux are reserved on Windows. The prefix makes them part of a longer name, so
        // they need no replacement.
        QTest::newRow("device name") << "CON"
                                     << "Cotizacion_CON.pdf";
        QTest::newRow("device name with extension") << "aux.txt"
                                                    << "Cotizacion_aux.txt.pdf";
        // 300 characters are cut to 100 before the prefix and extension are added, giving 11 + 100
        // + 4 = 115 in the whole name.
        QTest::newRow("long name capped") << QString(300, u'x') << QStringLiteral("Cotizacion_") + QString(100, u'x') + ".pdf";
    }
    void fileNames()
    {
        QFETCH(QString, order);
        QFETCH(QString, file);
        const QString name = SalesSessionProvider::quotationPdfFileName(order);
        QCOMPARE(name, file);
        // The export keeps it a plain file inside its folder.
        brixtest::TempHome home;
        const QString path = NativeShare::exportPath(name);
        // The export must accept the name unchanged. If it cleaned names by stricter rules of its
        // own, the saved file would differ from the name the provider reported.
        QCOMPARE(QFileInfo(path).fileName(), name);
        // The parent must be exactly the exports folder, which also covers the row that tries to
        // climb out of it.
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(NativeShare::appFilesDirPath() + "/exports").absoluteFilePath());
    }
};

QTEST_GUILESS_MAIN(TstQuotationPdf)
#include "tst_quotation_pdf.moc"
