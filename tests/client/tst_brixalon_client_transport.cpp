// Transport failures, time-outs, certificates, redirects and the client's lifetime, over real
// HTTP and HTTPS on loopback.

#include "client_fixture.h"

#include "services/client/brixalon_http_transport.h"

#include <QNetworkCookieJar>
#include <QTest>
#include <QTimer>
#include <QCoroTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

using namespace clienttest;
using namespace std::chrono_literals;

namespace {

// A loopback port that listens but never accepts. With `fillQueue` its accept queue is
// filled first, so that a new connection hangs in its handshake.
class SilentListener {
public:
    explicit SilentListener(bool fillQueue)
    {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(_fd, 0);
        socklen_t len = sizeof addr;
        ::getsockname(_fd, reinterpret_cast<sockaddr *>(&addr), &len);
        _port = ntohs(addr.sin_port);
        if (fillQueue) {
            for (int i = 0; i < 2; ++i) {
                const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
                ::connect(c, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
                _fillers.push_back(c);
            }
        }
    }
    ~SilentListener()
    {
        for (int c : _fillers)
            ::close(c);
        ::close(_fd);
    }
    QString url(const char *scheme) const { return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme)).arg(_port); }

private:
    int _fd = -1;
    int _port = 0;
    std::vector<int> _fillers;
};

const BrixalonClient::Timeouts kShort{300ms, 300ms, 300ms};

const QString kNoConnection = "Sin conexión con el servidor. Revisa la red o el dominio ingresado.";
const QString kTooSlow = "El servidor tardó demasiado en responder. Revisa la señal e intenta de nuevo.";
const QString kConnectTimeout = "Tiempo de conexión agotado. Verifica el dominio o IP y la red.";
const QString kNetworkError = "Error de red al comunicarse con BRIXALON.";
const QString kBadCertificate = "El certificado del servidor no es válido. Activa \"Aceptar certificados "
                                "inválidos\" solo si es un servidor interno.";

QCoro::Task<Json> callThenDrop(std::unique_ptr<BrixalonClient> &client)
{
    Json rows = co_await call(*client);
    client.reset(); // inside the reply's finished signal
    co_return rows;
}

// The pacing of calls is what these tests are about: a precise timer, since a coarse one may be
// off by 5 %.
QCoro::Task<> pauseFor(std::chrono::milliseconds pause)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(pause);
    co_await timer;
}

enum class CallKind { read, write, create, searchRead };

struct PacedCall {
    std::chrono::milliseconds pause; // after the answer to the call before
    CallKind kind;
};

// Signs in, then makes the calls, each its pause after the answer before. Answers the failures'
// texts.
QCoro::Task<QStringList> pacedCalls(BrixalonClient &client, std::vector<PacedCall> calls, qint64 id)
{
    QStringList failures;
    co_await client.authenticate(kDb, kLogin, kPassword);
    const Json context = Json::object();
    const QList<qint64> ids{id};
    const QStringList fields{"name"};
    const Json values = Json::object({{"name", "Arandela"}});
    const Json domain = Json::array();
    for (const PacedCall &call : calls) {
        co_await pauseFor(call.pause);
        try {
            switch (call.kind) {
            case CallKind::read:
                co_await client.read("brix.item", context, ids, fields);
                break;
            case CallKind::write:
                co_await client.write("brix.item", context, ids, values);
                break;
            case CallKind::create:
                co_await client.create("brix.item", context, values);
                break;
            case CallKind::searchRead:
                co_await client.searchRead("brix.item", context, domain, fields, 10);
                break;
            }
        } catch (const BrixalonException &e) {
            failures << e.message;
        }
    }
    co_return failures;
}

// Three calls side by side, then a create `pause` after the last answer. Answers the failure's
// text, or none.
QCoro::Task<std::optional<QString>> createAfterThreeCalls(BrixalonClient &client, std::chrono::milliseconds pause)
{
    co_await client.authenticate(kDb, kLogin, kPassword);
    QCoro::Task<Json> first = call(client);
    QCoro::Task<Json> second = call(client);
    QCoro::Task<Json> third = call(client);
    co_await std::move(first);
    co_await std::move(second);
    co_await std::move(third);
    co_await pauseFor(pause);
    const Json values = Json::object({{"name", "Arandela"}});
    try {
        co_await client.create("brix.item", Json::object(), values);
    } catch (const BrixalonException &e) {
        co_return e.message;
    }
    co_return std::nullopt;
}

