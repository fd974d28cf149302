#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QCoroTask>

#include <chrono>
#include <optional>

class QNetworkAccessManager;
class QNetworkCookieJar;
class QNetworkReply;

// What went wrong with a request that got no usable answer.
enum class BrixalonTransportFailure {
    None,
    ConnectTimeout,
    SendTimeout,
    ReceiveTimeout,
    CertificateRejected,
    ConnectionFailed,
    TooLarge, // the answer's body went over the transport's limit
    Other,
};

struct BrixalonHttpRequest {
    QByteArray verb = "GET";
    QString path; // appended to the base address
    QList<QPair<QByteArray, QByteArray>> headers; // set over the default headers
    QByteArray body;
};

struct BrixalonHttpAnswer {
    BrixalonTransportFailure failure = BrixalonTransportFailure::None;
    std::optional<int> status; // present when the server answered
    QByteArray contentType;
    QByteArray body;

    bool hasAnswer() const { return failure == BrixalonTransportFailure::None && status.has_value(); }
    // No answer, or an answer with a status outside 200 to 299.
    bool isTransportFailure() const { return !hasAnswer() || *status < 200 || *status > 299; }
};

// The HTTP side of one client: one network manager with an in-memory cookie jar, the
// client's default headers, its three time-outs, and the redirect and certificate rules
// bound to the server's own origin. A request body is sent at most once to a server that may
// have read it: a connection that closes before the answer fails the request, never replays
// it. The one exception is a server's close of an idle connection that the request crossed
// (see the .cpp): the server never read it, and it goes out once more on a new connection.
class BrixalonHttpTransport : public QObject {
    Q_OBJECT
public:
    struct Timeouts {
        std::chrono::milliseconds connect{15000};
        std::chrono::milliseconds send{25000};
        std::chrono::milliseconds receive{25000};
    };

    BrixalonHttpTransport(const QString &baseUrl, bool allowBadCertificates);
    ~BrixalonHttpTransport() override;

    const QString &baseUrl() const { return _baseUrl; }
    bool allowBadCertificates() const { return _allowBadCertificates; }
    QNetworkCookieJar *cookieJar() const;
    Timeouts timeouts;
    // The largest answer body taken in; a longer one ends the request as TooLarge.
    qint64 maxAnswerBytes = kDefaultMaxAnswerBytes;
    static constexpr qint64 kDefaultMaxAnswerBytes = qint64(64) * 1024 * 1024;

    // Never throws for network trouble: the answer carries the failure kind.
    QCoro::Task<BrixalonHttpAnswer> send(BrixalonHttpRequest request);

    // Ends every request in flight as cancelled, and refuses new ones.
    void close();

private:
    // One request's answer, and the address it redirects to when it does.
    struct Exchange {
        BrixalonHttpAnswer answer;
        std::optional<QUrl> redirectTo;
        bool crossedIdleClose = false; // the server closed the idle connection without reading it
    };
    QCoro::Task<Exchange> _exchange(const BrixalonHttpRequest &request, QUrl url, bool newConnection);
    bool _sameOrigin(const QUrl &url) const;

    QString _baseUrl;
    QUrl _origin;
    bool _allowBadCertificates;
    bool _closed = false;
    QNetworkAccessManager *_manager;
    // Requests in flight, and since when none has been: every open connection has idled as long.
    int _inFlight = 0;
    std::optional<std::chrono::steady_clock::time_point> _idleSince;
};
