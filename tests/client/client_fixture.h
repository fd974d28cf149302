#pragma once

// Shared pieces of the server client suites: a stand-in server with one database and user,
// a raw HTTP responder for answers the stand-in does not give, and small helpers.

#include "services/client/brixalon_client.h"

#include <standin/server.h>

#include <await_task.h>
#include <failure_of.h>

#include <QByteArray>
#include <QFloat16> // QCOMPARE on JSON values weighs a qfloat16 overload
#include <QHostAddress>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <optional>

namespace clienttest {

using Json = nlohmann::ordered_json;

inline constexpr const char *kDb = "ventas";
inline constexpr const char *kLogin = "ana";
inline constexpr const char *kPassword = "secreta";

inline std::unique_ptr<standin::Server> startServer(standin::Options options = {})
{
    auto server = std::make_unique<standin::Server>(options);
    server->addDatabase(kDb);
    standin::User user;
    // The sign-in tests compare this uid with the session's uid and with the one in the user
    // context.
    user.uid = 7;
    user.login = kLogin;
    user.password = kPassword;
    user.name = "Ana Pérez";
    user.tz = "America/Tegucigalpa";
    server->addUser(kDb, user);
    server->defineModel("brix.item", {standin::Field("name"), standin::Field("qty", standin::FieldType::Integer)});
    server->start();
    return server;
}

inline QString baseUrlOf(const standin::Server &server) { return QString::fromStdString(server.baseUrl()); }

// Returns after the sign-in has finished, so request id 1 is spent and the test's own first call
// carries id 2.
inline std::unique_ptr<BrixalonClient> signedInClient(const standin::Server &server)
{
    auto client = std::make_unique<BrixalonClient>(baseUrlOf(server), false);
    brixtest::await(client->authenticate(kDb, kLogin, kPassword));
    return client;
}

using brixtest::failureOf;

// The positional arguments are one empty list, which search_read takes as an empty domain.
inline QCoro::Task<Json> call(BrixalonClient &client, const char *method = "search_read")
{
    return client.callKw("brix.item", method, Json::array({Json::array()}), Json::object({{"fields", Json::array({"name"})}}));
}

inline standin::Fault jsonAnswer(const std::string &body, int status = 200)
{
    return standin::Fault::httpStatus(status, body, "application/json");
}

// Answers every request with the text its handler builds from the request path; a handler
// that gives none keeps the connection open without a word.
class RawHttpServer : public QObject {
public:
    using Handler = std::function<std::optional<QByteArray>(const QByteArray &path)>;

    explicit RawHttpServer(Handler handler) : _handler(std::move(handler))
    {
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { _serve(socket); });
            }
        });
        _server.listen(QHostAddress::LocalHost);
    }

    quint16 port() const { return _server.serverPort(); }
    QString url(const char *scheme = "http") const
    {
        return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme)).arg(port());
    }
    QList<QByteArray> methods;
    QList<QByteArray> paths;

    static QByteArray redirect(int status, const QString &location)
    {
        return QStringLiteral("HTTP/1.1 %1 Moved\r\nLocation: %2\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            .arg(status)
            .arg(location)
            .toUtf8();
    }
    static QByteArray ok(const QByteArray &json)
    {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
               + QByteArray::number(json.size()) + "\r\n\r\n" + json;
    }

private:
    void _serve(QTcpSocket *socket)
    {
        QByteArray &buffer = _buffers[socket];
        // readyRead may bring only part of a request, so the bytes gather here until head and body
        // are both complete.
        buffer += socket->readAll();
        const int headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        int length = 0;
        for (const QByteArray &line : buffer.left(headEnd).split('\n')) {
            // Splitting on '\n' leaves a '\r' at the end, which trimmed() drops before toInt().
            // Without this header the length stays 0 and the request ends at the blank line.
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toInt();
        }
        // The 4 is the blank-line separator: a head of 100 bytes with a body of 20 is whole at 124
        // bytes.
        if (buffer.size() < headEnd + 4 + length)
            return;
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf('\n')).split(' ');
        const QByteArray path = requestLine.value(1);
        buffer.remove(0, headEnd + 4 + length);
        methods.append(requestLine.value(0));
        paths.append(path);
        if (const auto answer = _handler(path)) {
            socket->write(*answer);
            // Closing waits until the written bytes have gone out, so the answer is not cut.
            socket->disconnectFromHost();
        }
    }

    Handler _handler;
    QTcpServer _server;
    QMap<QTcpSocket *, QByteArray> _buffers;
};

} // namespace clienttest
