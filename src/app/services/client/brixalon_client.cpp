/*
 * Speaks JSON-RPC over HTTP to an Odoo server and turns its answers into JSON values, rows or
 * exceptions. Client methods hand their arguments to coroutines that share ownership of the core,
 * which holds the transport, credentials and request counter. Model calls wrap their arguments in
 * an envelope, post it and unpack the result. When the server reports an expired session and
 * credentials are stored, the call signs in again and resends the same envelope once; callers that
 * expire together share one sign-in. Login and password are stored only by a successful
 * authenticate, so renewal depends on an earlier one.
 */
#include "services/client/brixalon_client.h"
#include "services/client/brixalon_client_core.h"
#include "services/json_depth.h"
#include "services/server_values.h"
#include "services/worker_threads.h"

#include <QNetworkCookieJar>
#include <QTimer>
#include <QUrl>
#include <QCoroFuture>
#include <QCoroSignal>

#include <cmath>
#include <utility>

using Json = BrixalonJson;

namespace {

// Drops one trailing slash after trimming, so " host/ " becomes "host". absoluteUrl puts a slash
// in front of each path that lacks one, and the two would otherwise double up.
QString normalizeBaseUrl(const QString &text)
{
    QString url = text.trimmed();
    if (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

// A one-element JSON list (kept out of co_await expressions, where GCC 12 mishandles
// initializer lists).
Json single(Json value)
{
    Json list = Json::array();
    list.push_back(std::move(value));
    return list;
}

Json idList(const QList<qint64> &ids)
{
    Json list = Json::array();
    for (qint64 id : ids)
        list.push_back(id);
    return list;
}

Json textList(const QStringList &texts)
{
    Json list = Json::array();
    for (const QString &text : texts)
        list.push_back(BrixalonRpc::utf8(text));
    return list;
}

BrixalonException unexpected(const QString &method, const QString &model)
{
    return BrixalonException(QStringLiteral("Respuesta inesperada de %1 en %2.").arg(method, model));
}

BrixalonException tooLarge() { return BrixalonException(QStringLiteral("Respuesta demasiado grande desde BRIXALON.")); }

// Sets the flag that tells callers no answer arrived. Timeouts and lost connections use it; a
// rejected certificate, an oversized answer or an HTTP error status is reported without setting
// it.
BrixalonException unanswered(const QString &message)
{
    BrixalonException e(message);
    e.unanswered = true;
    return e;
}

// Answers null for a value that is not an object as well as for a missing key, so lookups can be
// chained through unchecked server JSON. The pointer leads into `object` and is valid only as long
// as that value lives unchanged.
const Json *member(const Json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A number JSON cannot carry (not-a-number, an infinity) anywhere in `value`.
bool holdsNonFinite(const Json &value)
{
    if (value.is_number_float())
        return !std::isfinite(value.get<double>());
    if (value.is_structured()) {
        // Iterating a JSON object yields its values, so arrays and objects need no separate
        // treatment.
        for (const Json &element : value)
            if (holdsNonFinite(element))
                return true;
    }
    return false;
}

QString wrongCredentialsMessage() { return QStringLiteral("Usuario o contraseña incorrectos."); }

// The server's error object names odoo.exceptions.AccessDenied.
bool isAccessDeniedError(const BrixalonException &e)
{
    // The exception's data is the whole JSON-RPC error object, and that object has a "data" member
    // of its own, where the Python class name sits. Hence the two steps.
    const Json *data = e.data ? member(*e.data, "data") : nullptr;
    const Json *name = data ? member(*data, "name") : nullptr;
    return name && name->is_string() && ServerValues::text(*name).endsWith(QLatin1String("AccessDenied"));
}

// The major version of a sign-in answer's "server_version_info": its first element, a whole
// number (18) or a text such as "saas~17" on the interim releases.
std::optional<int> majorVersionOf(const Json &sessionInfo)
{
    const Json *info = member(sessionInfo, "server_version_info");
    if (!info || !info->is_array() || info->empty())
        return std::nullopt;
    const Json &first = info->front();
    if (first.is_number_integer())
        return int(first.get<qint64>());
    if (first.is_string()) {
        const QString text = ServerValues::text(first);
        bool ok = false;
        // For "saas~17" the tilde is at index 4, so the text from index 5, "17", is parsed.
        // Without a tilde lastIndexOf gives -1 and the whole text is read, as for "18". A text
        // such as "17.2" is not a whole number and gives none.
        const int major = text.mid(text.lastIndexOf(QLatin1Char('~')) + 1).toInt(&ok);
        if (ok)
            return major;
    }
    return std::nullopt;
}

} // namespace

// ---- core -------------------------------------------------------------------------------

BrixalonClientCore::BrixalonClientCore(const QString &baseUrl, bool allowBadCertificates)
    : transport(new BrixalonHttpTransport(baseUrl, allowBadCertificates))
{ }

// Runs when the last holder lets go, be it the client or a call in flight. The deletion is left to
// the event loop, so the transport does not vanish while one of its own signals may still be on
// the stack.
BrixalonClientCore::~BrixalonClientCore()
{
    transport->close();
    transport->deleteLater();
}

// Each envelope takes a new id from the counter. A resent envelope keeps the id it was built with,
// so the resend does not advance the counter, though the sign-in before it does.
Json BrixalonClientCore::envelope(Json params)
{
    Json env = Json::object();
    env["jsonrpc"] = "2.0";
    env["method"] = "call";
    env["params"] = std::move(params);
    env["id"] = ++requestCounter;
    return env;
}

bool BrixalonClientCore::hasCredentials() const
{
    // Automatic renewal depends on this test: without a database, a login and a password, an
    // expired session is reported to the caller instead. The password is not trimmed, since blanks
    // can be part of it.
    return db && !db->trimmed().isEmpty() && login && !login->trimmed().isEmpty() && password && !password->isEmpty();
}

// With the database "a b", "/r" becomes "/r?db=a%20b" and "/r?x=1" becomes "/r?x=1&db=a%20b". The
// encoding keeps an "&" or "=" in the name from being read as query syntax. Without a database the
// path is returned unchanged.
QString BrixalonClientCore::withDb(const QString &path) const
{
    if (!db || db->trimmed().isEmpty())
        return path;
    const QChar separator = path.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    return path + separator + QStringLiteral("db=") + QString::fromLatin1(QUrl::toPercentEncoding(*db));
}

QString BrixalonClientCore::absoluteUrl(const QString &path) const
{
    return transport->baseUrl() + (path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path);
}

QString BrixalonClientCore::originHeader() const
{
    // An Origin value carries no path, so any sub-path of the base address is left out here, while
    // an explicit port stays because it belongs to the authority.
    const QUrl url(transport->baseUrl());
    return url.scheme() + QStringLiteral("://") + url.authority(QUrl::FullyEncoded);
}

// ---- answers and failures ---------------------------------------------------------------

namespace BrixalonRpc {

std::string utf8(const QString &text) { return text.toStdString(); }

std::optional<Json> jsonBody(const BrixalonHttpAnswer &answer)
{
    // Parameters are cut off and case is ignored: "Application/JSON; charset=utf-8" is compared as
    // "application/json".
    const QByteArray mime = answer.contentType.split(';').value(0).trimmed().toLower();
    const bool isJson = mime == "application/json" || mime == "text/json" || mime.endsWith("+json");
    if (!isJson || answer.body.trimmed().isEmpty())
        return std::nullopt;
    // Nesting is measured on the raw bytes, before a value is built, because code that walks JSON
    // recursively, as holdsNonFinite does, uses stack for each level.
    if (JsonDepth::exceeds(std::string_view(answer.body.constData(), std::size_t(answer.body.size()))))
        return std::nullopt;
    // The last argument turns parser exceptions off, so malformed text comes back as a discarded
    // value and ends as "no JSON" like the cases above.
    Json parsed = Json::parse(answer.body.constBegin(), answer.body.constEnd(), nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

Json extractResult(const BrixalonHttpAnswer &answer)
{
    std::optional<Json> body = jsonBody(answer);
    if (!body || !body->is_object())
        throw BrixalonException(QStringLiteral("Respuesta no válida desde BRIXALON (no JSON)."));
    const Json *error = member(*body, "error");
    // A null "error" counts as success. When "result" is missing too, the answer is JSON null, so
    // callers that need a list, an object or a number check the type themselves.
    if (!error || error->is_null()) {
        const auto result = body->find("result");
        return result != body->end() ? Json(std::move(*result)) : Json();
    }
    // The error object travels along in the exception, because isSessionExpired,
    // isAccessDeniedError and isDatabaseListDenied look into it later.
    if (error->is_object())
        throw BrixalonException(brixalonErrorToMessage(*error), *error);
    throw BrixalonException(QStringLiteral("Error desconocido en respuesta de BRIXALON."));
}

QString brixalonErrorToMessage(const Json &error)
{
    QString name;
    QString detail;
    if (const Json *data = member(error, "data"); data && data->is_object()) {
        if (const Json *n = member(*data, "name"))
            name = ServerValues::text(*n);
        if (const Json *m = member(*data, "message"))
            detail = ServerValues::text(*m).trimmed();
    }
    // The outer message is only the fallback: Odoo puts a general title such as "Odoo Server
    // Error" there, while the inner one says what went wrong.
    if (detail.isEmpty()) {
        if (const Json *m = member(error, "message"))
            detail = ServerValues::text(*m).trimmed();
    }

    // These tests come before the raw detail is returned, so an IntegrityError, for example, does
    // not put its SQL text on the screen. A class that matches none of them, such as UserError,
    // shows the server's own message.
    if (name.endsWith(QLatin1String("KeyError")))
        return QStringLiteral("Esta función no está disponible en este servidor (%1).").arg(detail);
    if (name.endsWith(QLatin1String("AttributeError")) || detail.contains(QLatin1String("has no attribute")))
        return QStringLiteral("Esta función no está disponible en la versión del servidor.");
    if (name.contains(QLatin1String("AccessError")))
        return QStringLiteral(
            "Su usuario no tiene permiso para esta operación. Pida al administrador el acceso correspondiente.");
    if (name.contains(QLatin1String("MissingError")))
        return QStringLiteral("El registro ya no existe: pudo haber sido eliminado. Actualice la lista.");
    if (name.contains(QLatin1String("psycopg2")) || name.contains(QLatin1String("IntegrityError")))
        return QStringLiteral("El servidor no pudo guardar el cambio. Intente de nuevo.");
    // This wording contains none of the phrases isSessionExpired searches for, so recognising the
    // expiry later rests on the error object kept in the exception.
    if (name.contains(QLatin1String("SessionExpired")))
        return QStringLiteral("La sesión venció. Vuelva a ingresar.");
    if (!detail.isEmpty())
        return detail;
    if (!name.isEmpty())
        return name;
    return QStringLiteral("Error de BRIXALON.");
}

BrixalonException transportErrorToBrixalonException(const BrixalonHttpAnswer &answer)
{
    using F = BrixalonTransportFailure;
    if (answer.hasAnswer()) {
        // An error status may still come with a JSON-RPC error in its body; that explanation is
        // preferred to the bare status number.
        if (const std::optional<Json> body = jsonBody(answer)) {
            if (const Json *error = member(*body, "error"); error && error->is_object())
                return BrixalonException(brixalonErrorToMessage(*error), *error);
        }
        const int status = *answer.status;
        if (status == 404)
            return BrixalonException(QStringLiteral("El servidor respondió 404: revisa el dominio o la base de datos."));
        if (status == 502 || status == 503 || status == 504)
            return BrixalonException(
                QStringLiteral("El servidor BRIXALON no está disponible en este momento (HTTP %1). Intenta de nuevo.")
                    .arg(status));
        return BrixalonException(QStringLiteral("El servidor respondió con error HTTP %1.").arg(status));
    }
    switch (answer.failure) {
    case F::ConnectTimeout:
        return unanswered(QStringLiteral("Tiempo de conexión agotado. Verifica el dominio o IP y la red."));
    case F::SendTimeout:
    case F::ReceiveTimeout:
        return unanswered(QStringLiteral("El servidor tardó demasiado en responder. Revisa la señal e intenta de nuevo."));
    case F::CertificateRejected:
        return BrixalonException(QStringLiteral("El certificado del servidor no es válido. Activa \"Aceptar certificados "
                                                "inválidos\" solo si es un servidor interno."));
    case F::ConnectionFailed:
        return unanswered(QStringLiteral("Sin conexión con el servidor. Revisa la red o el dominio ingresado."));
    case F::TooLarge:
        return tooLarge();
    case F::None:
    case F::Other:
        break;
    }
    return BrixalonException(QStringLiteral("Error de red al comunicarse con BRIXALON."));
}

// ---- requests ---------------------------------------------------------------------------

QCoro::Task<BrixalonHttpAnswer> postJson(BrixalonCorePtr core, QString path, Json envelope)
{
    // Transport failures stay inside the answer for the caller to judge: send turns them into
    // exceptions, while listDatabases first tries a second path. The parameters are taken by value
    // because the coroutine needs them after it has been suspended.
    BrixalonHttpRequest request;
    request.verb = "POST";
    request.path = path;
    // The replace handler substitutes invalid UTF-8 bytes, where the default handler would throw
    // while writing the body.
    request.body = QByteArray::fromStdString(envelope.dump(-1, ' ', false, Json::error_handler_t::replace));
    co_return co_await core->transport->send(std::move(request));
}

QCoro::Task<Json> send(BrixalonCorePtr core, QString path, Json envelope)
{
    const BrixalonHttpAnswer answer = co_await postJson(core, path, std::move(envelope));
    if (answer.isTransportFailure())
        throw transportErrorToBrixalonException(answer);
    co_return extractResult(answer);
}

namespace {

// Path and envelope stay together so that the same request can be posted again after a renewed
// sign-in.
struct CallKwRequest {
    QString path;
    Json envelope;
};

CallKwRequest callKwRequest(BrixalonClientCore &core, const QString &model, const QString &method, Json args, Json kwargs,
                            const std::optional<Json> &context)
{
    Json sentKwargs = kwargs.is_object() ? std::move(kwargs) : Json::object();
    // Keys in `context` win over those already in the kwargs: {"lang": "es", "tz": "UTC"} merged
    // with {"lang": "en"} gives {"lang": "en", "tz": "UTC"}. If either one is not an object,
    // `context` replaces the other whole. Without `context`, one already placed in the kwargs goes
    // out untouched.
    if (context) {
        const Json *existing = member(sentKwargs, "context");
        if (existing && existing->is_object() && context->is_object()) {
            Json merged = *existing;
            for (auto it = context->begin(); it != context->end(); ++it)
                merged[it.key()] = it.value();
            sentKwargs["context"] = std::move(merged);
        } else {
            sentKwargs["context"] = *context;
        }
    }
    Json params = Json::object();
    params["model"] = utf8(model);
    params["method"] = utf8(method);
    // The JSON writer would send such numbers as null.
    if (holdsNonFinite(args) || holdsNonFinite(sentKwargs))
        throw BrixalonException(QStringLiteral("Error de red al comunicarse con BRIXALON."));
    params["args"] = args.is_null() ? Json::array() : std::move(args);
    params["kwargs"] = std::move(sentKwargs);
    return {QStringLiteral("/web/dataset/call_kw/%1/%2").arg(model, method), core.envelope(std::move(params))};
}

Json searchReadKwargs(const QStringList &fields, qint64 limit, qint64 offset, const std::optional<QString> &order, Json context)
{
    Json kwargs = Json::object();
    kwargs["fields"] = textList(fields);
    kwargs["offset"] = offset;
    kwargs["limit"] = limit;
    // Without an order the key is left out, and the server sorts by the model's default order.
    if (order)
        kwargs["order"] = utf8(*order);
    kwargs["context"] = std::move(context);
    return kwargs;
}

// The rows of a search_read answer, each element through `prepare` first.
OfflineRows decodeRows(const BrixalonHttpAnswer &answer, const QString &model, const std::function<void(Json &)> &prepare)
{
    // Runs on a worker thread, so `prepare` must not touch objects that belong to the UI thread.
    // It may change each element in place before the row is stored. Server errors are thrown here
    // too and reach searchReadRows through the future.
    Json result = extractResult(answer);
    if (!result.is_array())
        throw unexpected(QStringLiteral("search_read"), model);
    OfflineRows::Builder rows;
    for (Json &element : result) {
        prepare(element);
        rows.append(element);
    }
    return rows.finish();
}

} // namespace

QCoro::Task<Json> callKw(BrixalonCorePtr core, QString model, QString method, Json args, Json kwargs, std::optional<Json> context)
{
    // Built before the first attempt because the arguments are moved into it and a second attempt
    // needs them again.
    const CallKwRequest request = callKwRequest(*core, model, method, std::move(args), std::move(kwargs), context);
    try {
        co_return co_await send(core, request.path, request.envelope);
    } catch (const BrixalonException &e) {
        // Only an expired session leads to a resend. A timeout is rethrown, so a create whose
        // answer was lost is not posted a second time from here.
        if (!BrixalonClient::isSessionExpired(e) || !core->hasCredentials())
            throw;
    }
    // C++ does not allow co_await inside a catch handler, so the renewal waits until the handler
    // has ended. If the second send fails as well, even with another expiry, the exception goes to
    // the caller.
    co_await reauthenticate(core);
    co_return co_await send(core, request.path, request.envelope);
}

QCoro::Task<Json> searchRead(BrixalonCorePtr core, QString model, Json context, Json domain, QStringList fields, qint64 limit,
                             qint64 offset, std::optional<QString> order)
{
    Json kwargs = searchReadKwargs(fields, limit, offset, order, std::move(context));
    const QString method = QStringLiteral("search_read");
    // The context is already in the kwargs, so none is passed for merging. The domain is wrapped
    // because args lists positional arguments: the domain [["id", "=", 3]] is sent as [[["id",
    // "=", 3]]].
    Json result = co_await callKw(core, model, method, single(std::move(domain)), std::move(kwargs), std::nullopt);
    if (!result.is_array())
        throw unexpected(QStringLiteral("search_read"), model);
    co_return std::move(result);
}

QCoro::Task<OfflineRows> searchReadRows(BrixalonCorePtr core, QString model, Json context, Json domain, QStringList fields,
                                        qint64 limit, qint64 offset, QString order, std::function<void(Json &)> prepare)
{
    // The optional is always filled here, so "order" is sent even when the text is empty;
    // searchRead can leave it out.
    const std::optional<QString> sortedBy = order;
    Json kwargs = searchReadKwargs(fields, limit, offset, sortedBy, std::move(context));
    const CallKwRequest request = callKwRequest(*core, model, QStringLiteral("search_read"), single(std::move(domain)),
                                                std::move(kwargs), std::nullopt);
    // Two rounds at most. An expiry in the first renews the session and continues with `renewed`
    // true; a second expiry is rethrown. The decoding belongs inside the loop because the expiry
    // only shows once the answer has been parsed.
    for (bool renewed = false;; renewed = true) {
        BrixalonHttpAnswer answer = co_await postJson(core, request.path, request.envelope);
        if (answer.isTransportFailure())
            throw transportErrorToBrixalonException(answer);
        // The answer's bytes go with the job, and are parsed and freed on the worker thread.
        const QFuture<OfflineRows> decoding = WorkerThreads::runOnPool(
            [answer = std::move(answer), model, prepare] { return decodeRows(answer, model, prepare); });
        try {
            co_return co_await decoding;
        } catch (const BrixalonException &e) {
            if (renewed || !BrixalonClient::isSessionExpired(e) || !core->hasCredentials())
                throw;
        }
        co_await reauthenticate(core);
    }
}

QCoro::Task<BrixalonSession> authenticate(BrixalonCorePtr core, QString db, QString login, QString password)
{
    core->db = db;
    // The token belongs to the session being replaced.
    core->csrfToken.reset();
    Json params = Json::object();
    params["db"] = utf8(db);
    params["login"] = utf8(login);
    params["password"] = utf8(password);
    const QString path = QStringLiteral("/web/session/authenticate");
    Json result;
    try {
        // Uses send and not callKw: an expired-session error met here would otherwise start a
        // renewal, which calls this function again.
        result = co_await send(core, path, core->envelope(std::move(params)));
    } catch (const BrixalonException &e) {
        // Odoo 14-17 refuse wrong credentials with an AccessDenied error object.
        if (isAccessDeniedError(e))
            throw BrixalonException(wrongCredentialsMessage(), e.data);
        throw;
    }
    if (!result.is_object())
        throw BrixalonException(QStringLiteral("Respuesta inesperada de BRIXALON al autenticar."));
    const Json *uid = member(result, "uid");
    const Json *userContext = member(result, "user_context");
    // A refusal can also arrive as an ordinary result whose uid is null or false, and it gets the
    // same message as an AccessDenied error. A uid of 0 is no refusal in this sense and ends as an
    // unexpected answer below.
    if (!uid || uid->is_null() || (uid->is_boolean() && !uid->get<bool>()))
        throw BrixalonException(wrongCredentialsMessage());
    const std::optional<qint64> uidNumber = ServerValues::wholeNumber(*uid);
    if (uidNumber && *uidNumber > 0 && userContext && userContext->is_object()) {
        core->login = login;
        core->password = password;
        co_return BrixalonSession{*uidNumber, *userContext, majorVersionOf(result)};
    }
    throw BrixalonException(QStringLiteral("Respuesta inesperada de BRIXALON al autenticar."));
}

namespace {

QCoro::Task<void> runRenewal(BrixalonCorePtr core, SharedOutcome<> renewal)
{
    // Nobody awaits this coroutine, so a failure is captured and handed to the waiting callers
    // through the shared outcome.
    std::exception_ptr error;
    try {
        co_await authenticate(core, core->db.value_or(QString()), core->login.value_or(QString()),
                              core->password.value_or(QString()));
    } catch (...) {
        error = std::current_exception();
    }
    // The slot is cleared before the waiters are released: one that resumes and meets another
    // expiry has to start a new renewal, not join this finished one. The comparison leaves a
    // different renewal in the slot alone.
    if (core->pendingReauthentication == renewal)
        core->pendingReauthentication.reset();
    if (error)
        renewal.fail(error);
    else
        renewal.finish();
}

} // namespace

QCoro::Task<void> reauthenticate(BrixalonCorePtr core)
{
    // Callers join a renewal that is already running, so five requests that expire together cause
    // one sign-in, and all five receive its outcome.
    const bool running = core->pendingReauthentication.has_value();
    SharedOutcome<> renewal = running ? *core->pendingReauthentication : SharedOutcome<>();
    if (!running) {
        // Stored before the renewal starts, because a QCoro task begins running at once and clears
        // the slot itself when it ends. Stored afterwards, a renewal that had finished without
        // suspending would stay there and be joined by later callers.
        core->pendingReauthentication = renewal;
        runRenewal(core, renewal);
    }
    co_await renewal;
}

namespace {

Json extractDatabaseList(const BrixalonHttpAnswer &answer)
{
    try {
        return extractResult(answer);
    } catch (const BrixalonException &e) {
        // A refused listing is turned into advice to enter the database by hand; other errors pass
        // through unchanged.
        if (BrixalonClient::isDatabaseListDenied(e))
            throw BrixalonClient::databaseListDisabledMessage();
        throw;
    }
}

} // namespace

QCoro::Task<QStringList> listDatabases(BrixalonCorePtr core)
{
    const Json envelope = core->envelope(Json::object());
    const QString listPath = QStringLiteral("/web/database/list");
    const QString getListPath = QStringLiteral("/web/database/get_list");
    const BrixalonHttpAnswer first = co_await postJson(core, listPath, envelope);
    Json result;
    // The second path is tried only after a transport failure. A JSON-RPC error on the first, such
    // as a refused listing, is thrown straight away. If both paths fail, the first failure is the
    // one reported.
    if (first.isTransportFailure()) {
        const BrixalonHttpAnswer second = co_await postJson(core, getListPath, envelope);
        if (second.isTransportFailure())
            throw transportErrorToBrixalonException(first);
        result = extractDatabaseList(second);
    } else {
        result = extractDatabaseList(first);
    }

    // Both a bare list and an object with a "db_list" member are accepted. `names` points into
    // `result`, which must therefore stay unchanged until the loop has ended.
    const Json *names = nullptr;
    if (result.is_array())
        names = &result;
    else if (const Json *list = member(result, "db_list"); list && list->is_array())
        names = list;
    if (!names)
        throw BrixalonException(QStringLiteral("No se pudo obtener la lista de bases de datos del servidor."));
    QStringList databases;
    for (const Json &name : *names)
        databases.append(ServerValues::text(name));
    co_return databases;
}

} // namespace BrixalonRpc

// ---- public face ------------------------------------------------------------------------

BrixalonClient::BrixalonClient(const QString &baseUrl, bool allowBadCertificates)
    : _core(std::make_shared<BrixalonClientCore>(normalizeBaseUrl(baseUrl), allowBadCertificates))
{ }

BrixalonClient::~BrixalonClient()
{
    // Calls in flight hold the core: they end too.
    closeSoon();
}

void BrixalonClient::closeSoon()
{
    BrixalonHttpTransport *transport = _core->transport;
    // Closing waits for the next turn of the event loop, so running requests do not end inside the
    // caller's own stack. The lambda captures the transport and not the client, which may be gone
    // by then; with the transport as context, the timer does not fire once it has been destroyed.
    QTimer::singleShot(0, transport, [transport] { transport->close(); });
}

QString BrixalonClient::baseUrl() const { return _core->transport->baseUrl(); }

bool BrixalonClient::allowBadCertificates() const { return _core->transport->allowBadCertificates(); }

void BrixalonClient::setTimeouts(const Timeouts &timeouts)
{
    _core->transport->timeouts = {timeouts.connect, timeouts.send, timeouts.receive};
}

BrixalonClient::Timeouts BrixalonClient::timeouts() const
{
    const auto &t = _core->transport->timeouts;
    return {t.connect, t.send, t.receive};
}

void BrixalonClient::setMaxAnswerBytes(qint64 bytes) { _core->transport->maxAnswerBytes = bytes; }

qint64 BrixalonClient::maxAnswerBytes() const { return _core->transport->maxAnswerBytes; }

QNetworkCookieJar *BrixalonClient::cookieJar() const { return _core->transport->cookieJar(); }

qint64 BrixalonClient::requestCounter() const { return _core->requestCounter; }

std::optional<QString> BrixalonClient::db() const { return _core->db; }

std::optional<QString> BrixalonClient::login() const { return _core->login; }

std::optional<QString> BrixalonClient::csrfToken() const { return _core->csrfToken; }

bool BrixalonClient::hasCredentials() const { return _core->hasCredentials(); }

bool BrixalonClient::isSessionExpired(const BrixalonException &e)
{
    if (e.data) {
        // Odoo marks an expired session with code 100. The class name is the second sign, and the
        // message text the last, for exceptions that carry no error object.
        if (const Json *code = member(*e.data, "code"); code && code->is_number() && *code == 100)
            return true;
        if (const Json *data = member(*e.data, "data"); data && data->is_object()) {
            if (const Json *name = member(*data, "name");
                name && ServerValues::text(*name).toLower().contains(QLatin1String("sessionexpired")))
                return true;
        }
    }
    const QString message = e.message.toLower();
    return message.contains(QLatin1String("session expired")) || message.contains(QStringLiteral("sesión expirada"))
           || message.contains(QLatin1String("sesion expirada"));
}

QCoro::Task<Json> BrixalonClient::callKw(QString model, QString method, Json args, Json kwargs, std::optional<Json> context)
{
    // Not a coroutine itself: it passes on a copy of the shared core, so the running call does not
    // refer to this client, which may be deleted meanwhile. The record methods below work the same
    // way.
    return BrixalonRpc::callKw(_core, std::move(model), std::move(method), std::move(args), std::move(kwargs),
                               std::move(context));
}

namespace {

QCoro::Task<Json> readRecords(BrixalonCorePtr core, QString model, Json context, QList<qint64> ids, QStringList fields)
{
    Json kwargs = Json::object();
    kwargs["fields"] = textList(fields);
    kwargs["context"] = std::move(context);
    const QString method = QStringLiteral("read");
    // The ids are wrapped twice: 3 and 5 are sent as [[3, 5]], a single positional argument that
    // is itself a list.
    const Json result = co_await BrixalonRpc::callKw(core, model, method, single(idList(ids)), std::move(kwargs), std::nullopt);
    if (!result.is_array())
        throw unexpected(QStringLiteral("read"), model);
    co_return result;
}

QCoro::Task<qint64> countRecords(BrixalonCorePtr core, QString model, Json context, Json domain)
{
    Json kwargs = Json::object();
    kwargs["context"] = std::move(context);
    const QString method = QStringLiteral("search_count");
    const Json result = co_await BrixalonRpc::callKw(core, model, method, single(std::move(domain)), std::move(kwargs),
                                                     std::nullopt);
    const std::optional<qint64> count = ServerValues::wholeNumber(result);
    // Zero is a valid count, so only negative numbers are refused; createRecord also refuses zero,
    // which is no record id.
    if (!count || *count < 0)
        throw unexpected(QStringLiteral("search_count"), model);
    co_return *count;
}

QCoro::Task<Json> fieldsOf(BrixalonCorePtr core, QString model, Json context, std::optional<QStringList> fields,
                           QStringList attributes)
{
    Json kwargs = Json::object();
    kwargs["context"] = std::move(context);
    // The list always has two elements, so the attributes keep the second position. A null in the
    // first asks the server for every field, whereas an empty field list is sent as an empty list.
    Json args = Json::array({fields ? textList(*fields) : Json(), textList(attributes)});
    const QString method = QStringLiteral("fields_get");
    const Json result = co_await BrixalonRpc::callKw(core, model, method, std::move(args), std::move(kwargs), std::nullopt);
    if (!result.is_object())
        throw unexpected(QStringLiteral("fields_get"), model);
    co_return result;
}

QCoro::Task<qint64> createRecord(BrixalonCorePtr core, QString model, Json context, Json values)
{
    Json kwargs = Json::object();
    kwargs["context"] = std::move(context);
    const QString method = QStringLiteral("create");
    const Json result = co_await BrixalonRpc::callKw(core, model, method, single(std::move(values)), std::move(kwargs),
                                                     std::nullopt);
    const std::optional<qint64> id = ServerValues::wholeNumber(result);
    if (!id || *id <= 0)
        throw unexpected(QStringLiteral("create"), model);
    co_return *id;
}

QCoro::Task<bool> callForBoolean(BrixalonCorePtr core, QString model, QString method, Json context, Json args)
{
    Json kwargs = Json::object();
    kwargs["context"] = std::move(context);
    const Json result = co_await BrixalonRpc::callKw(core, model, method, std::move(args), std::move(kwargs), std::nullopt);
    // Any other type, null included, is a failure and not a false. A genuine false from the server
    // is returned for the caller to handle.
    if (!result.is_boolean())
        throw unexpected(method, model);
    co_return result.get<bool>();
}

} // namespace

QCoro::Task<Json> BrixalonClient::read(QString model, Json context, QList<qint64> ids, QStringList fields)
{
    return readRecords(_core, std::move(model), std::move(context), std::move(ids), std::move(fields));
}

QCoro::Task<Json> BrixalonClient::searchRead(QString model, Json context, Json domain, QStringList fields, qint64 limit,
                                             qint64 offset, std::optional<QString> order)
{
    return BrixalonRpc::searchRead(_core, std::move(model), std::move(context), std::move(domain), std::move(fields), limit,
                                   offset, std::move(order));
}

QCoro::Task<OfflineRows> BrixalonClient::searchReadRows(QString model, Json context, Json domain, QStringList fields,
                                                        qint64 limit, qint64 offset, QString order, RowPreparer prepare)
{
    return BrixalonRpc::searchReadRows(_core, std::move(model), std::move(context), std::move(domain), std::move(fields), limit,
                                       offset, std::move(order), std::move(prepare));
}

QCoro::Task<qint64> BrixalonClient::searchCount(QString model, Json context, Json domain)
{
    return countRecords(_core, std::move(model), std::move(context), std::move(domain));
}

QCoro::Task<Json> BrixalonClient::fieldsGet(QString model, Json context, std::optional<QStringList> fields,
                                            QStringList attributes)
{
    return fieldsOf(_core, std::move(model), std::move(context), std::move(fields), std::move(attributes));
}

QCoro::Task<qint64> BrixalonClient::create(QString model, Json context, Json values)
{
    return createRecord(_core, std::move(model), std::move(context), std::move(values));
}

QCoro::Task<bool> BrixalonClient::write(QString model, Json context, QList<qint64> ids, Json values)
{
    // Renaming record 3 sends [[3], {"name": "A"}]: ids first, then the values, in the order
    // Odoo's write takes them.
    return callForBoolean(_core, std::move(model), QStringLiteral("write"), std::move(context),
                          Json::array({idList(ids), std::move(values)}));
}

QCoro::Task<bool> BrixalonClient::unlink(QString model, Json context, QList<qint64> ids)
{
    return callForBoolean(_core, std::move(model), QStringLiteral("unlink"), std::move(context), single(idList(ids)));
}

QCoro::Task<BrixalonSession> BrixalonClient::authenticate(QString db, QString login, QString password)
{
    return BrixalonRpc::authenticate(_core, std::move(db), std::move(login), std::move(password));
}

QCoro::Task<QStringList> BrixalonClient::listDatabases() { return BrixalonRpc::listDatabases(_core); }

bool BrixalonClient::isDatabaseListDenied(const BrixalonException &e)
{
    // Either the message or the class name is enough. An AccessDenied error whose message is in
    // another language is still recognised by its name, compared in lower case.
    const QString message = e.message.toLower();
    if (message.contains(QLatin1String("access denied")) || message.contains(QLatin1String("acceso denegado"))
        || message.contains(QLatin1String("database listing")))
        return true;
    if (e.data) {
        if (const Json *data = member(*e.data, "data"); data && data->is_object()) {
            if (const Json *name = member(*data, "name"))
                return ServerValues::text(*name).toLower().contains(QLatin1String("accessdenied"));
        }
    }
    return false;
}

// Answers an exception ready to be thrown, not a text, so that extractDatabaseList can raise it
// directly.
BrixalonException BrixalonClient::databaseListDisabledMessage()
{
    return BrixalonException(QStringLiteral(
        "Esta instancia no publica la lista de bases de datos. Usa base de datos manual e ingresa la base asignada."));
}

QCoro::Task<QByteArray> BrixalonClient::getReportPdfViaRpc(Json context, QList<qint64> ids, QString reportName)
{
    return BrixalonReports::getReportPdfViaRpc(_core, std::move(context), std::move(ids), std::move(reportName));
}

QCoro::Task<QByteArray> BrixalonClient::downloadReportPdf(QList<qint64> ids, QString reportName)
{
    return BrixalonReports::downloadReportPdf(_core, std::move(ids), std::move(reportName));
}
