#include "services/client/brixalon_http_transport.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTimer>
#include <QCoroNetworkReply>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 5;

// Receive limit after a body: the system's send buffer may take megabytes at once, so "all sent"
// says nothing of what the server has read, and the client cannot see that. The wait for the
// answer's head therefore ends at the receive limit after the later of the moment the body was
// handed over and the moment the whole body would have reached the server at this floor rate,
// counted from its first byte. A link at least this fast is never cut; a server that reads
// nothing fails within the send limit once the buffers are full, and otherwise at most the
// receive limit plus body size / floor rate after the body started (3 MiB: 96 s more).
constexpr double kFloorBytesPerSecond = 32 * 1024;

// A connection idle this long is closed rather than used again: servers and proxies close idle
// connections after 5 s or more, and a request written while their close is on its way is lost.
constexpr int kReuseIdleSeconds = 4;

// Telling a server's idle close that a request crossed from a lost answer. A server closes an
// idle connection without reading what arrives on it, so such a request was never received and
// may go out once more. Neither case shows the client whether the server read the request; the
// client takes a remote close for an idle close when
// - the request went out on a connection opened before it (none was opened for it),
// - nothing was in flight on this transport for kIdleBeforeClose before it, so every open
//   connection had idled that long (servers close connections idle a second or more, never one
//   just used),
// - no byte of an answer came, and
// - the close came before the request was all handed over or within kCloseAfterWrite after (the
//   close of an idle connection is already on its way; a server that took the request works on
//   it first).
// Any other close stays a lost answer: the call fails and is never sent again. The one lost
// answer this takes for an idle close is a server that did the work on a connection idle for a
// second and closed it within a second, before a byte of its answer.
constexpr auto kIdleBeforeClose = std::chrono::seconds(1);
constexpr auto kCloseAfterWrite = std::chrono::seconds(1);

// A request body that can be read once and never rewound. Together with an explicit length
// and no buffering, Qt cannot replay the request on a new connection when the first one
// closes before an answer: it fails the reply with ContentReSendError instead.
class OnceReadBody : public QIODevice {
public:
    explicit OnceReadBody(QByteArray data, QObject *parent) : QIODevice(parent), _data(std::move(data))
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 size() const override { return _data.size(); }
    qint64 bytesAvailable() const override { return _data.size() - _at + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return _at >= _data.size() && QIODevice::bytesAvailable() == 0; }

protected:
    qint64 readData(char *out, qint64 max) override
    {
        const qint64 n = qMin(max, qint64(_data.size()) - _at);
        std::memcpy(out, _data.constData() + _at, size_t(n));
        _at += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray _data;
    qint64 _at = 0;
};

// The per-request time-out bookkeeping: one timer re-armed at each sign of progress, and
// the kind of wait it was guarding when it fired.
struct ReplyWatch {
    QTimer *timer = nullptr;
    BrixalonTransportFailure phase = BrixalonTransportFailure::ConnectTimeout;
    BrixalonTransportFailure firedAs = BrixalonTransportFailure::None;
    bool bodyOut = false; // the whole request body has been handed to the connection
    std::optional<Clock::time_point> firstByteOut;
    std::optional<Clock::time_point> sentAt; // the whole request was handed over
    bool openedConnection = false; // a connection was opened for this request
    bool answerStarted = false;
    bool certificateRejected = false;
    bool tooLarge = false;
};

// Counts a request in flight on the transport for as long as it lives.
class InFlight {
public:
    InFlight(int &count, std::optional<Clock::time_point> &idleSince) : _count(count), _idleSince(idleSince) { ++_count; }
    ~InFlight()
    {
        if (--_count == 0)
            _idleSince = Clock::now();
    }
    InFlight(const InFlight &) = delete;
    InFlight &operator=(const InFlight &) = delete;

private:
    int &_count;
    std::optional<Clock::time_point> &_idleSince;
};

int defaultPort(const QUrl &url) { return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80; }

bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

BrixalonTransportFailure kindOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::ContentReSendError: // the connection closed after the body went out
        return BrixalonTransportFailure::ConnectionFailed;
    case QNetworkReply::TimeoutError:
        return BrixalonTransportFailure::ReceiveTimeout;
    default:
        return BrixalonTransportFailure::Other;
    }
}

