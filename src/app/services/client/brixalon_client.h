#pragma once

// BrixalonClient: the JSON-RPC client of one Odoo server, one per sign-in.
//
// How to use it:
// - Build it with the server address and the certificate switch; nothing is sent until the
//   first call. Sign in with `authenticate`, then call `callKw` or the typed wrappers with the
//   call context. Every operation returns a `QCoro::Task` that runs on the calling (UI)
//   thread; failures are `BrixalonException` with a Spanish `message` (and the server's
//   JSON-RPC error object as `data` when there was one). Anything else thrown is a fault.
// - An expired server session is renewed once by `callKw` (and the wrappers) when the client
//   has signed in before: calls that meet the expiry together share one sign-in.
// - Ownership and lifetime: the caller owns the client (e.g. a std::unique_ptr) and may
//   destroy it at any time, also while calls are in flight. In-flight calls keep the client's
//   internals alive; they are aborted on the next event-loop turn and end with the
//   BrixalonException "Error de red al comunicarse con BRIXALON.", so an awaiting coroutine
//   resumes later (never inside the destructor) and must check that its own object still
//   exists. Destroy the client from the UI thread; a running event loop ends the aborted
//   calls and frees the internals.
// - Cookies live only in memory (`cookieJar()`), one jar per client.
// - Time-outs: connect 15 s, send 25 s, receive 25 s (answer head, and each pause between
//   pieces of the body). After a request body, the wait for the answer's head also allows the
//   body's time at 32 KiB/s. Tests shorten them with `setTimeouts`; the new values apply to
//   requests started afterwards.
// - A request body goes out once. A connection idle for 4 s is not reused; a call that crossed
//   the server's close of an idle connection (never read) goes out once more on a new one.
// - Redirects are followed at most 5 times and only to the same scheme, host and port as the
//   server address; `allowBadCertificates` accepts an invalid certificate only from that
//   host and port.

#include "models/brixalon_session.h"
#include "services/client/brixalon_exception.h"
#include "services/offline/offline_rows.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <functional>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkCookieJar;
class BrixalonClientCore;

class BrixalonClient {
public:
    using Json = nlohmann::ordered_json;

    struct Timeouts {
        std::chrono::milliseconds connect{15000};
        std::chrono::milliseconds send{25000};
        std::chrono::milliseconds receive{25000};
    };

    BrixalonClient(const QString &baseUrl, bool allowBadCertificates);
    ~BrixalonClient();
    BrixalonClient(const BrixalonClient &) = delete;
    BrixalonClient &operator=(const BrixalonClient &) = delete;

    // Ends every call in flight, and refuses later ones, on the next turn of the event loop
    // (the awaiting coroutines resume there, never inside the caller). Calls hold the client,
    // so its owner ends them this way when it goes.
    void closeSoon();

    // The normalised server address (trimmed, one trailing "/" removed).
    QString baseUrl() const;
    bool allowBadCertificates() const;

    void setTimeouts(const Timeouts &timeouts);
    Timeouts timeouts() const;
    // The largest answer taken in (64 MiB unless set); a longer one fails with
    // "Respuesta demasiado grande desde BRIXALON." before it is all received.
    void setMaxAnswerBytes(qint64 bytes);
    qint64 maxAnswerBytes() const;

    // The in-memory cookie store of this client (owned by the client).
    QNetworkCookieJar *cookieJar() const;

    // Id of the last envelope built (0 before the first).
    qint64 requestCounter() const;
    // Database of the last `authenticate` call; none before the first.
    std::optional<QString> db() const;
    // Login of the last successful `authenticate`; none before the first.
    std::optional<QString> login() const;
    // Cached CSRF token of the report download form; none when not known.
    std::optional<QString> csrfToken() const;

    // A database, a login and a password from a successful sign-in are known.
    bool hasCredentials() const;
    static bool isSessionExpired(const BrixalonException &e);

    // ---- model method calls ----------------------------------------------------------

    // POST /web/dataset/call_kw/<model>/<method>. `args` is a JSON list, `kwargs` a JSON
    // object (the caller's value is never changed). A given `context` is merged over
    // kwargs["context"] when that is an object, otherwise replaces it. Returns "result"
    // (null when the answer has none).
    QCoro::Task<Json> callKw(QString model, QString method, Json args, Json kwargs, std::optional<Json> context = std::nullopt);

    // Typed wrappers: `context` is the call context map, sent as kwargs["context"].
    // read / searchRead answer a JSON list of record objects.
    QCoro::Task<Json> read(QString model, Json context, QList<qint64> ids, QStringList fields);
    QCoro::Task<Json> searchRead(QString model, Json context, Json domain, QStringList fields, qint64 limit, qint64 offset = 0,
                                 std::optional<QString> order = std::nullopt);
    // One page of searchRead for a large download, its answer decoded on a worker thread of the
    // global pool into compact rows: `prepare` gets each element of the result list there (it
    // must touch nothing but the element, and may throw to refuse the page), and only the rows
    // come back here. Failures and session renewal as searchRead's.
    using RowPreparer = std::function<void(Json &element)>;
    QCoro::Task<OfflineRows> searchReadRows(QString model, Json context, Json domain, QStringList fields, qint64 limit,
                                            qint64 offset, QString order, RowPreparer prepare);
    QCoro::Task<qint64> searchCount(QString model, Json context, Json domain);
    // `fields` none asks for every field. Answers a JSON object field -> attribute map.
    QCoro::Task<Json> fieldsGet(QString model, Json context, std::optional<QStringList> fields, QStringList attributes);
    QCoro::Task<qint64> create(QString model, Json context, Json values);
    QCoro::Task<bool> write(QString model, Json context, QList<qint64> ids, Json values);
    QCoro::Task<bool> unlink(QString model, Json context, QList<qint64> ids);

    // ---- sign-in and databases ---------------------------------------------------------

    QCoro::Task<BrixalonSession> authenticate(QString db, QString login, QString password);
    // Database names in the server's order.
    QCoro::Task<QStringList> listDatabases();
    static bool isDatabaseListDenied(const BrixalonException &e);
    static BrixalonException databaseListDisabledMessage();

    // ---- report PDFs -------------------------------------------------------------------

    // Renders through ir.actions.report's RPC method. Answers the PDF bytes.
    QCoro::Task<QByteArray> getReportPdfViaRpc(Json context, QList<qint64> ids, QString reportName);
    // Fetches like a browser: the report URLs, then the download form with a CSRF token.
    QCoro::Task<QByteArray> downloadReportPdf(QList<qint64> ids, QString reportName);

    // "%PDF" lies wholly within the first 1024 bytes.
    static bool looksLikePdfBytes(const QByteArray &bytes);
    // The first 400 bytes as UTF-8 (malformed sequences replaced), trimmed.
    static QString previewBytes(const QByteArray &bytes);
    // The CSRF token of a login or web page, or none.
    static std::optional<QString> extractFromHtml(const QString &html);
    // The render answer as bytes (empty when it holds none).
    static QByteArray decodeResult(const Json &value);

private:
    std::shared_ptr<BrixalonClientCore> _core;
};
