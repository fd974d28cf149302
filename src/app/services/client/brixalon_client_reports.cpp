/*
 * Gets the PDF of a named report for a list of record ids in two independent ways. The RPC way
 * looks up the report's id, calls its render method and turns the JSON answer into bytes. The
 * browser way tries the report's URLs with plain GETs and then posts the download form, first
 * without and then with a CSRF token. Both return only bytes that carry the PDF mark and otherwise
 * throw a BrixalonException in Spanish. The token search stores what it finds in the core, where
 * later downloads on the same client pick it up.
 */
#include "services/client/brixalon_client.h"
#include "services/client/brixalon_client_core.h"
#include "services/server_values.h"

#include <QDateTime>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QRegularExpression>
#include <QUrl>

#include <array>

using Json = BrixalonJson;

namespace {

// Sent with the token page GETs and the form POST; the direct PDF GETs go out without it.
const QByteArray kBrowserIdentity =
    "Mozilla/5.0 (Android) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Mobile Safari/537.36";

// Both ways of getting a PDF throw this before they send anything.
BrixalonException emptyIds() { return BrixalonException(QStringLiteral("IDs vacíos para generar PDF.")); }

// For report "a.b" and ids 7 and 9 this gives "/report/pdf/a.b/7,9".
QString reportPath(const QString &reportName, const QList<qint64> &ids)
{
    QStringList parts;
    for (qint64 id : ids)
        parts.append(QString::number(id));
    return QStringLiteral("/report/pdf/") + reportName + QLatin1Char('/') + parts.join(QLatin1Char(','));
}

// The first non-blank "csrf_token" cookie the jar holds for `url`, trimmed.
std::optional<QString> csrfCookie(QNetworkCookieJar *jar, const QString &url)
{
    // The jar matches cookies by host and path, so `url` has to be absolute; a bare path would
    // match none.
    const QList<QNetworkCookie> cookies = jar->cookiesForUrl(QUrl(url));
    for (const QNetworkCookie &cookie : cookies) {
        const QString value = QString::fromUtf8(cookie.value()).trimmed();
        if (QString::fromUtf8(cookie.name()).toLower() == QLatin1String("csrf_token") && !value.isEmpty())
            return value;
    }
    return std::nullopt;
}

// Percent-encoding keeps a "&" or "=" inside a value from being read as a field boundary: "a&b" is
// sent as "a%26b".
QByteArray formField(const char *name, const QString &value) { return QByteArray(name) + '=' + QUrl::toPercentEncoding(value); }

// A domain is a list of conditions, so the single condition sits in a list of its own:
// [["report_name","=","a.b"]].
Json reportDomain(const QString &reportName)
{
    return Json::array({Json::array({"report_name", "=", BrixalonRpc::utf8(reportName)})});
}

// The form's "data" field is itself JSON text, such as ["/report/pdf/a.b/7","qweb-pdf"]; formBody
// percent-encodes it afterwards.
QString downloadData(const QString &pathWithDb)
{
    return QString::fromStdString(Json::array({BrixalonRpc::utf8(pathWithDb), "qweb-pdf"}).dump());
}

// A token, when there is one, travels twice: here as a header and in formBody as a field. Both
// test it the same way, so an absent or empty token leaves out both.
QList<QPair<QByteArray, QByteArray>> formHeaders(const QByteArray &referer, const QByteArray &origin,
                                                 const std::optional<QString> &csrf)
{
    QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "application/x-www-form-urlencoded"},
                                                 {"Accept", "application/pdf"},
                                                 {"X-Requested-With", "XMLHttpRequest"},
                                                 {"Referer", referer},
                                                 {"Origin", origin},
                                                 {"User-Agent", kBrowserIdentity}};
    if (csrf && !csrf->isEmpty())
        headers.append({"X-Openerp-CSRFToken", csrf->toUtf8()});
    return headers;
}

QByteArray formBody(const QString &data, const QString &token, const std::optional<QString> &csrf)
{
    QByteArray body = formField("data", data) + '&' + formField("token", token);
    if (csrf && !csrf->isEmpty())
        body += '&' + formField("csrf_token", *csrf);
    return body;
}

BrixalonHttpRequest getRequest(const QString &path, const QByteArray &accept, bool asBrowser)
{
    BrixalonHttpRequest request;
    request.path = path;
    request.headers = {{"Accept", accept}};
    if (asBrowser)
        request.headers.append({"User-Agent", kBrowserIdentity});
    return request;
}

