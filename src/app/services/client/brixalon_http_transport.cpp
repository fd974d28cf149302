#include "services/client/brixalon_http_transport.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTimer>
#include <QCoroNetworkReply>

#include <cstring>
#include <memory>

namespace {

constexpr int kMaxRedirects = 5;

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
    bool certificateRejected = false;
    bool tooLarge = false;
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
    for (int hops = 0;; ++hops) {
        if (_closed) {
            BrixalonHttpAnswer closed;
            closed.failure = BrixalonTransportFailure::Other;
            co_return closed;
        }
        const Exchange exchange = co_await _exchange(request, url);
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
    }
}

QCoro::Task<BrixalonHttpTransport::Exchange> BrixalonHttpTransport::_exchange(const BrixalonHttpRequest &request, QUrl url)
{
    QNetworkRequest netRequest(url);
    netRequest.setRawHeader("Content-Type", "application/json");
    netRequest.setRawHeader("Accept", "application/json");
    for (const auto &[name, value] : request.headers)
        netRequest.setRawHeader(name, value);
    netRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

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
    const auto arm = [watch, limits](F phase) {
        watch->phase = phase;
        watch->timer->start(phase == F::ConnectTimeout ? limits.connect : phase == F::SendTimeout ? limits.send : limits.receive);
    };
    // The send limit covers each pause while the body goes out; the receive limit starts once
    // all of it is out, and covers the answer's head and each pause in its body.
    const auto armAfterConnect = [arm, watch] { arm(watch->bodyOut ? F::ReceiveTimeout : F::SendTimeout); };
    QObject::connect(watch->timer, &QTimer::timeout, reply, [watch, reply] {
        watch->firedAs = watch->phase;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, reply, [arm] { arm(F::ConnectTimeout); });
    QObject::connect(reply, &QNetworkReply::encrypted, reply, armAfterConnect);
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [arm, watch] {
        if (watch->bodyOut) // Qt also says so while a large body is still going out
            arm(F::ReceiveTimeout);
    });
    // Qt reports the bytes sent so far as the total as well: the body's own size decides.
    const qint64 bodySize = request.body.size();
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [arm, watch, bodySize](qint64 sent, qint64) {
        if (watch->bodyOut || sent <= 0)
            return;
        watch->bodyOut = sent >= bodySize;
        arm(watch->bodyOut ? F::ReceiveTimeout : F::SendTimeout);
    });
    const auto answering = [arm, watch] {
        watch->bodyOut = true;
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
    }
    co_return exchange;
}
