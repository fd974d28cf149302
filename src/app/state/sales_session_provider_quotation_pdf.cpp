// Confirmation, e-mail and PDF of quotations.
#include "state/sales_session_provider.h"

#include "services/client/brixalon_client.h"
#include "services/server_values.h"

using Json = nlohmann::ordered_json;
using ServerValues::member;
using namespace ServerValues;

namespace {
const QString kOrder = QStringLiteral("sale.order");
const QString kPermissionModel = QStringLiteral("hw.report.service");
const QString kPermissionMethod = QStringLiteral("user_can_generate_pdf");
const QString kLocalReport = QStringLiteral("account_dei.report_dei_cotizacion");
const QString kStandardReport = QStringLiteral("sale.report_saleorder");
// Longest order name kept in a file name; the whole name stays far below every platform's limit.
constexpr int kMaxOrderNameLength = 100;

// Shown only when the server answers an explicit false; an unclear answer gets its own message in
// _ensurePdfAllowed.
QString permissionRefused()
{
    return QStringLiteral("Su usuario no tiene el permiso «Puede generar PDF en terminal». Pídalo al administrador "
                          "(Usuarios › Centro de dispositivos) o use la impresión directa.");
}
} // namespace

// Replaces control characters and the characters Windows forbids in file names with an underscore,
// one for one, so "S/00:12" becomes "Cotizacion_S_00_12.pdf". An empty order name still gives a
// usable "Cotizacion_.pdf".
QString SalesSessionProvider::quotationPdfFileName(const QString &orderName)
{
    QString cleaned;
    cleaned.reserve(orderName.size());
    for (const QChar c : orderName) {
        const bool bad = c.unicode() < 0x20 || c.unicode() == 0x7F || QStringLiteral("\\/:*?\"<>|").contains(c);
        cleaned.append(bad ? QChar(u'_') : c);
    }
    if (cleaned.size() > kMaxOrderNameLength) {
        cleaned.truncate(kMaxOrderNameLength);
        // The cut counts UTF-16 units and can fall inside a surrogate pair. Dropping the lone
        // first half leaves 99 units and keeps the text valid.
        if (cleaned.back().isHighSurrogate())
            cleaned.chop(1);
    }
    // The fixed prefix keeps the name clear of the device names Windows reserves (CON, NUL,
    // COM1, ... with any extension), and the cap keeps it short on every platform.
    return QStringLiteral("Cotizacion_") + cleaned + QStringLiteral(".pdf");
}

QCoro::Task<void> SalesSessionProvider::confirmQuotation(qint64 orderId)
{
    const auto rpc = client();
    // The outer array is the argument list and the inner one the record ids, so order 7 is sent as
    // [[7]].
    const Json args = Json::array({Json::array({orderId})});
    const Json kwargs = contextKwargs(baseContext());
    co_await rpc->callKw(kOrder, QStringLiteral("action_confirm"), args, kwargs);
}

QCoro::Task<void> SalesSessionProvider::sendQuotationEmail(qint64 orderId)
{
    // Throws when the permission is refused or cannot be confirmed, so no e-mail is requested in
    // that case.
    co_await _ensurePdfAllowed();
    const auto rpc = client();
    const Json args = Json::array({Json::array({orderId})});
    const Json kwargs = contextKwargs(baseContext());
    co_await rpc->callKw(kOrder, QStringLiteral("force_quotation_send"), args, kwargs);
}

// Returns normally when a PDF may be made and throws otherwise. What is cached is whether the
// server has the permission service, not the user's answer: while the service exists, each call
// asks again, so a permission changed on the server takes effect at the next request.
QCoro::Task<void> SalesSessionProvider::_ensurePdfAllowed()
{
    _bindQuotationCachesToSignIn();
    // The flag has three states, and only a known false skips the question; unset and true both go
    // on to ask.
    if (_f.quotationCaches.pdfPermissionServiceAvailable == false)
        co_return;
    const auto rpc = client();
    QPointer<SalesSessionProvider> self(this);
    Json answer;
    try {
        const Json kwargs = contextKwargs(baseContext());
        const Json noArgs = Json::array();
        answer = co_await rpc->callKw(kPermissionModel, kPermissionMethod, noArgs, kwargs);
    } catch (const BrixalonException &e) {
        // Only a server without the service lets PDFs through unchecked from now on; any other
        // failure refuses this request and the permission is asked again next time.
        if (isMissingMethod(e, kPermissionModel, kPermissionMethod)) {
            // The result describes the server behind rpc, so it is not stored once the provider
            // has moved to another client.
            if (self && _f.rpcClient == rpc)
                _f.quotationCaches.pdfPermissionServiceAvailable = false;
            co_return;
        }
        throw;
    }
    if (self && _f.rpcClient == rpc)
        _f.quotationCaches.pdfPermissionServiceAvailable = true;
    // The JSON comparison matches the boolean alone. A number 1, a text or null is neither true
    // nor false here and ends in the last exception, which refuses the request.
    if (answer == true)
        co_return;
    if (answer == false)
        throw BrixalonException(permissionRefused());
    throw BrixalonException(QStringLiteral("El servidor no confirmó el permiso «Puede generar PDF en terminal»; "
                                           "intente de nuevo o pida ayuda al administrador."));
}