// Qt reports an answer with an error status through the content, protocol and server codes
// (200 and up); the body is still there. Lower codes are failures of the connection itself.
bool isStatusError(QNetworkReply::NetworkError error) { return int(error) >= 200; }

} // namespace

BrixalonHttpTransport::BrixalonHttpTransport(const QString &baseUrl, bool allowBadCertificates)
    : _baseUrl(baseUrl), _origin(QUrl(baseUrl)), _allowBadCertificates(allowBadCertificates),
      _manager(new QNetworkAccessManager(this))
{
    _manager->setCookieJar(new QNetworkCookieJar(_manager));
    _manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

BrixalonHttpTransport::~BrixalonHttpTransport() = default;

QNetworkCookieJar *BrixalonHttpTransport::cookieJar() const { return _manager->cookieJar(); }

bool BrixalonHttpTransport::_sameOrigin(const QUrl &url) const
{
    return url.scheme().compare(_origin.scheme(), Qt::CaseInsensitive) == 0
           && url.host().compare(_origin.host(), Qt::CaseInsensitive) == 0
           && url.port(defaultPort(url)) == _origin.port(defaultPort(_origin));
}

void BrixalonHttpTransport::close()
{
    _closed = true;
    const auto replies = _manager->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies) {
        if (!reply->isFinished())
            reply->abort();
    }
}

QCoro::Task<BrixalonHttpAnswer> BrixalonHttpTransport::send(BrixalonHttpRequest request)
{
    QUrl url(_baseUrl + request.path);
    bool sentAgain = false;
    bool newConnection = false;
    for (int hops = 0;;) {
        if (_closed) {
            BrixalonHttpAnswer closed;
            closed.failure = BrixalonTransportFailure::Other;
            co_return closed;
        }
        const Exchange exchange = co_await _exchange(request, url, newConnection);
        newConnection = false;
        if (exchange.crossedIdleClose && !sentAgain) {
            sentAgain = newConnection = true;
            continue;
        }
        if (!exchange.redirectTo)
            co_return exchange.answer;
        if (hops == kMaxRedirects || !_sameOrigin(*exchange.redirectTo)) {
            BrixalonHttpAnswer refused;
            refused.failure = BrixalonTransportFailure::Other;
            co_return refused;
        }
        // 307 and 308 repeat the request as it was; the others turn a POST into a GET.
        const int status = *exchange.answer.status;
        if (status != 307 && status != 308 && request.verb != "GET") {
            request.verb = "GET";
            request.body.clear();
        }
        url = *exchange.redirectTo;
        ++hops;
    }
}