// The session information's token: its "csrf_token", else "csrf", else "csrfToken".
std::optional<QString> sessionInfoToken(const Json &info)
{
    // Also covers the null value that ensureCsrfToken passes after a failed request, which
    // therefore yields no token.
    if (!info.is_object())
        return std::nullopt;
    for (const char *key : {"csrf_token", "csrf", "csrfToken"}) {
        const auto it = info.find(key);
        // The first key with a non-null value ends the search even if its text is blank, so the
        // caller has to test for blank.
        if (it != info.end() && !it->is_null())
            return ServerValues::text(*it);
    }
    return std::nullopt;
}

// The outer list holds the positional arguments and the inner one the record ids, so report 12
// becomes [[12]].
Json renderArgs(const Json &reportId) { return Json::array({Json::array({reportId})}); }

QString reportModel() { return QStringLiteral("ir.actions.report"); }

QString renderMethod() { return QStringLiteral("render_qweb_pdf"); }

QStringList reportFields() { return {QStringLiteral("id"), QStringLiteral("report_name"), QStringLiteral("report_type")}; }

// Tried in this order until one page yields a token.
const QStringList &tokenPages()
{
    static const QStringList pages{QStringLiteral("/web"), QStringLiteral("/web/login"),
                                   QStringLiteral("/web/login?redirect=/web")};
    return pages;
}

} // namespace

// The mark may follow other leading bytes: at offset 1020 it still fits and passes, at 1021 it is
// cut off and fails.
bool BrixalonClient::looksLikePdfBytes(const QByteArray &bytes) { return bytes.size() >= 4 && bytes.left(1024).contains("%PDF"); }

QString BrixalonClient::previewBytes(const QByteArray &bytes) { return QString::fromUtf8(bytes.left(400)).trimmed(); }

std::optional<QString> BrixalonClient::extractFromHtml(const QString &html)
{
    // Order matters: the specific assignment is looked for before the looser bare "csrf_token =",
    // which could match something else earlier in the page. Each pattern has exactly one capture
    // group, the token, and the loop below reads group 1, so a new pattern must keep to that. In
    // the tag patterns `[^>]` keeps the match inside one tag.
    static const std::array<QRegularExpression, 6> patterns = {
        QRegularExpression(QStringLiteral(R"([o][d][o][o]\.csrf_token\s*=\s*["']([^"']+)["'])"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral(R"(["']csrf_token["']\s*:\s*["']([^"']+)["'])"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral(R"(csrf_token\s*=\s*["']([^"']+)["'])"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral(R"(name=["']csrf_token["'][^>]*value=["']([^"']+)["'])"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral(R"(<meta[^>]+name=["']csrf_token["'][^>]+content=["']([^"']+)["'])"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral(R"(<meta[^>]+name=["']csrf-token["'][^>]+content=["']([^"']+)["'])"),
                           QRegularExpression::CaseInsensitiveOption),
    };
    for (const QRegularExpression &pattern : patterns) {
        // A pattern without a match captures an empty string, so no match and a blank token both
        // lead on to the next pattern.
        const QString token = pattern.match(html).captured(1).trimmed();
        if (!token.isEmpty())
            return token;
    }
    return std::nullopt;
}

QByteArray BrixalonClient::decodeResult(const Json &value)
{
    // A list is taken as one number per byte.
    if (value.is_array()) {
        QByteArray bytes;
        for (const Json &element : value) {
            if (element.is_number_integer()) {
                // Only the low eight bits count, so signed bytes work too: -1 becomes 255.
                bytes.append(char(element.get<qint64>() & 0xff));
                continue;
            }
            bool ok = false;
            // Other elements are read through their text as decimal numbers, so "37" gives the
            // byte for "%". One that does not parse rejects the whole list, since skipping it
            // would shift the bytes after it.
            const qint64 number = ServerValues::text(element).toLongLong(&ok, 10);
            if (!ok)
                return QByteArray();
            bytes.append(char(number & 0xff));
        }
        return bytes;
    }
    if (!value.is_string())
        return QByteArray();
    const QString text = QString::fromStdString(value.get<std::string>());
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QByteArray();
    // Strict decoding tells base64 from raw text: "JVBERg==" decodes to "%PDF", while a raw
    // "%PDF-1.4" fails at once because "%" is not in the base64 alphabet, and falls through to the
    // byte copy below.
    const auto decoded = QByteArray::fromBase64Encoding(trimmed.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded && !decoded.decoded.isEmpty())
        return decoded.decoded;
    // Raw text holds one byte per character. It is copied untrimmed, as blanks at the ends may
    // belong to the document, and a character above 255 cannot be a byte, so it rejects the whole
    // text.
    QByteArray latin1;
    latin1.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() > 255)
            return QByteArray();
        latin1.append(char(c.unicode()));
    }
    return latin1;
}