QCoro::Task<QString> SalesSessionProvider::_quotationReportName()
{
    if (_f.quotationReportName)
        co_return QString(*_f.quotationReportName);
    // Prefers the local report when the server has it registered for sale orders, and the standard
    // one otherwise. The name is kept, so later calls return without a search.
    QPointer<SalesSessionProvider> self(this);
    QString name = kStandardReport;
    try {
        const auto rpc = client();
        const Json domain = Json::array(
            {Json::array({"report_name", "=", kLocalReport.toStdString()}), Json::array({"model", "=", "sale.order"})});
        const QStringList fields{QStringLiteral("report_name")};
        const Json rows = co_await rpc->searchRead(QStringLiteral("ir.actions.report"), baseContext(), domain, fields, 1);
        if (firstRecord(rows))
            name = kLocalReport;
    } catch (...) { }
    if (self)
        _f.quotationReportName = name;
    co_return name;
}

QCoro::Task<QuotationPdf> SalesSessionProvider::getQuotationPdf(qint64 orderId)
{
    co_await _ensurePdfAllowed();
    const auto rpc = client();
    QPointer<SalesSessionProvider> self(this);

    // Fallback for an order that cannot be read back or has no name; the file is then called
    // "Cotizacion_Cotizacion.pdf".
    QString orderName = QStringLiteral("Cotizacion");
    const QStringList orderFields{QStringLiteral("name")};
    const Json orders = co_await rpc->read(kOrder, baseContext(), idList(orderId), orderFields);
    if (const auto order = firstRecord(orders)) {
        const QString text = ServerValues::odooText(member(*order, "name"));
        if (!text.isEmpty())
            orderName = text;
    }
    const QString fileName = quotationPdfFileName(orderName);
    if (!self)
        throw BrixalonException(QStringLiteral("Sesión cerrada."));

    // Taken before the next wait, so that the download steps below work on local values and no
    // longer need the provider.
    const Json context = baseContext();
    const QString preferred = co_await _quotationReportName();
    // The standard report serves as a second choice, and the check keeps it from being tried twice
    // when it is already the preferred one.
    QStringList candidates{preferred};
    if (!candidates.contains(kStandardReport))
        candidates << kStandardReport;

    // Each report is tried over RPC and then as a download, up to four attempts with two reports,
    // and the first non-empty result ends the search. Only the first error text is kept, so the
    // user sees the failure of the preferred way and not that of a fallback.
    std::optional<QString> firstFailure;
    QByteArray bytes;
    for (const QString &report : candidates) {
        try {
            bytes = co_await rpc->getReportPdfViaRpc(context, idList(orderId), report);
        } catch (const BrixalonException &e) {
            if (!firstFailure)
                firstFailure = e.message;
        }
        if (!bytes.isEmpty())
            break;
        try {
            bytes = co_await rpc->downloadReportPdf(idList(orderId), report);
        } catch (const BrixalonException &e) {
            if (!firstFailure)
                firstFailure = e.message;
        }
        if (!bytes.isEmpty())
            break;
    }
    // Attempts that answered with no data and no error also end here, and the message then carries
    // no cause.
    if (bytes.isEmpty()) {
        QString message = QStringLiteral("No se pudo generar el PDF de la cotización");
        if (firstFailure)
            message += QStringLiteral(": ") + *firstFailure;
        throw BrixalonException(message);
    }
    // Base64 is plain ASCII, so the Latin-1 conversion loses nothing.
    co_return QuotationPdf{fileName, QString::fromLatin1(bytes.toBase64())};
}
