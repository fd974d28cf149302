/*
 * Turns the signals of one QNetworkReply into coroutine steps: slots record progress in
 * `_headReady` and `_finished` and notify `_wakeup`, while head() and nextChunk() loop, checking
 * that state again after each wait. Four single-shot timers watch the stages in turn, and an
 * expired one aborts the reply. Callers await head() before reading the status or headers, then
 * call nextChunk() until it returns an empty piece. After close() the reply is gone, so anything
 * needed from it must be read earlier.
 */
#include "services/update/update_http_request.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

void UpdateHttpRequest::Deleter::operator()(UpdateHttpRequest *request) const
{
    // Closing first cuts off the reply's signals; deferred deletion then lets a slot of this
    // object that is still running return.
    request->close();
    request->deleteLater();
}

UpdateHttpRequest::Ptr UpdateHttpRequest::get(const AppUpdateConfig &config, const QUrl &url,
                                              const QList<QPair<QByteArray, QByteArray>> &headers)
{
    return Ptr(new UpdateHttpRequest(config, url, headers));
}

UpdateHttpRequest::UpdateHttpRequest(const AppUpdateConfig &config, const QUrl &url,
                                     const QList<QPair<QByteArray, QByteArray>> &headers)
    : _manager(new QNetworkAccessManager)
{
    QNetworkRequest request(url);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Adds to the default authorities instead of replacing them.
    if (!config.extraCaCertificates.isEmpty())
        ssl.addCaCertificates(config.extraCaCertificates);
    request.setSslConfiguration(ssl);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // The "connection" header set below belongs to HTTP/1.1 and is not allowed in HTTP/2.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("connection", "close");
    // Applied last, so a caller's header replaces one of the same name set above.
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);

    for (QTimer *timer : {&_openTimer, &_connectTimer, &_headTimer, &_readTimer})
        timer->setSingleShot(true);
    _openTimer.setInterval(config.timings.openTimeout);
    _connectTimer.setInterval(config.timings.connectTimeout);
    _headTimer.setInterval(config.timings.headTimeout);
    _readTimer.setInterval(config.timings.readTimeout);
    connect(&_openTimer, &QTimer::timeout, this, [this] { timedOut(QStringLiteral("abrir la conexión")); });
    connect(&_connectTimer, &QTimer::timeout, this, [this] { timedOut(QStringLiteral("conectar")); });
    connect(&_headTimer, &QTimer::timeout, this, [this] { timedOut(QStringLiteral("esperar la respuesta")); });
    connect(&_readTimer, &QTimer::timeout, this, [this] { timedOut(QStringLiteral("recibir datos")); });

    _reply = _manager->get(request);
    connect(_reply, &QNetworkReply::socketStartedConnecting, this, [this] { _connectTimer.start(); });
    connect(_reply, &QNetworkReply::requestSent, this, [this] {
        _openTimer.stop();
        _connectTimer.stop();
        // If the head is already in, a head timer started now could abort a healthy body transfer.
        if (!_headReady)
            _headTimer.start();
    });
    connect(_reply, &QNetworkReply::metaDataChanged, this, [this] {
        // Without a status there is no response head yet, so the waiting coroutine must not go on.
        if (!_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            return;
        _openTimer.stop();
        _connectTimer.stop();
        _headTimer.stop();
        _headReady = true;
        // Started with the head, so a body that never begins also times out.
        _readTimer.start();
        _wakeup.notify();
    });
    connect(_reply, &QNetworkReply::readyRead, this, [this] {
        // Each arrival restarts the limit, which therefore bounds silence and not the length of
        // the whole download.
        _readTimer.start();
        _wakeup.notify();
    });
    connect(_reply, &QNetworkReply::finished, this, [this] {
        for (QTimer *timer : {&_openTimer, &_connectTimer, &_headTimer, &_readTimer})
            timer->stop();
        _finished = true;
        _wakeup.notify();
    });
    _openTimer.start();
}

UpdateHttpRequest::~UpdateHttpRequest() { _manager->deleteLater(); }

void UpdateHttpRequest::close()
{
    for (QTimer *timer : {&_openTimer, &_connectTimer, &_headTimer, &_readTimer})
        timer->stop();
    if (_reply) {
        // Disconnected before the abort, so its signals no longer arrive here; that is why
        // `_finished` is set and waiters are woken by hand below.
        _reply->disconnect(this);
        if (!_reply->isFinished())
            _reply->abort();
        _reply->deleteLater();
        _reply = nullptr;
    }
    if (!_finished) {
        _finished = true;
        _wakeup.notify();
    }
}

void UpdateHttpRequest::timedOut(const QString &what)
{
    if (_finished || !_reply)
        return;
    // Must be set before abort(), which makes the reply finish and wakes waiters that go on to
    // read this text.
    _timeout = what;
    _reply->abort();
}

bool UpdateHttpRequest::transportFailed() const
{
    // A closed request counts as failed, so nextChunk() throws after close() instead of reporting
    // a normal end of the body.
    if (!_timeout.isEmpty() || !_reply)
        return true;
    const int error = _reply->error();
    if (error == QNetworkReply::NoError)
        return false;
    // Errors that only restate the HTTP status: the answer itself arrived.
    const bool statusError = (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
                             || error == QNetworkReply::ProtocolInvalidOperationError
                             || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
    // Qt reports a 416 as UnknownContentError; once the head has arrived that is an answer for the
    // caller to judge by status().
    return !(statusError && _headReady);
}

QString UpdateHttpRequest::failureText() const
{
    // Comes first because the aborted reply itself would only say that the operation was
    // cancelled.
    if (!_timeout.isEmpty())
        return QStringLiteral("Tiempo de espera agotado al %1.").arg(_timeout);
    if (!_reply)
        return QStringLiteral("La conexión se cerró.");
    return _reply->errorString();
}

QCoro::Task<> UpdateHttpRequest::head()
{
    // The head is checked before `_finished`, so a reply that has already ended with a 404 still
    // returns normally.
    while (!_headReady) {
        if (_finished)
            throw UpdateTransportError(failureText());
        co_await _wakeup.wait();
    }
}

// Gives 0 once the request is closed.
int UpdateHttpRequest::status() const { return _reply ? _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0; }

QByteArray UpdateHttpRequest::header(const QByteArray &name) const { return _reply ? _reply->rawHeader(name) : QByteArray(); }

QCoro::Task<QByteArray> UpdateHttpRequest::nextChunk()
{
    constexpr qint64 pieceSize = 256 * 1024;
    for (;;) {
        // Buffered bytes go out before the end or a failure is considered. With 600000 bytes
        // waiting, three calls return 262144, 262144 and 75712.
        if (_reply && _reply->bytesAvailable() > 0)
            co_return _reply->read(pieceSize);
        if (_finished) {
            if (transportFailed())
                throw UpdateTransportError(failureText());
            co_return QByteArray();
        }
        co_await _wakeup.wait();
    }
}
