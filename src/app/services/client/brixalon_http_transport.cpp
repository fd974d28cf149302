#include "services/client/brixalon_http_transport.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTimer>
#include <QCoroNetworkReply>

#include <memory>

namespace {

// The per-request time-out bookkeeping: one timer re-armed at each sign of progress, and
// the kind of wait it was guarding when it fired.
struct ReplyWatch {
    QTimer *timer = nullptr;
    BrixalonTransportFailure phase = BrixalonTransportFailure::ConnectTimeout;
    BrixalonTransportFailure firedAs = BrixalonTransportFailure::None;
    bool certificateRejected = false;
    bool redirectRefused = false;
};

int defaultPort(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
}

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
        return BrixalonTransportFailure::ConnectionFailed;
    case QNetworkReply::TimeoutError:
        return BrixalonTransportFailure::ReceiveTimeout;
    default:
        return BrixalonTransportFailure::Other;
    }
}

// Qt reports an answer with an error status through the content, protocol and server codes
// (200 and up); the body is still there. Lower codes are failures of the connection itself.
bool isStatusError(QNetworkReply::NetworkError error)
{
    return int(error) >= 200;
}

} // namespace

BrixalonHttpTransport::BrixalonHttpTransport(const QString &baseUrl, bool allowBadCertificates)
    : _baseUrl(baseUrl),
      _origin(QUrl(baseUrl)),
      _allowBadCertificates(allowBadCertificates),
      _manager(new QNetworkAccessManager(this))
{
    _manager->setCookieJar(new QNetworkCookieJar(_manager));
    _manager->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

BrixalonHttpTransport::~BrixalonHttpTransport() = default;

QNetworkCookieJar *BrixalonHttpTransport::cookieJar() const
{
    return _manager->cookieJar();
}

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
    BrixalonHttpAnswer answer;
    if (_closed) {
        answer.failure = BrixalonTransportFailure::Other;
        co_return answer;
    }

    QNetworkRequest netRequest(QUrl(_baseUrl + request.path));
    netRequest.setRawHeader("Content-Type", "application/json");
    netRequest.setRawHeader("Accept", "application/json");
    for (const auto &[name, value] : request.headers)
        netRequest.setRawHeader(name, value);
    netRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                            QNetworkRequest::UserVerifiedRedirectPolicy);
    netRequest.setMaximumRedirectsAllowed(5);

    QNetworkReply *reply = request.verb == "GET"
        ? _manager->get(netRequest)
        : _manager->sendCustomRequest(netRequest, request.verb, request.body);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(
        reply, [](QNetworkReply *r) { r->deleteLater(); });
    auto watch = std::make_shared<ReplyWatch>();

    watch->timer = new QTimer(reply);
    watch->timer->setSingleShot(true);
    const Timeouts limits = timeouts;
    const auto arm = [watch, limits](BrixalonTransportFailure phase) {
        watch->phase = phase;
        const auto interval = phase == BrixalonTransportFailure::ConnectTimeout ? limits.connect
            : phase == BrixalonTransportFailure::SendTimeout                    ? limits.send
                                                                                : limits.receive;
        watch->timer->start(interval);
    };
    using F = BrixalonTransportFailure;
    QObject::connect(watch->timer, &QTimer::timeout, reply, [watch, reply] {
        watch->firedAs = watch->phase;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, reply,
                     [arm] { arm(F::ConnectTimeout); });
    QObject::connect(reply, &QNetworkReply::encrypted, reply, [arm] { arm(F::SendTimeout); });
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [arm, watch](qint64 sent, qint64) {
        if (sent > 0 && watch->phase != F::ReceiveTimeout)
            arm(F::SendTimeout);
    });
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [arm] { arm(F::ReceiveTimeout); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [arm] { arm(F::ReceiveTimeout); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [arm] { arm(F::ReceiveTimeout); });
    QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                     [this, reply, watch](const QList<QSslError> &) {
                         if (_allowBadCertificates && _sameOrigin(reply->url()))
                             reply->ignoreSslErrors();
                         else
                             watch->certificateRejected = true;
                     });
    QObject::connect(reply, &QNetworkReply::redirected, reply, [this, reply, watch](const QUrl &to) {
        if (_sameOrigin(reply->url().resolved(to))) {
            emit reply->redirectAllowed();
        } else {
            watch->redirectRefused = true;
            reply->abort();
        }
    });
    arm(F::ConnectTimeout);

    if (!reply->isFinished())
        co_await reply;
    watch->timer->stop();

    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (watch->firedAs != F::None) {
        answer.failure = watch->firedAs;
    } else if (watch->certificateRejected) {
        answer.failure = F::CertificateRejected;
    } else if (watch->redirectRefused) {
        answer.failure = F::Other;
    } else if (error == QNetworkReply::NoError || (isStatusError(error) && status.isValid())) {
        if (status.isValid()) {
            answer.status = status.toInt();
            answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
            answer.body = reply->readAll();
        } else {
            answer.failure = F::Other;
        }
    } else {
        answer.failure = kindOf(error);
    }
    co_return answer;
}