size_t callsLogged(const standin::Server &server)
{
    size_t calls = 0;
    for (const auto &request : server.requests())
        calls += request.path.rfind("/web/dataset/call_kw/", 0) == 0 ? 1 : 0;
    return calls;
}

} // namespace

class TestBrixalonClientTransport : public QObject {
    Q_OBJECT

private slots:
    void refusedPort()
    {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        const quint16 port = closed.serverPort();
        closed.close();
        BrixalonClient client(QStringLiteral("http://127.0.0.1:%1").arg(port), false);
        QCOMPARE(failureOf(call(client)), kNoConnection);
    }

    void serverSideFaults_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("dropped connection") << int(standin::FaultKind::Drop) << kNoConnection;
        QTest::newRow("held answer") << int(standin::FaultKind::Delay) << kTooSlow;
        QTest::newRow("body held after head") << int(standin::FaultKind::StallAfterHead) << kTooSlow;
    }

    void serverSideFaults()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        auto server = startServer();
        standin::Fault fault = standin::Fault::drop();
        if (kind == int(standin::FaultKind::Delay))
            fault = standin::Fault::delay(3000);
        else if (kind == int(standin::FaultKind::StallAfterHead))
            fault = standin::Fault::stallAfterHead(3000);
        server->addFault("/web/database/list", fault);
        BrixalonClient client(baseUrlOf(*server), false);
        client.setTimeouts(kShort);
        QCOMPARE(failureOf(client.listDatabases()), message);
    }

    // The server did the work and closed the connection before answering: the call fails
    // and is never sent a second time, on a connection in use or on a client's first one.
    void lostAnswerIsNotSentAgain_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("firstCallOfClient");
        QTest::newRow("create") << "create" << false;
        QTest::newRow("write") << "write" << false;
        QTest::newRow("create as a client's first call") << "create" << true;
    }

    void lostAnswerIsNotSentAgain()
    {
        QFETCH(QString, method);
        QFETCH(bool, firstCallOfClient);
        auto server = startServer();
        auto signedIn = signedInClient(*server);
        const int id = server->createRecord("brix.item", {{"name", "Tuerca"}});
        std::unique_ptr<BrixalonClient> fresh;
        BrixalonClient *client = signedIn.get();
        if (firstCallOfClient) {
            fresh = std::make_unique<BrixalonClient>(baseUrlOf(*server), false);
            const QUrl url(baseUrlOf(*server));
            fresh->cookieJar()->setCookiesFromUrl(signedIn->cookieJar()->cookiesForUrl(url), url);
            client = fresh.get();
        }
        const std::string target = "brix.item/" + method.toStdString();
        server->addFault(target, standin::Fault::dropAfterEffect());
        const Json values = Json::object({{"name", "Arandela"}});
        const Json args = method == "create" ? Json::array({values}) : Json::array({Json::array({id}), values});
        QCOMPARE(failureOf(client->callKw("brix.item", method, args, Json::object())), kNoConnection);
        QCOMPARE(server->requestsTo(target).size(), size_t(1));
        const auto stored = server->records("brix.item");
        QCOMPARE(stored.size(), size_t(method == "create" ? 2 : 1));
        QVERIFY(stored.back().at("name") == Json("Arandela"));
    }

    // Upload progress keeps re-arming the send limit while the body moves for twice as long as
    // either limit; the receive limit starts once the whole body is out.
    void slowSteadyUploadIsNotCut()
    {
        auto server = startServer();
        server->addFault("/upload", standin::Fault::slowRead(2 * 1024 * 1024));
        BrixalonHttpTransport transport(baseUrlOf(*server), false);
        transport.timeouts = {5000ms, 2000ms, 6000ms};
        BrixalonHttpRequest request;
        request.verb = "POST";
        request.path = "/upload";
        request.body = QByteArray(24 * 1024 * 1024, 'x');
        const BrixalonHttpAnswer answer = brixtest::await(transport.send(request));
        QCOMPARE(int(answer.failure), int(BrixalonTransportFailure::None));
        QCOMPARE(answer.status, std::optional<int>(404));
        QCOMPARE(server->requestsTo("/upload").at(0).body.size(), size_t(request.body.size()));
    }

    // The system's send buffer takes the whole body at once and the server reads it for about five
    // seconds, longer than either limit: the answer's wait makes room for the body at a slow floor
    // rate.
    void slowReaderOfABufferedBody()
    {
        auto server = startServer();
        auto client = signedInClient(*server);
        const int id = server->createRecord("brix.item", {{"name", "Tuerca"}});
        server->addFault("brix.item/write", standin::Fault::slowRead(640 * 1024));
        client->setTimeouts({5000ms, 2000ms, 2000ms});
        const std::string name(3 * 1024 * 1024, 'x');
        const Json values = Json::object({{"name", name}});
        QVERIFY(brixtest::await(client->write("brix.item", Json::object(), {id}, values)));
        QCOMPARE(server->record("brix.item", id)->at("name").get<std::string>().size(), name.size());
    }

    // A server that takes a body into its buffers and never answers: the wait for the answer ends
    // at the receive limit plus the body's time at the floor rate.
    void bufferedBodyWithoutAnAnswerEndsAtTheReceiveLimit()
    {
        SilentListener silent(false);
        BrixalonHttpTransport transport(silent.url("http"), false);
        transport.timeouts = {5000ms, 1000ms, 1000ms};
        BrixalonHttpRequest request;
        request.verb = "POST";
        request.path = "/web/dataset/call_kw/brix.item/write";
        request.body = QByteArray(48 * 1024, 'x');
        QCOMPARE(int(brixtest::await(transport.send(request)).failure), int(BrixalonTransportFailure::ReceiveTimeout));
    }

    // The server closes connections idle for 2 s. Calls 3 s apart each find the connection closed.
    // Five clients side by side make the twenty calls, each 3 s after the answer to its own last.
    void callsAfterTheServersIdleClose()
    {
        standin::Options options;
        options.idleClose = {2000, 100};
        auto server = startServer(options);
        const int id = server->createRecord("brix.item", {{"name", "Tuerca"}});
        std::vector<std::unique_ptr<BrixalonClient>> clients;
        std::vector<QCoro::Task<QStringList>> running;
        for (int c = 0; c < 5; ++c) {
            std::vector<PacedCall> calls;
            for (CallKind kind : {CallKind::read, CallKind::write, CallKind::create, CallKind::searchRead})
                calls.push_back({3000ms, kind});
            clients.push_back(std::make_unique<BrixalonClient>(baseUrlOf(*server), false));
            running.push_back(pacedCalls(*clients.back(), calls, id));
        }
        QStringList failures;
        for (auto &task : running)
            failures << brixtest::await(std::move(task));
        QCOMPARE(failures, QStringList());
        QCOMPARE(callsLogged(*server), size_t(20));
        QCOMPARE(server->records("brix.item").size(), size_t(1 + 5));
    }

    // Creates sent from 1.99 to 2.01 s after the answer before, while the server's close of the
    // idle connection after 2 s is on its way over a link with 100 ms one way: a create that crossed
    // the close was not read, and goes out once more on a new connection. Three clients side by
    // side make the 21 creates, one for each millisecond of the window.
    void createsCrossingTheIdleClose()
    {
        standin::Options options;
        options.idleClose = {2000, 100};
        auto server = startServer(options);
        std::vector<std::unique_ptr<BrixalonClient>> clients;
        std::vector<QCoro::Task<QStringList>> running;
        for (int c = 0; c < 3; ++c) {
            std::vector<PacedCall> calls;
            for (int k = 0; k < 7; ++k)
                calls.push_back({std::chrono::milliseconds(1990 + 3 * k + c), CallKind::create});
            clients.push_back(std::make_unique<BrixalonClient>(baseUrlOf(*server), false));
            running.push_back(pacedCalls(*clients.back(), calls, 0));
        }
        QStringList failures;
        for (auto &task : running)
            failures << brixtest::await(std::move(task));
        QCOMPARE(failures, QStringList());
        QCOMPARE(server->requestsTo("brix.item/create").size(), size_t(21));
        QCOMPARE(server->records("brix.item").size(), size_t(21));
    }

    // Three calls side by side leave three idle connections, whose closes reach the client 50 ms
    // apart. A create crosses the first close: it goes out again on a connection of its own, not
    // on one of the others, whose closes are on their way too.
    void crossedCloseIsSentOnANewConnection()
    {
        standin::Options options;
        options.idleClose = {2000, 100};
        auto server = startServer(options);
        for (int delay : {100, 150, 200})
            server->addFault("brix.item/search_read", standin::Fault::delay(delay));
        BrixalonClient client(baseUrlOf(*server), false);
        QCOMPARE(brixtest::await(createAfterThreeCalls(client, 1900ms)), std::optional<QString>());
        QCOMPARE(server->requestsTo("brix.item/create").size(), size_t(1));
        QCOMPARE(server->records("brix.item").size(), size_t(1));
    }

    void connectTimeoutOverHttp()
    {
        SilentListener full(true);
        BrixalonClient client(full.url("http"), false);
        client.setTimeouts({200ms, 5000ms, 5000ms});
        QCOMPARE(failureOf(call(client)), kConnectTimeout);
    }

    void connectTimeoutWhenTlsNeverAnswers()
    {
        SilentListener silent(false);
        BrixalonClient client(silent.url("https"), false);
        client.setTimeouts({200ms, 5000ms, 5000ms});
        QCOMPARE(failureOf(call(client)), kConnectTimeout);
    }

    void sendTimeoutWhenTheServerStopsReading()
    {
        SilentListener silent(false);
        BrixalonClient client(silent.url("http"), false);
        client.setTimeouts({5000ms, 300ms, 5000ms});
        const Json big = Json::array({std::string(48 * 1024 * 1024, 'x')});
        QCOMPARE(failureOf(client.callKw("brix.item", "write", big, Json::object())), kTooSlow);
    }

    // Both limits give the same text: the kind tells that the send limit ended it.
    void stalledUploadEndsAtTheSendLimit()
    {
        SilentListener silent(false);
        BrixalonHttpTransport transport(silent.url("http"), false);
        transport.timeouts = {5000ms, 300ms, 30000ms};
        BrixalonHttpRequest request;
        request.verb = "POST";
        request.path = "/web/dataset/call_kw/brix.item/write";
        request.body = QByteArray(24 * 1024 * 1024, 'x');
        QCOMPARE(int(brixtest::await(transport.send(request)).failure), int(BrixalonTransportFailure::SendTimeout));
    }

    // A slow answer is a receive wait: the short connect limit does not apply to it.
    void timeoutsAreToldApart()
    {
        auto server = startServer();
        server->addFault("/web/database/list", standin::Fault::delay(600));
        BrixalonClient client(baseUrlOf(*server), false);
        client.setTimeouts({150ms, 150ms, 3000ms});
        QCOMPARE(brixtest::await(client.listDatabases()), QStringList{kDb});
    }

    void selfSignedCertificate_data()
    {
        QTest::addColumn<bool>("allowBad");
        QTest::newRow("rejected") << false;
        QTest::newRow("accepted by the switch") << true;
    }

    void selfSignedCertificate()
    {
        QFETCH(bool, allowBad);
        standin::Options options;
        options.https = true;
        auto server = startServer(options);
        BrixalonClient client(baseUrlOf(*server), allowBad);
        if (!allowBad) {
            QCOMPARE(failureOf(client.authenticate(kDb, kLogin, kPassword)), kBadCertificate);
            QCOMPARE(server->requests().size(), size_t(0));
            return;
        }
        QCOMPARE(brixtest::await(client.authenticate(kDb, kLogin, kPassword)).uid, 7);
        QCOMPARE(brixtest::await(call(client)), Json::array());
    }

    // 307 and 308 repeat the request with its method and body; the other redirects turn it
    // into a GET without a body.
    void redirectWithinTheServerIsFollowed_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("followedWith");
        QTest::newRow("307") << 307 << QByteArray("POST");
        QTest::newRow("303") << 303 << QByteArray("GET");
    }

    void redirectWithinTheServerIsFollowed()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, followedWith);
        RawHttpServer raw([status](const QByteArray &path) -> std::optional<QByteArray> {
            if (path == "/web/database/list")
                return RawHttpServer::redirect(status, "/moved/list");
            return RawHttpServer::ok(R"({"jsonrpc":"2.0","id":1,"result":["uno"]})");
        });
        BrixalonClient client(raw.url(), false);
        QCOMPARE(brixtest::await(client.listDatabases()), QStringList{"uno"});
        QCOMPARE(raw.paths, (QList<QByteArray>{"/web/database/list", "/moved/list"}));
        QCOMPARE(raw.methods, (QList<QByteArray>{"POST", followedWith}));
    }

    // The stand-in sends each request back to itself `hops` times; the body goes along.
    void redirectChains_data()
    {
        QTest::addColumn<int>("hops");
        QTest::addColumn<int>("status");
        QTest::newRow("one hop") << 1 << 307;
        QTest::newRow("two hops") << 2 << 308;
        QTest::newRow("five hops") << 5 << 307;
        QTest::newRow("six hops") << 6 << 307;
    }

    void redirectChains()
    {
        QFETCH(int, hops);
        QFETCH(int, status);
        auto server = startServer();
        server->addFault("/web/database/list", standin::Fault::redirect(status).times(hops));
        BrixalonClient client(baseUrlOf(*server), false);
        if (hops > 5) {
            QCOMPARE(failureOf(client.listDatabases()), kNetworkError);
            QCOMPARE(server->requestsTo("/web/database/list").size(), size_t(6));
            return;
        }
        QCOMPARE(brixtest::await(client.listDatabases()), QStringList{kDb});
        const auto sent = server->requestsTo("/web/database/list");
        QCOMPARE(sent.size(), size_t(hops + 1));
        for (const auto &request : sent) {
            QCOMPARE(request.method, std::string("POST"));
            QCOMPARE(request.body, sent.front().body);
        }
    }

    void redirectToAnotherOriginIsRefused()
    {
        auto other = startServer();
        const QString target = baseUrlOf(*other) + "/web/session/authenticate";
        RawHttpServer raw(
            [target](const QByteArray &) -> std::optional<QByteArray> { return RawHttpServer::redirect(307, target); });
        BrixalonClient client(raw.url(), false);
        QCOMPARE(failureOf(client.authenticate(kDb, kLogin, kPassword)), kNetworkError);
        QCOMPARE(other->requests().size(), size_t(0));
    }

    void cookiesStayInTheClient()
    {
        auto server = startServer();
        auto first = signedInClient(*server);
        QCOMPARE(first->cookieJar()->cookiesForUrl(QUrl(baseUrlOf(*server) + "/web")).size(), 1);
        BrixalonClient second(baseUrlOf(*server), false);
        QCOMPARE(failureOf(call(second)), QString("La sesión venció. Vuelva a ingresar."));
    }

    // ---- lifetime -------------------------------------------------------------------------

    void deletingTheClientEndsCallsInFlight()
    {
        auto server = startServer();
        auto client = signedInClient(*server);
        server->addFault("brix.item/search_read", standin::Fault::delay(2000));
        QCoro::Task<Json> pending = call(*client);
        QCoro::Task<QStringList> listing = client->listDatabases();
        client.reset();
        QCOMPARE(failureOf(std::move(pending)), kNetworkError);
        QCOMPARE(failureOf(std::move(listing)), kNetworkError);
        brixtest::settle(); // deferred deletions run
    }

    void deletingTheClientDuringARenewal()
    {
        auto server = startServer();
        auto client = signedInClient(*server);
        server->expireAllSessions();
        server->addFault("/web/session/authenticate", standin::Fault::delay(2000));
        QCoro::Task<Json> pending = call(*client);
        // The expiry is met and the renewal is on its way.
        QVERIFY(brixtest::waitUntil([&] { return server->requestsTo("/web/session/authenticate").size() == 2; }));
        client.reset();
        QCOMPARE(failureOf(std::move(pending)), kNetworkError);
        brixtest::settle();
    }

    void deletingTheClientInsideAResumption()
    {
        auto server = startServer();
        auto client = signedInClient(*server);
        QCOMPARE(brixtest::await(callThenDrop(client)), Json::array());
        QVERIFY(!client);
        brixtest::settle();
    }
};

QTEST_GUILESS_MAIN(TestBrixalonClientTransport)
#include "tst_brixalon_client_transport.moc"