QCoro::Task<BrixalonHttpTransport::Exchange> BrixalonHttpTransport::_exchange(const BrixalonHttpRequest &request, QUrl url,
                                                                              bool newConnection)
{
    const bool idleBefore = _inFlight == 0 && _idleSince && Clock::now() - *_idleSince >= kIdleBeforeClose;
    const InFlight counted(_inFlight, _idleSince);

    QNetworkRequest netRequest(url);
    netRequest.setRawHeader("Content-Type", "application/json");
    netRequest.setRawHeader("Accept", "application/json");
    for (const auto &[name, value] : request.headers)
        netRequest.setRawHeader(name, value);
    netRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (newConnection) {
        // Qt pools connections per origin and peer name: naming the peer (the host itself, so the
        // certificate check is the same) keeps this request off the connections of the pool the
        // close came from, and a pool kept for no time closes its connection once the request ends.
        netRequest.setPeerVerifyName(url.host());
        netRequest.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, 0);
    } else {
        netRequest.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, kReuseIdleSeconds);
    }

    const bool hasBody = request.verb != "GET";
    QNetworkReply *reply = nullptr;
    if (hasBody) {
        netRequest.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        netRequest.setHeader(QNetworkRequest::ContentLengthHeader, request.body.size());
        auto *body = new OnceReadBody(request.body, nullptr);
        reply = _manager->sendCustomRequest(netRequest, request.verb, body);
        body->setParent(reply);
    } else {
        reply = _manager->get(netRequest);
    }
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply, [](QNetworkReply *r) { r->deleteLater(); });
    auto watch = std::make_shared<ReplyWatch>();
    watch->bodyOut = !hasBody || request.body.isEmpty();

    watch->timer = new QTimer(reply);
    watch->timer->setSingleShot(true);
    const Timeouts limits = timeouts;
    using F = BrixalonTransportFailure;
    const auto arm = [watch, limits](F phase, std::chrono::milliseconds extra = {}) {
        watch->phase = phase;
        watch->timer->start((phase == F::ConnectTimeout ? limits.connect
                             : phase == F::SendTimeout  ? limits.send
                                                        : limits.receive)
                            + extra);
    };
    // The send limit covers each pause while the body goes out; the receive limit starts once
    // all of it is out, with the floor-rate room for the body (above), and covers the answer's
    // head and each pause in its body.
    const qint64 bodySize = request.body.size();
    const auto armForAnswer = [arm, watch, bodySize] {
        const Clock::time_point now = Clock::now();
        const auto atFloorRate = std::chrono::milliseconds(qint64(double(bodySize) * 1000 / kFloorBytesPerSecond));
        const Clock::time_point arrived = watch->firstByteOut.value_or(now) + atFloorRate;
        arm(F::ReceiveTimeout,
            std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(arrived - now)));
    };
    const auto handedOver = [armForAnswer, watch] {
        if (!watch->sentAt)
            watch->sentAt = Clock::now();
        armForAnswer();
    };
    const auto armAfterConnect = [arm, armForAnswer, watch] {
        if (watch->bodyOut)
            armForAnswer();
        else
            arm(F::SendTimeout);
    };
    QObject::connect(watch->timer, &QTimer::timeout, reply, [watch, reply] {
        watch->firedAs = watch->phase;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, reply, [arm, watch] {
        // After the request went out, this is Qt's own attempt to send it again, which the
        // once-read body ends.
        if (!watch->sentAt)
            watch->openedConnection = true;
        arm(F::ConnectTimeout);
    });
    QObject::connect(reply, &QNetworkReply::encrypted, reply, armAfterConnect);
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [handedOver, watch] {
        if (watch->bodyOut) // Qt also says so while a large body is still going out
            handedOver();
    });
    // Qt reports the bytes sent so far as the total as well: the body's own size decides.
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [arm, handedOver, watch, bodySize](qint64 sent, qint64) {
        if (watch->bodyOut || sent <= 0)
            return;
        if (!watch->firstByteOut)
            watch->firstByteOut = Clock::now();
        watch->bodyOut = sent >= bodySize;
        if (watch->bodyOut)
            handedOver();
        else
            arm(F::SendTimeout);
    });
    const auto answering = [arm, watch] {
        watch->bodyOut = true;
        watch->answerStarted = true;
        arm(F::ReceiveTimeout);
    };
    // The announced length or the bytes so far: a body over the limit is cut off before it
    // is all held in memory.
    const qint64 maxBytes = maxAnswerBytes;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [watch, reply, maxBytes](qint64 received, qint64 total) {
        if (watch->tooLarge || (received <= maxBytes && total <= maxBytes))
            return;
        watch->tooLarge = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, answering);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, answering);
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [this, reply, watch](const QList<QSslError> &) {
        if (_allowBadCertificates && _sameOrigin(reply->url()))
            reply->ignoreSslErrors();
        else
            watch->certificateRejected = true;
    });
    arm(F::ConnectTimeout);

    if (!reply->isFinished())
        co_await reply;
    watch->timer->stop();

    Exchange exchange;
    BrixalonHttpAnswer &answer = exchange.answer;
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (watch->firedAs != F::None) {
        answer.failure = watch->firedAs;
    } else if (watch->tooLarge) {
        answer.failure = F::TooLarge;
    } else if (watch->certificateRejected) {
        answer.failure = F::CertificateRejected;
    } else if (error == QNetworkReply::NoError || (isStatusError(error) && status.isValid())) {
        if (status.isValid()) {
            answer.status = status.toInt();
            answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
            answer.body = reply->readAll();
            const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
            if (isRedirect(*answer.status) && location.isValid() && !location.isEmpty())
                exchange.redirectTo = reply->url().resolved(location);
        } else {
            answer.failure = F::Other;
        }
    } else {
        answer.failure = kindOf(error);
        const bool remoteClose = error == QNetworkReply::RemoteHostClosedError || error == QNetworkReply::ContentReSendError;
        exchange.crossedIdleClose = remoteClose && idleBefore && !watch->openedConnection && !watch->answerStarted
                                    && (!watch->sentAt || Clock::now() - *watch->sentAt <= kCloseAfterWrite);
    }
    co_return exchange;
}