namespace BrixalonReports {

QCoro::Task<QByteArray> getReportPdfViaRpc(BrixalonCorePtr core, Json context, QList<qint64> ids, QString reportName)
{
    if (ids.isEmpty())
        throw emptyIds();

    const QString lookupFailure = QStringLiteral("No se pudo localizar el reporte \"%1\" (ir.actions.report)").arg(reportName);
    Json rows;
    try {
        // `context` is copied here because the render call below needs it again; only there is it
        // moved.
        rows = co_await BrixalonRpc::searchRead(core, reportModel(), context, reportDomain(reportName), reportFields(), 1, 0,
                                                std::nullopt);
    } catch (const BrixalonException &e) {
        throw BrixalonException(lookupFailure + QStringLiteral(": ") + e.message);
    } catch (...) {
        throw BrixalonException(lookupFailure + QLatin1Char('.'));
    }
    // The checks run before the lookups because `[]` on a mutable JSON object inserts a missing
    // key as null. The pointer refers into `rows`, which must stay unchanged until renderArgs has
    // copied the id.
    const Json *reportId = rows.empty() || !rows[0].is_object() || !rows[0].contains("id") ? nullptr : &rows[0]["id"];
    if (!reportId || !reportId->is_number_integer())
        throw BrixalonException(QStringLiteral("Reporte no encontrado en BRIXALON: ") + reportName);

    Json resIds = Json::array();
    for (qint64 id : ids)
        resIds.push_back(id);
    Json kwargs = Json::object();
    kwargs["res_ids"] = std::move(resIds);
    // The context goes inside kwargs, so callKw gets none as its own argument and has nothing to
    // merge over it.
    kwargs["context"] = std::move(context);
    Json result;
    try {
        result = co_await BrixalonRpc::callKw(core, reportModel(), renderMethod(), renderArgs(*reportId), std::move(kwargs),
                                              std::nullopt);
    } catch (const BrixalonException &e) {
        throw BrixalonException(QStringLiteral("No se pudo generar el PDF (RPC ir.actions.report.render_qweb_pdf): ")
                                + e.message);
    }
    // An answer like ["JVBERg==","pdf"] is reduced to its first element, the document. The element
    // is copied before `result` is overwritten, since it lives inside it.
    if (result.is_array() && !result.empty())
        result = Json(result[0]);

    // Empty bytes mean either no content or a form decodeResult could not read; both count as an
    // empty answer.
    const QByteArray bytes = BrixalonClient::decodeResult(result);
    if (bytes.isEmpty())
        throw BrixalonException(QStringLiteral("No se pudo generar el PDF: respuesta vacía."));
    if (BrixalonClient::looksLikePdfBytes(bytes))
        co_return bytes;
    throw BrixalonException(QStringLiteral("No se pudo generar el PDF: respuesta no es PDF. Preview: ")
                            + QString::fromUtf8(bytes.left(300)));
}

QCoro::Task<QByteArray> downloadReportPdf(BrixalonCorePtr core, QList<qint64> ids, QString reportName)
{
    if (ids.isEmpty())
        throw emptyIds();
    const QString path = reportPath(reportName, ids);

    QStringList candidates;
    for (const QString &candidate : {path, path + QStringLiteral("?download=true"), core->withDb(path),
                                     core->withDb(path + QStringLiteral("?download=true"))}) {
        // Where withDb leaves a path unchanged, the four candidates shrink to two and no URL is
        // fetched twice.
        if (!candidates.contains(candidate))
            candidates.append(candidate);
    }
    const QByteArray pdfType = QByteArrayLiteral("application/pdf");
    for (const QString &candidate : candidates) {
        const BrixalonHttpAnswer answer = co_await core->transport->send(getRequest(candidate, pdfType, false));
        // Only the content decides: an error, a login page or a failed transfer just leads to the
        // next URL, and none of these failures is reported.
        if (BrixalonClient::looksLikePdfBytes(answer.body))
            co_return answer.body;
    }

    const QString token = QString::number(QDateTime::currentMSecsSinceEpoch());
    const QString data = downloadData(core->withDb(path));
    const QString formPath = core->withDb(QStringLiteral("/report/download"));
    const QByteArray referer = core->absoluteUrl(core->withDb(QStringLiteral("/web"))).toUtf8();
    const QByteArray origin = core->originHeader().toUtf8();

    // The attempt without a token comes first; a second one follows only if a token was found. The
    // list holds its own copy, so clearing the cached token in the loop does not affect that
    // second attempt.
    QList<std::optional<QString>> csrfCandidates{std::nullopt};
    if (const std::optional<QString> found = co_await ensureCsrfToken(core); found && !found->trimmed().isEmpty())
        csrfCandidates.append(found->trimmed());

    // Each failed attempt overwrites this, so the exception thrown at the end tells of the last
    // one. The loop runs at least once, so it is set by then.
    QString lastFailure;
    for (const std::optional<QString> &csrf : csrfCandidates) {
        BrixalonHttpRequest request;
        request.verb = QByteArrayLiteral("POST");
        request.path = formPath;
        request.body = formBody(data, token, csrf);
        request.headers = formHeaders(referer, origin, csrf);

        const BrixalonHttpAnswer answer = co_await core->transport->send(std::move(request));
        const QString preview = BrixalonClient::previewBytes(answer.body);
        if (!answer.isTransportFailure()) {
            if (answer.body.isEmpty()) {
                lastFailure = QStringLiteral("POST /report/download devolvió PDF vacío.");
                continue;
            }
            if (BrixalonClient::looksLikePdfBytes(answer.body))
                co_return answer.body;
            lastFailure = QStringLiteral("POST /report/download devolvió una respuesta que no es PDF: ") + preview;
            if (!csrf && lastFailure.toLower().contains(QLatin1String("csrf")))
                core->csrfToken.reset();
        } else if (answer.hasAnswer() && !answer.body.isEmpty()) {
            // A refusal that mentions CSRF in its preview drops the cached token, so the next
            // download searches for one afresh.
            if (preview.toLower().contains(QLatin1String("csrf")))
                core->csrfToken.reset();
            lastFailure = QStringLiteral("POST /report/download HTTP %1: ").arg(*answer.status) + preview;
        } else {
            lastFailure = QStringLiteral("POST /report/download: ")
                          + BrixalonRpc::transportErrorToBrixalonException(answer).message;
        }
    }
    throw BrixalonException(lastFailure);
}

// Sources are tried from cheapest to dearest: the cached token, the cookie jar, the session
// information call, then the HTML pages. None is returned when all of them fail, and the caller
// then posts without a token only.
QCoro::Task<std::optional<QString>> ensureCsrfToken(BrixalonCorePtr core)
{
    if (core->csrfToken && !core->csrfToken->trimmed().isEmpty())
        co_return std::optional<QString>(core->csrfToken);

    if (auto cookie = csrfCookie(core->transport->cookieJar(), core->absoluteUrl(core->withDb(QStringLiteral("/web"))))) {
        core->csrfToken = cookie;
        co_return cookie;
    }

    const QString sessionInfoPath = QStringLiteral("/web/session/get_session_info");
    const QByteArray htmlType = QByteArrayLiteral("text/html");
    Json info;
    try {
        info = co_await BrixalonRpc::send(core, sessionInfoPath, core->envelope(Json::object()));
    } catch (...) {
        // A failure here is not fatal, as the pages remain to be tried.
        info = Json();
    }
    if (const std::optional<QString> token = sessionInfoToken(info)) {
        // A blank token may be stored too, but the test at the top ignores blank ones, so the next
        // call searches again.
        core->csrfToken = token;
        if (!token->trimmed().isEmpty())
            co_return token;
    }

    for (const QString &page : tokenPages()) {
        const QString pagePath = core->withDb(page);
        const BrixalonHttpAnswer answer = co_await core->transport->send(getRequest(pagePath, htmlType, true));
        if (answer.isTransportFailure())
            continue;
        if (auto token = BrixalonClient::extractFromHtml(QString::fromUtf8(answer.body))) {
            core->csrfToken = token;
            co_return token;
        }
        // The GET just made may have set the cookie even when the page's HTML shows no token, so
        // the jar is asked again for this page's address.
        if (auto cookie = csrfCookie(core->transport->cookieJar(), core->absoluteUrl(pagePath))) {
            core->csrfToken = cookie;
            co_return cookie;
        }
    }
    co_return std::nullopt;
}

} // namespace BrixalonReports
