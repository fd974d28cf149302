#pragma once

#include "services/update/app_update_config.h"
#include "services/coroutine_wakeup.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <stdexcept>

class QNetworkAccessManager;
class QNetworkReply;

// A connection, TLS, protocol or time-out failure of the update traffic.
class UpdateTransportError : public std::runtime_error {
public:
    explicit UpdateTransportError(const QString &message) : std::runtime_error(message.toStdString()) { }
};

// One GET of the update traffic on a client of its own: verified TLS (system and configured CAs),
// no cross-origin redirect, no persistent connection, and separate limits for connecting, the
// response head and the silence between body pieces.
class UpdateHttpRequest : public QObject {
    Q_OBJECT
public:
    struct Deleter {
        void operator()(UpdateHttpRequest *request) const;
    };
    using Ptr = std::unique_ptr<UpdateHttpRequest, Deleter>;

    static Ptr get(const AppUpdateConfig &config, const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers);

    // Waits for the status line and headers; throws UpdateTransportError.
    QCoro::Task<> head();
    int status() const;
    QByteArray header(const QByteArray &name) const;
    // The next piece of the body, empty at its end; throws UpdateTransportError.
    QCoro::Task<QByteArray> nextChunk();
    // Drops the connection at once.
    void close();

private:
    UpdateHttpRequest(const AppUpdateConfig &config, const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers);
    ~UpdateHttpRequest() override;
    void timedOut(const QString &what);
    bool transportFailed() const;
    QString failureText() const;

    QNetworkAccessManager *_manager = nullptr;
    QPointer<QNetworkReply> _reply;
    QTimer _openTimer;
    QTimer _connectTimer;
    QTimer _headTimer;
    QTimer _readTimer;
    QString _timeout;
    bool _headReady = false;
    bool _finished = false;
    CoroutineWakeup _wakeup;
};
