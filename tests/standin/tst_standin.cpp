// Drives the stand-in server with plain HTTP and checks its answers against the shapes a real
// Odoo server gives.

#include "await_task.h"

#include <standin/server.h>
#include <standin/standard_models.h>

#include <httplib.h>

#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <regex>
#include <thread>

using standin::Fault;
using standin::json;

namespace {

// Wraps text as a QString because QCOMPARE prints both sides of a failed QString comparison. The
// bytes are read as UTF-8, which names such as "Ana Pérez" need.
QString q(const std::string &s) { return QString::fromStdString(s); }
// Compares JSON as compact text, so types and key order count as well as values: 0.0 differs from
// 0, and a JSON string keeps its quotes, as in "\"draft\"". Expected texts such as
// {"jsonrpc":...,"id":3,"result":...} are not alphabetical, so they hold only while standin::json
// keeps insertion order.
QString q(const json &j) { return QString::fromStdString(j.dump()); }

// A plain HTTP client that keeps the session cookie by hand.
struct Wire {
    // Five seconds is the normal read limit. faults() shortens it for its stalled answer and then
    // puts this same value back.
    explicit Wire(const std::string &base) : http(base) { http.set_read_timeout(5, 0); }

    // Sends the stored cookie and then lets keepCookie() take over whatever the answer sets, so
    // consecutive calls share one session. Tests call this directly, instead of rpc(), when they
    // need the headers, the raw body, their own request id or a form content type.
    httplib::Result post(const std::string &path, const std::string &body, const std::string &type = "application/json")
    {
        httplib::Headers h;
        // An empty cookie means no session, and then no Cookie header goes out at all, rather than
        // one with an empty session_id.
        if (!cookie.empty())
            h.emplace("Cookie", "session_id=" + cookie);
        auto r = http.Post(path.c_str(), h, body, type.c_str());
        keepCookie(r);
        return r;
    }

    httplib::Result get(const std::string &path)
    {
        httplib::Headers h;
        if (!cookie.empty())
            h.emplace("Cookie", "session_id=" + cookie);
        auto r = http.Get(path.c_str(), h);
        keepCookie(r);
        return r;
    }

    // Leaves the stored cookie alone when the transport failed or the answer sets none. Otherwise
    // it takes the text up to the first semicolon: "session_id=abc; Path=/" stores "abc", and
    // "session_id=; Path=/" stores an empty text, after which requests go out without a session.
    void keepCookie(const httplib::Result &r)
    {
        if (!r || !r->has_header("Set-Cookie"))
            return;
        static const std::regex re("session_id=([^;]*)");
        std::smatch m;
        // The header needs a named string, because the match results point into it until the
        // cookie has been assigned.
        const std::string header = r->get_header_value("Set-Cookie");
        if (std::regex_search(header, m, re))
            cookie = m[1];
    }

    // Wraps params in a JSON-RPC envelope and returns the whole answer, error answers included. A
    // transport failure comes back as an object with the single key "transport", and a body that
    // is not JSON as a discarded value, so callers can test for either without exceptions.
    json rpc(const std::string &path, const json &params)
    {
        // The id grows by one for each rpc() call on this Wire and not for a direct post(). Tests
        // that compare a whole answer rely on this: after one login() the next call carries id 2.
        json body = {{"jsonrpc", "2.0"}, {"method", "call"}, {"params", params}, {"id", ++id}};
        auto r = post(path, body.dump());
        if (!r)
            return json{{"transport", httplib::to_string(r.error())}};
        // Set only once an answer has arrived, so after a transport failure lastStatus still holds
        // the status of the call before.
        lastStatus = r->status;
        // The last argument turns parse exceptions off: an HTML page from a fault or a 404 gives a
        // value for which is_discarded() is true.
        return json::parse(r->body, nullptr, false);
    }

    // Model and method go both in the URL and in the params. A fault or a log query can then name
    // the call as "res.partner/search_count" or by its full path.
    json call(const std::string &model, const std::string &method, const json &args, const json &kwargs = json::object())
    {
        return rpc("/web/dataset/call_kw/" + model + "/" + method,
                   {{"model", model}, {"method", method}, {"args", args}, {"kwargs", kwargs}});
    }

    // The defaults are the user that make() adds to the "test" database. On success the new cookie
    // is stored by post(), which signs in every later call on this Wire; the return value is the
    // full answer, not just its result.
    json login(const std::string &db = "test", const std::string &user = "ana", const std::string &pw = "secret")
    {
        return rpc("/web/session/authenticate", {{"db", db}, {"login", user}, {"password", pw}});
    }

    // Open to the tests, which change its timeout, switch off certificate checks or send headers
    // that post() and get() have no parameter for.
    httplib::Client http;
    // The current session id, empty before the first sign-in. Tests save it and put it back to
    // speak for an older session.
    std::string cookie;
    int id = 0;
    // HTTP status of the last answered rpc() call. It is separate from error.code inside the body:
    // a refused sign-in has HTTP status 200 and a code of 200 as well, while an expired session
    // has code 100.
    int lastStatus = 0;
};

// One keep-alive connection written by hand, so that the test decides when each request goes.
class RawConnection {
public:
    // Connects to the loopback address at once. The port and address must be in network byte
    // order, hence htons and htonl.
    explicit RawConnection(int port) : _fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        ::connect(_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        // When the limit passes, recv() returns -1 and answerStatus() gives an empty text, just as
        // for a close. The division keeps whole seconds, so the ceiling has to be at least 1000
        // ms: zero in SO_RCVTIMEO means waiting without limit.
        timeval ceiling{brixtest::kWaitCeilingMs / 1000, 0}; // only ends a hung test
        ::setsockopt(_fd, SOL_SOCKET, SO_RCVTIMEO, &ceiling, sizeof ceiling);
    }
    ~RawConnection() { ::close(_fd); }
    // Copying is ruled out because two objects would close the same descriptor, and the second
    // close could hit one that has been reused since.
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    // HTTP/1.1 keeps the connection open unless a header says otherwise, so a second get() goes
    // over the same socket. MSG_NOSIGNAL matters when the server has already closed it: without
    // the flag the write could raise SIGPIPE and end the whole test program. The effect of a lost
    // request shows in answerStatus().
    void get(const std::string &path)
    {
        const std::string text = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        ::send(_fd, text.data(), text.size(), MSG_NOSIGNAL);
    }
    // The status line of the answer, or empty when the connection ended first.
    std::string answerStatus()
    {
        // The buffer lives for one call only, so bytes beyond the first answer would be lost with
        // it. Send one request, read its answer, and only then send the next.
        std::string in;
        char buf[4096];
        for (;;) {
            // The blank line that ends the headers may arrive in a later packet, so nothing is
            // judged until it is found.
            const size_t head = in.find("\r\n\r\n");
            if (head != std::string::npos) {
                // Header names have no fixed case, hence icase. An answer without the header
                // counts as having no body.
                static const std::regex lengthRe("Content-Length: *([0-9]+)", std::regex::icase);
                std::smatch m;
                const std::string headText = in.substr(0, head);
                const size_t length = std::regex_search(headText, m, lengthRe) ? std::stoul(m[1]) : 0;
                // The 4 is the blank-line separator itself. With headers ending at offset 60 and a
                // length of 100, the loop goes on until 164 bytes are in. Reading the body to its
                // end leaves the socket at the start of the next answer, which the tests with a
                // second request need.
                if (in.size() >= head + 4 + length)
                    return in.substr(0, in.find("\r\n"));
            }
            // Zero is an orderly close by the server, a negative value an error or the receive
            // limit. In both cases a partly read answer is dropped and the caller gets an empty
            // text.
            const ssize_t n = ::recv(_fd, buf, sizeof buf, 0);
            if (n <= 0)
                return {};
            in.append(buf, static_cast<size_t>(n));
        }
    }

private:
    // Owned by this object from the constructor on and closed by the destructor.
    int _fd;
};

// Gives an empty text when the path is missing, as in a successful answer, so a comparison fails
// cleanly instead of throwing. The answer itself must be a JSON object: value() throws on a
// discarded one.
std::string errorName(const json &answer) { return answer.value("/error/data/name"_json_pointer, std::string()); }
std::string errorMessage(const json &answer) { return answer.value("/error/data/message"_json_pointer, std::string()); }

// Percent-encodes a value for a form body. Brackets, quotes, slashes, "&" and "=" are all escaped,
// so a JSON list with a URL inside stays one field.
std::string form(const std::string &value) { return QUrl::toPercentEncoding(q(value)).toStdString(); }

// Accepts both shapes that carry ids: rows from search_read, which must have an "id", and plain
// numbers, as in order_line. The order is kept, since the sorting tests depend on it. A null value
// has no elements and gives an empty list.
std::vector<int> ids(const json &rows)
{
    std::vector<int> out;
    for (const auto &r : rows)
        out.push_back(r.is_object() ? r["id"].get<int>() : r.get<int>());
    return out;
}

// Joins the ids so that a whole result compares as one readable text: {1, 5, 2} becomes "1,5,2"
// and no rows become an empty text.
QString idText(const std::vector<int> &v)
{
    QStringList parts;
    for (int i : v)
        parts << QString::number(i);
    return parts.join(',');
}

} // namespace

// Qt Test calls init() before each test function and before each data row, so every one starts
// from a fresh server with the same records. That is why the tests can write ids such as 1 to 5
// into their expectations, and why nothing one test stores, registers or breaks reaches the next.
class TstStandin : public QObject {
    Q_OBJECT

    std::unique_ptr<standin::Server> server;
    // Talks to the current server only. make() replaces both, so a reference to either must not be
    // kept across it.
    std::unique_ptr<Wire> wire;
    std::vector<int> partners; // Ana Pérez, Bodega Sur, Carlos Díaz, Distribuidora Norte (archived)

    // Builds server, data and client from nothing. A test may call it again to get another
    // version, and loses everything made until then: records, sessions, faults, reports and custom
    // methods.
    void make(int version = 16, bool https = false)
    {
        // The client goes before the server it is bound to, in the same order as in cleanup().
        wire.reset();
        server.reset();
        standin::Options o;
        o.odooVersion = version;
        o.https = https;
        server = std::make_unique<standin::Server>(o);
        // The models have to exist before the createRecord() calls below name them.
        standin::defineStandardModels(*server);
        // Both databases are listed, but the user is added to "test" alone. "other" is there for
        // the listing and for a sign-in with a login that is right in a different database.
        server->addDatabase("test");
        server->addDatabase("other");
        // The first company gets id 1, which the expected user_companies texts spell out.
        const int company = server->createRecord("res.company", {{"name", "Mi Empresa"}});
        const int partner = server->createRecord(
            "res.partner", {{"name", "Ana Pérez"}, {"city", "Quito"}, {"customer_rank", 2}, {"phone", "0991"}});
        // The order fixes the ids 1 to 4, and the values are chosen to separate the domain
        // operators. "quito norte" in lower case tells "like" from "ilike", Carlos has no
        // customer_rank, only Bodega Sur has a credit limit, and the archived partner has the
        // highest rank, so it would show up at once if archived records leaked into a search.
        partners = {
            partner,
            server->createRecord("res.partner",
                                 {{"name", "Bodega Sur"}, {"city", "Guayaquil"}, {"customer_rank", 1}, {"credit_limit", 500.0}}),
            server->createRecord("res.partner", {{"name", "Carlos Díaz"}, {"city", "quito norte"}, {"parent_id", partner}}),
            server->createRecord("res.partner", {{"name", "Distribuidora Norte"}, {"active", false}, {"customer_rank", 5}})};
        standin::User u;
        // A number unlike any partner or company id in the data, so a mix-up of ids in the session
        // info cannot pass unnoticed. It appears in the expected contexts as "uid":7.
        u.uid = 7;
        u.login = "ana";
        u.password = "secret";
        u.name = "Ana Pérez";
        u.partnerId = partner;
        u.companyId = company;
        // Company 9 exists only in this list; no res.company record is made for it.
        u.companies = {{company, "Mi Empresa"}, {9, "Sucursal"}};
        u.groups = {"sales_team.group_sale_manager"};
        server->addUser("test", u);
        // The address is read only after the start, when the Wire is made.
        server->start();
        wire = std::make_unique<Wire>(server->baseUrl());
        // The server's certificate does not pass normal verification, as https() shows with a
        // strict client, so the shared Wire has to skip that check to get through.
        if (https)
            wire->http.enable_server_certificate_verification(false);
    }

    // Makes an order for Ana with two lines through create commands of the form [0, 0, values].
    // The first line has a product and the second only a name, so tests can see a filled and an
    // empty product_id. Each call also makes a product of its own.
    int makeOrder()
    {
        const int product = server->createRecord("product.product", {{"name", "Cemento"}, {"default_code", "CEM"}});
        return server->createRecord("sale.order",
                                    {{"name", "S001"},
                                     {"partner_id", partners[0]},
                                     {"order_line", json::array({json::array({0, 0, {{"name", "a"}, {"product_id", product}}}),
                                                                 json::array({0, 0, {{"name", "b"}}})})}});
    }

private slots:
    // Gives version 16 over plain HTTP. Tests about other versions call make() again themselves.
    void init() { make(); }
    void cleanup()
    {
        wire.reset();
        server.reset();
    }

    void signInAnswersSessionInfoAndCookie()
    {
        // Sent through post() because the test looks at headers and picks its own id, 41, to see
        // it echoed. rpc() would hide the first and choose the second.
        auto r = wire->post("/web/session/authenticate",
                            json{{"jsonrpc", "2.0"},
                                 {"method", "call"},
                                 {"params", {{"db", "test"}, {"login", "ana"}, {"password", "secret"}}},
                                 {"id", 41}}
                                .dump());
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        // Only the start is compared, so a charset after the media type is allowed.
        QVERIFY(r->get_header_value("Content-Type").find("application/json") == 0);
        const std::string cookie = r->get_header_value("Set-Cookie");
        QVERIFY(cookie.find("HttpOnly") != std::string::npos);
        QVERIFY(cookie.find("Path=/") != std::string::npos);
        // A client that honours Secure would not send the cookie back over plain HTTP, and the
        // session would be lost.
        QVERIFY(cookie.find("Secure") == std::string::npos);
        QVERIFY(cookie.find("SameSite") == std::string::npos);
        const json a = json::parse(r->body);
        // The first key shows that the envelope keeps its order on the wire, which a comparison by
        // key could not reveal.
        QCOMPARE(q(a.begin().key()), QString("jsonrpc"));
        QCOMPARE(a["id"].get<int>(), 41);
        const json &info = a["result"];
        QCOMPARE(info["uid"].get<int>(), 7);
        QCOMPARE(q(info["user_context"]), QString(R"({"lang":"es_EC","tz":false,"uid":7})"));
        QCOMPARE(q(info["user_companies"]["current_company"]), QString("1"));
        // The keys are ids as text. The sequence counts up from 10 in list order, so the second
        // company has 11.
        QCOMPARE(q(info["user_companies"]["allowed_companies"]["9"]), QString(R"({"id":9,"name":"Sucursal","sequence":11})"));
        QVERIFY(!info.contains("csrf_token"));

        // A second sign-in issues a new session id and ends the old one.
        const std::string first = wire->cookie;
        wire->login();
        QVERIFY(wire->cookie != first);
        const std::string second = wire->cookie;
        // Putting the saved value back shows that the first id is dead on the server and not
        // merely forgotten by the client. The second id is then set again by hand, so the last
        // check does not depend on what the refused call did to the stored cookie.
        wire->cookie = first;
        QCOMPARE(wire->rpc("/web/session/get_session_info", json::object())["error"]["code"].get<int>(), 100);
        wire->cookie = second;
        QCOMPARE(wire->rpc("/web/session/get_session_info", json::object())["result"]["uid"].get<int>(), 7);
    }

    // The first four rows expect the very same answer: a wrong password, an empty one, an unknown
    // login and a user of another database cannot be told apart. Only an unknown database has an
    // error of its own.
    void signInRefusals_data()
    {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password") << "test"
                                        << "ana"
                                        << "nope"
                                        << "odoo.exceptions.AccessDenied"
                                        << "Access Denied";
        QTest::newRow("empty password") << "test"
                                        << "ana"
                                        << ""
                                        << "odoo.exceptions.AccessDenied"
                                        << "Access Denied";
        QTest::newRow("unknown login") << "test"
                                       << "luis"
                                       << "secret"
                                       << "odoo.exceptions.AccessDenied"
                                       << "Access Denied";
        QTest::newRow("user of another db") << "other"
                                            << "ana"
                                            << "secret"
                                            << "odoo.exceptions.AccessDenied"
                                            << "Access Denied";
        QTest::newRow("unknown db") << "nada"
                                    << "ana"
                                    << "secret"
                                    << "odoo.exceptions.AccessError"
                                    << "Database not found.";
    }
    void signInRefusals()
    {
        QFETCH(QString, db);
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(QString, name);
        QFETCH(QString, message);
        const json a = wire->login(db.toStdString(), login.toStdString(), password.toStdString());
        // The refusal travels in the body of a normal answer. The 200 here is the HTTP status and
        // the 200 below is the error code; they are independent.
        QCOMPARE(wire->lastStatus, 200);
        QVERIFY(!a.contains("result"));
        QCOMPARE(a["error"]["code"].get<int>(), 200);
        QCOMPARE(q(a["error"]["message"].get<std::string>()), QString("Odoo Server Error"));
        QCOMPARE(q(errorName(a)), name);
        QCOMPARE(q(errorMessage(a)), message);
        // The Wire is new for each row, so any cookie here would have come from the refused
        // sign-in.
        QVERIFY(wire->cookie.empty());
    }

    void sessionExpiredError()
    {
        // No sign-in has happened, and an absent session gets the same answer as an expired one.
        const json a = wire->rpc("/web/session/get_session_info", json::object());
        QCOMPARE(a["error"]["code"].get<int>(), 100);
        QCOMPARE(q(a["error"]["message"].get<std::string>()), QString("Odoo Session Expired"));
        // The keys are collected in the order they arrive, so that a reordering fails with a clear
        // list before the full comparison below.
        std::vector<std::string> keys;
        for (const auto &[k, v] : a["error"]["data"].items())
            keys.push_back(k);
        QCOMPARE(q(json(keys)), QString(R"(["name","debug","message","arguments","context"])"));
        // The debug text is free to change, so it is copied from the answer into the expected
        // JSON. Everything around it is still compared exactly.
        QCOMPARE(q(a["error"]["data"]),
                 q(json::parse(R"({"name":"odoo.http.SessionExpiredException","debug":)" + a["error"]["data"]["debug"].dump()
                               + R"(,"message":"Session expired","arguments":["Session expired"],"context":{}})")));
    }

    // Version 14 describes a company as an [id, name] pair, while 15 and 17 use a bare id plus an
    // object keyed by id. company_id is still there in 15 and gone in 17.
    void companiesByVersion_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("companies");
        QTest::addColumn<bool>("companyId");
        QTest::newRow("14") << 14
                            << R"({"current_company":[1,"Mi Empresa"],"allowed_companies":[[1,"Mi Empresa"],[9,"Sucursal"]]})"
                            << true;
        QTest::newRow("15")
            << 15
            << R"({"current_company":1,"allowed_companies":{"1":{"id":1,"name":"Mi Empresa","sequence":10},"9":{"id":9,"name":"Sucursal","sequence":11}}})"
            << true;
        QTest::newRow("17")
            << 17
            << R"({"current_company":1,"allowed_companies":{"1":{"id":1,"name":"Mi Empresa","sequence":10},"9":{"id":9,"name":"Sucursal","sequence":11}}})"
            << false;
    }
    void companiesByVersion()
    {
        QFETCH(int, version);
        QFETCH(QString, companies);
        QFETCH(bool, companyId);
        make(version);
        // Copies the result out, because the answer it belongs to is a temporary that ends with
        // this statement. A reference would be left dangling.
        const json info = wire->login()["result"];
        QCOMPARE(q(info["user_companies"]), companies);
        QCOMPARE(info.contains("company_id"), companyId);
        QCOMPARE(info["server_version_info"][0].get<int>(), version);
    }

    void databaseListing()
    {
        QCOMPARE(q(wire->rpc("/web/database/list", json::object())["result"]), QString(R"(["test","other"])"));
        // Switching the listing off takes effect on the running server, and the refusal then looks
        // like a failed sign-in.
        server->setDatabaseListing(false);
        const json a = wire->rpc("/web/database/list", json::object());
        QCOMPARE(q(errorName(a)), QString("odoo.exceptions.AccessDenied"));
        QCOMPARE(q(errorMessage(a)), QString("Access Denied"));

        // Version 16 answers an unknown route with an HTML page even when the request was JSON.
        // Going through post() leaves the Wire's id counter at 2, which is why the rpc() call
        // below expects id 3.
        auto r = wire->post("/web/database/get_list", R"({"jsonrpc":"2.0","method":"call","params":{},"id":1})");
        QCOMPARE(r->status, 404);
        QVERIFY(r->get_header_value("Content-Type").find("text/html") == 0);

        // A route can be added while the server runs. The handler's return value becomes "result"
        // and the server puts the envelope around it.
        server->registerJsonRoute("/web/database/get_list", [](const json &) { return json{{"db_list", {"a", 2}}}; });
        QCOMPARE(q(wire->rpc("/web/database/get_list", json::object())),
                 QString(R"({"jsonrpc":"2.0","id":3,"result":{"db_list":["a",2]}})"));
    }

    void notFoundByVersion()
    {
        auto r = wire->get("/web/nothing/here");
        QCOMPARE(r->status, 404);
        QVERIFY(r->body.find("Not Found") != std::string::npos);

        // Here a JSON request to an unknown route gets a JSON error, with 404 both as the HTTP
        // status and as the error code. Version 16 has the HTML page for the same route, as
        // databaseListing() checks.
        make(14);
        const json a = wire->rpc("/web/database/get_list", json::object());
        QCOMPARE(wire->lastStatus, 404);
        QCOMPARE(a["error"]["code"].get<int>(), 404);
        QCOMPARE(q(a["error"]["message"].get<std::string>()), QString("404: Not Found"));
        QCOMPARE(q(errorName(a)), QString("werkzeug.exceptions.NotFound"));
    }

    void malformedJsonIsBadRequest()
    {
        // There is no request to take an id from, so the answer is a plain HTTP error whose body
        // is not JSON either.
        auto r = wire->post("/web/session/authenticate", "{not json");
        QCOMPARE(r->status, 400);
        QVERIFY(json::parse(r->body, nullptr, false).is_discarded());
    }

    // The first rows break several rules at once, and the expected error tells which check comes
    // first. Without a session, a private method on an unknown model is reported as an expired
    // session; once signed in, the same call is reported as private. Only a public method gets as
    // far as the unknown model, and only a known model as far as the missing method.
    void callKwCheckOrder_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("no session first") << 16 << false << "no.model"
                                          << "_private" << 100 << "odoo.http.SessionExpiredException"
                                          << "Session expired";
        QTest::newRow("private before model") << 16 << true << "no.model"
                                              << "_private" << 200 << "odoo.exceptions.AccessError"
                                              << "Private methods (such as _private) cannot be called remotely.";
        // "init" has no leading underscore but is refused like a private name, even on a model
        // that exists.
        QTest::newRow("init is private") << 16 << true << "res.partner"
                                         << "init" << 200 << "odoo.exceptions.AccessError"
                                         << "Private methods (such as init) cannot be called remotely.";
        QTest::newRow("unknown model") << 16 << true << "x.y"
                                       << "read" << 200 << "builtins.KeyError"
                                       << "'x.y'";
        QTest::newRow("missing method 16") << 16 << true << "res.partner"
                                           << "render_qweb_pdf" << 200 << "builtins.AttributeError"
                                           << "The method 'render_qweb_pdf' does not exist on the model 'res.partner'";
        // The same error type has different words in 15 and 16, so a client that reads the message
        // must know both.
        QTest::newRow("missing method 15") << 15 << true << "res.partner"
                                           << "frobnicate" << 200 << "builtins.AttributeError"
                                           << "'res.partner' object has no attribute 'frobnicate'";
        QTest::newRow("name_get gone in 17") << 17 << true << "res.partner"
                                             << "name_get" << 200 << "builtins.AttributeError"
                                             << "The method 'name_get' does not exist on the model 'res.partner'";
    }
    void callKwCheckOrder()
    {
        QFETCH(int, version);
        QFETCH(bool, signedIn);
        QFETCH(QString, model);
        QFETCH(QString, method);
        QFETCH(int, code);
        QFETCH(QString, name);
        QFETCH(QString, message);
        make(version);
        if (signedIn)
            wire->login();
        // The arguments are a list holding a list of ids, [[1]], the usual form of a call on
        // records.
        const json a = wire->call(model.toStdString(), method.toStdString(), json::array({json::array({1})}));
        QCOMPARE(a["error"]["code"].get<int>(), code);
        QCOMPARE(q(errorName(a)), name);
        QCOMPARE(q(errorMessage(a)), message);
    }

    void customMethods()
    {
        json seenArgs, seenKwargs, seenContext;
        // The handler fills locals of this test by reference, so it must not run after the test
        // function has returned. call() waits for the answer, so the values are in place before
        // they are compared.
        server->registerMethod("res.partner", "mobile_ping", [&](const standin::CallRequest &c) -> json {
            seenArgs = c.args;
            seenKwargs = c.kwargs;
            seenContext = c.context;
            return nullptr;
        });
        // An RpcError thrown by a handler becomes an ordinary error answer: code 200, the given
        // name, the message, and a list of arguments that holds the message.
        server->registerMethod("res.partner", "mobile_fail", [](const standin::CallRequest &) -> json {
            throw standin::RpcError("odoo.exceptions.UserError", "Cliente bloqueado");
        });
        wire->login();
        const json a = wire->call("res.partner", "mobile_ping", json::array({1, "x"}),
                                  {{"limit", 3}, {"context", {{"lang", "en_US"}, {"warehouse", 2}}}});
        QCOMPARE(q(a), QString(R"({"jsonrpc":"2.0","id":2})")); // None leaves "result" out
        QCOMPARE(q(seenArgs), QString(R"([1,"x"])"));
        // The context is taken out of kwargs before the handler sees them, which leaves only the
        // limit.
        QCOMPARE(q(seenKwargs), QString(R"({"limit":3})"));
        // The call's context is laid over the user's: lang changes from es_EC to en_US in its old
        // place, tz and uid stay, and warehouse is added at the end.
        QCOMPARE(q(seenContext), QString(R"({"lang":"en_US","tz":false,"uid":7,"warehouse":2})"));
        const json e = wire->call("res.partner", "mobile_fail", json::array());
        QCOMPARE(e["error"]["code"].get<int>(), 200);
        QCOMPARE(q(errorName(e)), QString("odoo.exceptions.UserError"));
        QCOMPARE(q(errorMessage(e)), QString("Cliente bloqueado"));
        QCOMPARE(q(e["error"]["data"]["arguments"]), QString(R"(["Cliente bloqueado"])"));
    }

    void readShapes()
    {
        const int order = makeOrder();
        wire->login();
        const json r = wire->call("sale.order", "read", json::array({json::array({order})}),
                                  {{"fields", {"partner_id", "pricelist_id", "note", "order_line", "amount_total", "state"}}});
        QCOMPARE(r["result"].size(), size_t(1));
        const json &row = r["result"][0];
        // "id" was not asked for, yet it comes in every row and comes first.
        QCOMPARE(q(row.begin().key()), QString("id"));
        // A many2one is read as [id, display name], while an empty one is false. Empty text is
        // false as well, so a client must test the type before using either.
        QCOMPARE(q(row["partner_id"]), q(json::array({partners[0], "Ana Pérez"})));
        QCOMPARE(q(row["pricelist_id"]), QString("false"));
        QCOMPARE(q(row["note"]), QString("false"));
        QCOMPARE(row["order_line"].size(), size_t(2));
        // Floats keep their decimal point even when they are whole. A plain 0 would fail here.
        QCOMPARE(q(row["amount_total"]), QString("0.0"));
        QCOMPARE(q(row["state"]), QString(R"("draft")"));

        // The ids just read from order_line go straight in as the record list of the second call.
        const json lines = wire->call("sale.order.line", "read", json::array({row["order_line"]}),
                                      {{"fields", {"product_id", "product_uom_qty"}}})["result"];
        // The display name puts the product's default_code in brackets before its name.
        QCOMPARE(q(lines[0]["product_id"][1]), QString(R"("[CEM] Cemento")"));
        QCOMPARE(q(lines[1]["product_id"]), QString("false"));
        // The line was made without a quantity, so this is the field's default.
        QCOMPARE(q(lines[1]["product_uom_qty"]), QString("1.0"));

        // Here the field list is the second positional argument instead of a keyword, and an
        // unknown field is refused in the same way.
        const json bad = wire->call("sale.order", "read", json::array({json::array({order}), json::array({"nope"})}));
        QCOMPARE(q(errorName(bad)), QString("builtins.ValueError"));
        QCOMPARE(q(errorMessage(bad)), QString("Invalid field 'nope' on model 'sale.order'"));
        const json gone = wire->call("sale.order", "read", json::array({json::array({999})}));
        QCOMPARE(q(errorName(gone)), QString("odoo.exceptions.MissingError"));
        const json badCreate = wire->call("res.partner", "create", json::array({{{"name", "X"}, {"nope", 1}}}));
        QCOMPARE(q(errorMessage(badCreate)), QString("Invalid field 'nope' on model 'res.partner'"));
        // The order is given, so what is missing is the name: makeOrder() makes its second line
        // from a name alone.
        const json required = wire->call("sale.order.line", "create", json::array({{{"order_id", order}}}));
        QCOMPARE(q(errorName(required)), QString("odoo.exceptions.ValidationError"));
    }

    void domains_data()
    {
        // partners: 1 Ana Pérez (Quito, rank 2), 2 Bodega Sur (Guayaquil, rank 1, credit 500),
        // 3 Carlos Díaz (quito norte, parent 1), 4 Distribuidora Norte (archived, rank 5)
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("expected");
        // With an empty domain the archived partner, 4, is left out. That holds for the rows below
        // too, unless the domain itself names "active".
        QTest::newRow("empty") << "[]"
                               << "1,2,3";
        QTest::newRow("=") << R"([["city","=","Quito"]])"
                           << "1";
        QTest::newRow("!=") << R"([["city","!=","Quito"]])"
                            << "2,3";
        // Comparing with false finds records where the field is empty. Only Ana has a phone.
        QTest::newRow("= false") << R"([["phone","=",false]])"
                                 << "2,3";
        QTest::newRow("!= false") << R"([["phone","!=",false]])"
                                  << "1";
        // Carlos has no rank set and counts as 0, so he is found along with Bodega Sur, whose rank
        // is 1.
        QTest::newRow("<") << R"([["customer_rank","<",2]])"
                           << "2,3";
        QTest::newRow("<=") << R"([["customer_rank","<=",2]])"
                            << "1,2,3";
        // The archived partner has rank 5 and would match, but stays hidden.
        QTest::newRow(">") << R"([["customer_rank",">",1]])"
                           << "1";
        QTest::newRow(">=") << R"([["credit_limit",">=",500]])"
                            << "2";
        // An id that does not exist, 99, is passed over without an error.
        QTest::newRow("in") << R"([["id","in",[1,3,99]]])"
                            << "1,3";
        QTest::newRow("not in") << R"([["id","not in",[1]]])"
                                << "2,3";
        // The text may stand anywhere in the value: "Quito" and "quito norte" both contain "uito".
        QTest::newRow("like") << R"([["city","like","uito"]])"
                              << "1,3";
        QTest::newRow("like is case-sensitive") << R"([["city","like","Quito"]])"
                                                << "1";
        // Ignoring case has to cover accented letters too: "DÍ" must find "Díaz". Folding only A
        // to Z would miss it.
        QTest::newRow("ilike accented") << R"([["name","ilike","DÍ"]])"
                                        << "3";
        QTest::newRow("ilike accented upper") << R"([["name","ilike","PÉREZ"]])"
                                              << "1";
        QTest::newRow("ilike case") << R"([["name","ilike","bodega"]])"
                                    << "2";
        // Ana, Bodega and Carlos all contain an "a", so an empty result is the right answer here.
        QTest::newRow("not ilike") << R"([["name","not ilike","a"]])"
                                   << "";
        // Unlike "like", this form has to match the whole value, so "B%" means names that begin
        // with B.
        QTest::newRow("=like") << R"([["name","=like","B%"]])"
                               << "2";
        QTest::newRow("=ilike") << R"([["name","=ilike","carlos%"]])"
                                << "3";
        // With false as its value this operator places no condition at all. With a real value, as
        // in the next row, it works like "=".
        QTest::newRow("=? false") << R"([["city","=?",false]])"
                                  << "1,2,3";
        QTest::newRow("=? value") << R"([["city","=?","Guayaquil"]])"
                                  << "2";
        // Operators come before their operands, and "|" takes the two terms that follow: Ana by
        // city, Bodega Sur by rank.
        QTest::newRow("or") << R"(["|",["city","=","Quito"],["customer_rank","=",1]])"
                            << "1,2";
        QTest::newRow("not") << R"(["!",["city","=","Quito"]])"
                             << "2,3";
        // Terms without an operator are joined by "and". The city finds 1 and 3, and rank 0 keeps
        // only 3.
        QTest::newRow("implicit and") << R"([["city","ilike","quito"],["customer_rank","=",0]])"
                                      << "3";
        // Reads as (id = 1 or id = 2) and not (id = 1): the first part gives 1 and 2, the second 2
        // and 3, and both together 2.
        QTest::newRow("nested") << R"(["&","|",["id","=",1],["id","=",2],"!",["id","=",1]])"
                                << "2";
        QTest::newRow("many2one id") << R"([["parent_id","=",1]])"
                                     << "3";
        // A text compared with a many2one is matched against the linked record's name. The parent
        // of Carlos is Ana Pérez.
        QTest::newRow("many2one name") << R"([["parent_id","ilike","ana"]])"
                                       << "3";
        QTest::newRow("many2one false") << R"([["parent_id","=",false]])"
                                        << "1,2";
        // The path is followed through the link first, so this tests the city of the parent and
        // not that of the partner itself.
        QTest::newRow("dotted path") << R"([["parent_id.city","=","Quito"]])"
                                     << "3";
        // The starting record counts as its own descendant, so 1 is found along with its child 3.
        QTest::newRow("child_of") << R"([["id","child_of",1]])"
                                  << "1,3";
        // Naming "active" in the domain switches off the hiding of archived records.
        QTest::newRow("archived asked") << R"([["active","=",false]])"
                                        << "4";
        QTest::newRow("true leaf") << R"([[1,"=",1]])"
                                   << "1,2,3";
    }
    void domains()
    {
        QFETCH(QString, domain);
        QFETCH(QString, expected);
        wire->login();
        // The sort by id makes the expected text definite. The domain is wrapped once more because
        // it is the first positional argument.
        const json a = wire->call("res.partner", "search_read", json::array({json::parse(domain.toStdString())}),
                                  {{"fields", {"id"}}, {"order", "id"}});
        // An expected text may be empty, as in the "not ilike" row, so an error answer has to be
        // caught here first. It is printed in full to show which operator was refused.
        QVERIFY2(a.contains("result"), a.dump().c_str());
        QCOMPARE(idText(ids(a["result"])), expected);
    }

    void unknownDomainField()
    {
        wire->login();
        // Only the error's type matters here; the wording differs by version and is checked in
        // invalidFieldByVersion().
        const json a = wire->call("res.partner", "search_count", json::array({json::parse(R"([["nope","=",1]])")}));
        QCOMPARE(q(errorName(a)), QString("builtins.ValueError"));
    }

    // The wording depends on the version and also on the operation: in 19, read says "on
    // 'res.partner'" and create says "in 'res.partner'". Domain errors name model and field
    // together, and call the term a "leaf" in 18 and a "condition" in 19.
    void invalidFieldByVersion_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("kwargs");
        QTest::addColumn<QString>("message");
        QTest::newRow("16 read") << 16 << "res.partner"
                                 << "read"
                                 << "[[1]]"
                                 << R"({"fields":["name","nope"]})"
                                 << "Invalid field 'nope' on model 'res.partner'";
        QTest::newRow("19 read mobile") << 19 << "res.partner"
                                        << "read"
                                        << "[[1]]"
                                        << R"({"fields":["name","mobile"]})"
                                        << "Invalid field 'mobile' on 'res.partner'";
        QTest::newRow("19 search_read mobile") << 19 << "res.partner"
                                               << "search_read"
                                               << "[[]]"
                                               << R"({"fields":["mobile"]})"
                                               << "Invalid field 'mobile' on 'res.partner'";
        QTest::newRow("16 write") << 16 << "res.partner"
                                  << "write"
                                  << R"([[1],{"nope":"1"}])"
                                  << "{}"
                                  << "Invalid field 'nope' on model 'res.partner'";
        QTest::newRow("19 create mobile") << 19 << "res.partner"
                                          << "create"
                                          << R"([{"name":"X","mobile":"99"}])"
                                          << "{}"
                                          << "Invalid field 'mobile' in 'res.partner'";
        // make() creates no product, so no record is ever compared with this domain. The field
        // must be refused all the same, not answered with a count of 0.
        QTest::newRow("18 domain, no record to test") << 18 << "product.product"
                                                      << "search_count"
                                                      << R"([[["nope","=",1]]])"
                                                      << "{}"
                                                      << "Invalid field product.product.nope in leaf ('nope', '=', 1)";
        // The first term is valid, so the check has to go on through the whole domain. The term is
        // quoted the way Python prints a tuple.
        QTest::newRow("19 domain mobile") << 19 << "res.partner"
                                          << "search_read"
                                          << R"([["|",["phone","ilike","99"],["mobile","ilike","99"]]])"
                                          << R"({"fields":["name"]})"
                                          << "Invalid field res.partner.mobile in condition ('mobile', 'ilike', '99')";
        // The error names the field where the path ends, while the condition shows the path as it
        // was sent. JSON false appears as Python's False.
        QTest::newRow("19 dotted path") << 19 << "res.partner"
                                        << "search_count"
                                        << R"([[["parent_id.mobile","=",false]]])"
                                        << "{}"
                                        << "Invalid field res.partner.mobile in condition ('parent_id.mobile', '=', False)";
    }
    // Every version refuses a field it lacks, in its own wording.
    void invalidFieldByVersion()
    {
        QFETCH(int, version);
        QFETCH(QString, model);
        QFETCH(QString, method);
        QFETCH(QString, args);
        QFETCH(QString, kwargs);
        QFETCH(QString, message);
        // Each row needs its own version, so the server that init() has just built is thrown away
        // here.
        make(version);
        wire->login();
        const json a = wire->call(model.toStdString(), method.toStdString(), json::parse(args.toStdString()),
                                  json::parse(kwargs.toStdString()));
        QCOMPARE(q(errorName(a)), QString("builtins.ValueError"));
        QCOMPARE(q(errorMessage(a)), message);
    }

    // The changes fall at two points: 18 drops the "product" type and brings is_storable, and 19
    // drops mobile from partners.
    void fieldsByVersion_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("stockableType");
        QTest::addColumn<bool>("storableFlag");
        QTest::addColumn<bool>("mobile");
        QTest::newRow("14") << 14 << true << false << true;
        QTest::newRow("17") << 17 << true << false << true;
        QTest::newRow("18") << 18 << false << true << true;
        QTest::newRow("19") << 19 << false << true << false;
    }
    void fieldsByVersion()
    {
        QFETCH(int, version);
        QFETCH(bool, stockableType);
        QFETCH(bool, storableFlag);
        QFETCH(bool, mobile);
        make(version);
        wire->login();
        // Null in place of the field list asks for all fields. The second list limits which
        // attributes come back for each.
        const json product = wire->call("product.product", "fields_get",
                                        json::array({nullptr, json::array({"type", "selection"})}))["result"];
        bool productType = false;
        // Each option is a [value, label] pair, and only the value is compared.
        for (const auto &option : product["type"]["selection"])
            productType = productType || option[0] == "product";
        QCOMPARE(productType, stockableType);
        QCOMPARE(product.contains("is_storable"), storableFlag);
        // The product is made without a type to see the default: "product" where that option
        // exists, and "consu" where it does not.
        const int plain = server->createRecord("product.product", {{"name", "P"}});
        QCOMPARE(q(server->readRecord("product.product", plain, {"type"})["type"]), q(json(stockableType ? "product" : "consu")));
        const json partner = wire->call("res.partner", "fields_get", json::array({nullptr, json::array({"type"})}))["result"];
        QCOMPARE(partner.contains("mobile"), mobile);
        QVERIFY(partner.contains("phone"));
        // Pictures in the fields of Odoo 13 on only.
        for (const char *picture : {"image_1920", "image_1024", "image_512", "image_256", "image_128"})
            QVERIFY2(product.contains(picture), picture);
        for (const char *picture : {"image", "image_medium", "image_small"})
            QVERIFY2(!product.contains(picture), picture);
    }

    // Versions 14 and 17 take the group alone; 18 and 19 want a list of user ids before it. Each
    // form is an error on the other side, so one fixed call cannot serve both.
    void hasGroupByVersion_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("answer"); // the result, or the TypeError's message
        const QString group = R"(["sales_team.group_sale_manager"])";
        const QString ids = R"([[7],"sales_team.group_sale_manager"])";
        QTest::newRow("14 group") << 14 << group << "true";
        QTest::newRow("14 other group") << 14 << R"(["base.group_system"])"
                                        << "false";
        // Python counts the record itself as an argument: with the id list and the group that
        // makes 3, where 2 are accepted. The method's name has no class in front of it in 14 but
        // does in 17.
        QTest::newRow("14 ids") << 14 << ids << "has_group() takes 2 positional arguments but 3 were given";
        QTest::newRow("17 group") << 17 << group << "true";
        QTest::newRow("17 ids") << 17 << ids << "Users.has_group() takes 2 positional arguments but 3 were given";
        QTest::newRow("18 ids") << 18 << ids << "true";
        QTest::newRow("18 group") << 18 << group << "Users.has_group() missing 1 required positional argument: 'group_ext_id'";
        QTest::newRow("19 ids") << 19 << ids << "true";
        // No user 8 exists, and the answer is a plain false, not an error.
        QTest::newRow("19 another user") << 19 << R"([[8],"sales_team.group_sale_manager"])"
                                         << "false";
        QTest::newRow("19 group") << 19 << group << "Users.has_group() missing 1 required positional argument: 'group_ext_id'";
    }
    void hasGroupByVersion()
    {
        QFETCH(int, version);
        QFETCH(QString, args);
        QFETCH(QString, answer);
        make(version);
        wire->login();
        // The context goes along as a keyword and must not be counted as an argument, or the
        // numbers in the messages would be off.
        const json a = wire->call("res.users", "has_group", json::parse(args.toStdString()), {{"context", {{"lang", "es_EC"}}}});
        // A row that expects an error still fails if the call succeeds, because "true" is then
        // compared with the expected message.
        if (a.contains("result")) {
            QCOMPARE(q(a["result"]), answer);
            return;
        }
        QCOMPARE(a["error"]["code"].get<int>(), 200);
        QCOMPARE(q(errorName(a)), QStringLiteral("builtins.TypeError"));
        QCOMPARE(q(errorMessage(a)), answer);
    }

    void orderOffsetLimitCount()
    {
        // A second record with the same name makes a tie, so the sorts below have something to
        // settle.
        server->createRecord("res.partner", {{"name", "Bodega Sur"}, {"city", "Loja"}}); // id 5
        wire->login();
        auto run = [&](const json &kwargs) {
            return idText(ids(wire->call("res.partner", "search_read", json::array({json::array()}), kwargs)["result"]));
        };
        // Descending id puts 5 before 2 within the shared name.
        QCOMPARE(run({{"fields", {"name"}}, {"order", "name asc, id desc"}}), QString("1,5,2,3"));
        // No second key is given, and the tie falls back to ascending id, 2 before 5, although the
        // name runs downwards.
        QCOMPARE(run({{"fields", {"name"}}, {"order", "name desc"}}), QString("3,2,5,1"));
        QCOMPARE(run({{"fields", {"name"}}, {"order", "city, id"}}), QString("2,5,1,3")); // 'Q' < 'q'
        // The full order is 1, 2, 3, 5; skipping one and taking two leaves 2 and 3.
        QCOMPARE(run({{"fields", {"name"}}, {"order", "id"}, {"offset", 1}, {"limit", 2}}), QString("2,3"));
        // The positional order is domain, fields, offset, limit, order. Sorted downwards the ids
        // are 5, 3, 2, 1; after an offset of 2 only 2 and 1 are left, fewer than the limit of 5.
        const json positional = wire->call("res.partner", "search_read",
                                           json::array({json::array(), json::array({"name"}), 2, 5, "id desc"}));
        QCOMPARE(idText(ids(positional["result"])), QString("2,1"));
        // Four of the five partners are active, and the archived one is not counted.
        QCOMPARE(q(wire->call("res.partner", "search_count", json::array({json::array()}))["result"]), QString("4"));
        QCOMPARE(q(wire->call("res.partner", "name_search", json::array({"bod"}))["result"]),
                 QString(R"([[2,"Bodega Sur"],[5,"Bodega Sur"]])"));
    }

    // Pages of one search follow every change made between them.
    void pagingFollowsEveryChange()
    {
        server->createRecord("res.partner", {{"name", "Bodega Sur"}, {"city", "Loja"}}); // id 5
        wire->login();
        // Asks for two rows by name and then id. The id as second key gives the two equal names a
        // fixed order, so pages neither repeat nor skip a row.
        auto page = [&](int offset) {
            const json kwargs = {{"fields", {"name"}}, {"order", "name asc, id asc"}, {"offset", offset}, {"limit", 2}};
            return idText(ids(wire->call("res.partner", "search_read", json::array({json::array()}), kwargs)["result"]));
        };
        QCOMPARE(page(0), QString("1,2"));
        QCOMPARE(page(2), QString("5,3"));
        // The sorted list was 1, 2, 5, 3. With the new name, 3 moves to the front and the list is
        // 3, 1, 2, 5, which shifts every later page.
        wire->call("res.partner", "write", json::array({json::array({3}), {{"name", "Aaa"}}}));
        QCOMPARE(page(0), QString("3,1"));
        // This change is made on the server directly, not through a call, and must show in the
        // next page all the same. The list is now 3, 1, 2, 5, 6.
        server->createRecord("res.partner", {{"name", "Zeta"}}); // id 6
        QCOMPARE(page(4), QString("6"));
        // Removing 1 leaves 3, 2, 5, 6. The signed-in user's own partner is the one removed, and
        // the session goes on working.
        wire->call("res.partner", "unlink", json::array({json::array({1})}));
        QCOMPARE(page(0), QString("3,2"));
        // Archiving counts as a change as well: 6 drops out, the list is 3, 2, 5, and the second
        // page holds only one row.
        server->writeRecord("res.partner", 6, {{"active", false}});
        QCOMPARE(page(2), QString("5"));
    }

    // Odoo sends its answers uncompressed, whatever the client accepts.
    void answersAreNotCompressed()
    {
        httplib::Client http(server->baseUrl());
        // Keeps the client from unpacking the body on its own. If the server did compress, the
        // parse at the end would fail.
        http.set_decompress(false);
        const httplib::Headers accepts{{"Accept-Encoding", "gzip, deflate, br"}};
        const json body = {{"jsonrpc", "2.0"},
                           {"method", "call"},
                           {"params", {{"db", "test"}, {"login", "ana"}, {"password", "secret"}}},
                           {"id", 1}};
        const auto r = http.Post("/web/session/authenticate", accepts, body.dump(), "application/json");
        QVERIFY(r);
        QVERIFY(!r->has_header("Content-Encoding"));
        QVERIFY(r->get_header_value("Content-Type").find("application/json") == 0);
        QVERIFY(json::parse(r->body, nullptr, false).is_object());
    }

    void x2manyCommands()
    {
        const int order = makeOrder();
        wire->login();
        // Reads the list from the store on every use and returns a copy, so a value taken before a
        // write does not change with it.
        auto lines = [&] { return server->record("sale.order", order)->at("order_line"); };
        const std::vector<int> initial = ids(lines());
        QCOMPARE(initial.size(), size_t(2));
        const int a = initial[0], b = initial[1];
        // Belongs to another order at first, so linking it later has to move it and not just
        // attach a free line.
        const int loose = server->createRecord("sale.order.line", {{"name", "loose"}, {"order_id", makeOrder()}});

        // Sends one list of commands for order_line and requires that the write answers true. What
        // it did is then checked in the store.
        auto write = [&](const json &commands) {
            const json r = wire->call("sale.order", "write", json::array({json::array({order}), {{"order_line", commands}}}));
            QCOMPARE(q(r["result"]), QString("true"));
        };
        // [1, id, values] changes a line in place and [0, 0, values] adds one, both in a single
        // write. The order then has a, b and "c".
        write(json::parse(R"([[1,)" + std::to_string(a) + R"(,{"product_uom_qty":4}],[0,0,{"name":"c"}]])"));
        QCOMPARE(server->record("sale.order.line", a)->at("product_uom_qty").get<double>(), 4.0);
        QCOMPARE(lines().size(), size_t(3));
        // [2, id, 0] deletes the line's record, not just its link, and leaves b and "c".
        write(json::parse("[[2," + std::to_string(a) + ",0]]"));
        QVERIFY(!server->record("sale.order.line", a));
        // [4, id, 0] links an existing line, which makes three: b, "c" and the loose one.
        write(json::parse("[[4," + std::to_string(loose) + ",0]]"));
        const auto linked = ids(lines());
        QCOMPARE(linked.size(), size_t(3));
        QVERIFY(std::find(linked.begin(), linked.end(), loose) != linked.end());
        write(json::parse("[[3," + std::to_string(b) + ",0]]")); // required inverse: the line goes
        QVERIFY(!server->record("sale.order.line", b));
        // [6, 0, ids] replaces the whole list, so "c" goes and only the loose line stays.
        write(json::parse("[[6,0,[" + std::to_string(loose) + "]]]"));
        QCOMPARE(idText(ids(lines())), QString::number(loose));
        // [5, 0, 0] empties the list.
        write(json::parse("[[5,0,0]]"));
        QCOMPARE(lines().size(), size_t(0));

        // many2many: commands and a plain id list
        const int t1 = server->createRecord("account.tax", {{"name", "IVA"}});
        const int t2 = server->createRecord("account.tax", {{"name", "ICE"}});
        // The product starts with IVA alone, set by a replace command at creation.
        const int p = server->createRecord("product.product",
                                           {{"name", "P"}, {"taxes_id", json::array({json::array({6, 0, {t1}})})}});
        wire->call("product.product", "write",
                   json::array({json::array({p}), {{"taxes_id", json::array({json::array({4, t2, 0})})}}}));
        QCOMPARE(q(server->readRecord("product.product", p, {"taxes_id"})["taxes_id"]), q(json::array({t1, t2})));
        // For a many2many, [3, id, 0] cuts the link and keeps the record: t1 is linked again just
        // below. On the order lines above the same command removed the line.
        wire->call("product.product", "write",
                   json::array({json::array({p}), {{"taxes_id", json::array({json::array({3, t1, 0})})}}}));
        QCOMPARE(q(server->readRecord("product.product", p, {"taxes_id"})["taxes_id"]), q(json::array({t2})));
        // A plain list of ids does the same as the replace command: t2 goes and t1 comes back.
        wire->call("product.product", "write", json::array({json::array({p}), {{"taxes_id", json::array({t1})}}}));
        QCOMPARE(q(server->readRecord("product.product", p, {"taxes_id"})["taxes_id"]), q(json::array({t1})));
        // Deleting a tax that is in use is allowed and also takes it out of the product's list, so
        // no dead id stays behind.
        QCOMPARE(q(wire->call("account.tax", "unlink", json::array({json::array({t1})}))["result"]), QString("true"));
        QCOMPARE(q(server->readRecord("product.product", p, {"taxes_id"})["taxes_id"]), QString("[]"));
    }

    // A call that fails half-way leaves the store as it was before the call.
    void failedCallChangesNothing()
    {
        const int order = makeOrder();
        wire->login();
        // A copy, since the record in the store is what the call below tries to change.
        const json before = *server->record("sale.order", order);
        // The commands run in order: [5,0,0] clears both lines, and then [0,0,{}] fails because
        // the new line has no name. By then there is real work to undo, both the note and the
        // removed lines.
        const json r = wire->call(
            "sale.order", "write",
            json::array({json::array({order}), {{"note", "x"}, {"order_line", json::parse(R"([[5,0,0],[0,0,{}]])")}}}));
        QCOMPARE(q(errorName(r)), QString("odoo.exceptions.ValidationError"));
        QCOMPARE(q(*server->record("sale.order", order)), q(before));
        // Makes sure there was something to lose; two empty lists would also compare equal.
        QCOMPARE(ids(before["order_line"]).size(), size_t(2));
        for (int line : ids(before["order_line"]))
            QVERIFY(server->record("sale.order.line", line));
    }

    void createWriteUnlinkAnswers()
    {
        wire->login();
        // One set of values gives a single id, while a list of them, as in the call further down,
        // gives a list of ids even if the caller wants just one.
        const json created = wire->call("res.partner", "create", json::array({{{"name", "Nuevo"}, {"vat", "0999"}}}));
        QVERIFY(created["result"].is_number_integer());
        const int id = created["result"].get<int>();
        const json many = wire->call("res.partner", "create", json::array({json::array({{{"name", "A"}}, {{"name", "B"}}})}));
        QCOMPARE(many["result"].size(), size_t(2));
        // Writing false clears a field, and it reads back as false.
        QCOMPARE(q(wire->call("res.partner", "write", json::array({json::array({id}), {{"vat", false}}}))["result"]),
                 QString("true"));
        QCOMPARE(q(server->readRecord("res.partner", id, {"vat"})["vat"]), QString("false"));
        QCOMPARE(q(wire->call("res.partner", "unlink", json::array({json::array({id})}))["result"]), QString("true"));
        // Writing to a deleted record is an error, not a silent success.
        QCOMPARE(q(errorName(wire->call("res.partner", "write", json::array({json::array({id}), {{"vat", "1"}}})))),
                 QString("odoo.exceptions.MissingError"));
    }

    void standardSiteMethods()
    {
        const int order = makeOrder();
        // Made directly in state "done", because it serves as the order that action_confirm has to
        // refuse.
        const int done = server->createRecord("sale.order", {{"partner_id", partners[1]}, {"state", "done"}});
        wire->login();
        // Confirming moves the order from "draft", its state on creation, to "sale".
        QCOMPARE(q(wire->call("sale.order", "action_confirm", json::array({json::array({order})}))["result"]), QString("true"));
        QCOMPARE(q(server->record("sale.order", order)->at("state")), QString(R"("sale")"));
        QCOMPARE(q(errorName(wire->call("sale.order", "action_confirm", json::array({json::array({done})})))),
                 QString("odoo.exceptions.UserError"));

        // price_get exists up to 15 and keys its answer by the list id as text.
        const int product = server->createRecord("product.product", {{"name", "P"}, {"lst_price", 10.0}});
        const int list = server->createRecord("product.pricelist", {{"name", "Mayorista"}});
        // The rule gives a price of 8.5 from a quantity of 5 on. Below that, the product's own
        // price of 10.0 applies.
        server->createRecord("product.pricelist.item",
                             {{"pricelist_id", list}, {"product_id", product}, {"min_quantity", 5.0}, {"fixed_price", 8.5}});
        const json args = json::array({json::array({list}), product, 6, false});
        QCOMPARE(q(errorName(wire->call("product.pricelist", "price_get", args))), QString("builtins.AttributeError"));
        // A new server with an empty store, so product, list and rule have to be made again and
        // their new ids used.
        make(15);
        const int product15 = server->createRecord("product.product", {{"name", "P"}, {"lst_price", 10.0}});
        const int list15 = server->createRecord("product.pricelist", {{"name", "Mayorista"}});
        server->createRecord("product.pricelist.item",
                             {{"pricelist_id", list15}, {"product_id", product15}, {"min_quantity", 5.0}, {"fixed_price", 8.5}});
        wire->login();
        // A quantity of 6 reaches the rule's minimum of 5 and gets 8.5.
        QCOMPARE(
            q(wire->call("product.pricelist", "price_get", json::array({json::array({list15}), product15, 6, false}))["result"]),
            QString(R"({")" + QString::number(list15) + R"(":8.5})"));
        // A quantity of 1 is below the minimum, so the answer is the list price, 10.0.
        QCOMPARE(
            q(wire->call("product.pricelist", "price_get", json::array({json::array({list15}), product15, 1, false}))["result"]),
            QString(R"({")" + QString::number(list15) + R"(":10.0})"));
    }

    void fieldsGetFiltering()
    {
        // The user is not in base.group_system, so this field must stay hidden from the answer
        // below.
        server->addFields("res.partner",
                          {standin::Field("internal_note", standin::FieldType::Text).withGroups("base.group_system")});
        wire->login();
        // An unknown field and a field the user may not see are both left out without an error, so
        // a client cannot tell one from the other.
        const json a = wire->call("res.partner", "fields_get",
                                  json::array({json::array({"name", "parent_id", "nope", "internal_note"}),
                                               json::array({"type", "relation", "required"})}));
        // Attributes that do not apply are absent rather than null: name has no relation. They
        // also come in the server's order, not in the order asked for.
        QCOMPARE(
            q(a["result"]),
            QString(
                R"({"name":{"type":"char","required":true},"parent_id":{"type":"many2one","required":false,"relation":"res.partner"}})"));
        const json all = wire->call("sale.order", "fields_get", json::array({nullptr, json::array({"type", "selection"})}));
        QVERIFY(all["result"].contains("order_line"));
        QVERIFY(all["result"]["state"]["selection"].size() == 5);
        QVERIFY(!all["result"]["name"].contains("selection"));
        // The relation was not in the attribute list of this call, so it is missing even for a
        // many2one.
        QVERIFY(!all["result"]["partner_id"].contains("relation"));
        // Without an attribute list the description still carries the type. The unknown "image" is
        // dropped, which tells a client which picture field to use.
        const json product = wire->call("product.product", "fields_get", json::array({json::array({"image", "image_128"})}));
        QCOMPARE(q(product["result"]["image_128"]["type"]), QString(R"("binary")"));
        QVERIFY(!product["result"].contains("image"));
    }

    void reportsAndCsrf()
    {
        const int order = makeOrder();
        // The renderer gets the record ids taken from the request. Registering it also makes the
        // ir.actions.report record that the search further down finds.
        server->addReport("sale.report_saleorder", "sale.order", [](const std::vector<int> &ids) {
            return standin::Server::simplePdf("n=" + std::to_string(ids.size()));
        });
        const std::string path = "/report/pdf/sale.report_saleorder/" + std::to_string(order);

        auto anonymous = wire->get(path + "?db=test");
        // A browser route sends an anonymous visitor to the login page, where a JSON route would
        // answer with code 100.
        QCOMPARE(anonymous->status, 303);
        // (httplib's client decodes Location: the server sends the redirect target URL-encoded)
        QCOMPARE(q(anonymous->get_header_value("Location")), q("/web/login?redirect=" + path + "?db=test"));
        auto web = wire->get("/web");
        QCOMPARE(web->status, 303);
        QVERIFY(web->get_header_value("Location").rfind("/web/login", 0) == 0);

        // Token before sign-in: carried both ways on the login page, invalid after sign-in.
        auto loginPage = wire->get("/web/login");
        QCOMPARE(loginPage->status, 200);
        std::smatch m;
        // The token is 40 hex digits, the letter "o" and a decimal number.
        QVERIFY(std::regex_search(loginPage->body, m, std::regex("csrf_token: \"([0-9a-f]{40}o[0-9]+)\"")));
        // Copied out now, because m is used again for the next page.
        const std::string earlyToken = m[1];
        QVERIFY(loginPage->body.find("name=\"csrf_token\" value=\"" + earlyToken + "\"") != std::string::npos);
        // Signing in starts a new session, and a token from the earlier one no longer counts.
        wire->login();
        auto page = wire->get("/web");
        QCOMPARE(page->status, 200);
        QVERIFY(std::regex_search(page->body, m, std::regex("var odoo = [{]\\s*csrf_token: \"([^\"]+)\"")));
        const std::string token = m[1];
        QVERIFY(token != earlyToken);
        auto onward = wire->get("/web/login?redirect=/web");
        // Someone already signed in is not shown the login page again but sent on to the redirect
        // target.
        QCOMPARE(onward->status, 303);
        QCOMPARE(q(onward->get_header_value("Location")), QString("/web"));

        auto pdf = wire->get(path + "?download=true");
        QCOMPARE(pdf->status, 200);
        QCOMPARE(q(pdf->get_header_value("Content-Type")), QString("application/pdf"));
        QVERIFY(!pdf->has_header("Content-Disposition"));
        QVERIFY(pdf->body.rfind("%PDF", 0) == 0);

        // The form's "data" field is a JSON list of the report's URL and its type. It is
        // percent-encoded because the URL has its own "?" and "=".
        const std::string data = form(R"([")" + path + R"(?db=test","qweb-pdf"])");
        const std::string formBody = "data=" + data + "&token=1700000000000";
        // No token, the one from before the sign-in, and a valid one with an extra digit must all
        // be refused alike.
        for (const std::string &bad : {std::string(), "&csrf_token=" + earlyToken, "&csrf_token=" + token + "0"}) {
            auto r = wire->post("/report/download", formBody + bad, "application/x-www-form-urlencoded");
            QCOMPARE(r->status, 400);
            QVERIFY(r->body.find("Session expired (invalid CSRF token)") != std::string::npos);
        }
        auto ok = wire->post("/report/download", formBody + "&csrf_token=" + token, "application/x-www-form-urlencoded");
        QCOMPARE(ok->status, 200);
        QCOMPARE(q(ok->get_header_value("Content-Disposition")),
                 QString("attachment; filename*=UTF-8''sale.report_saleorder.pdf"));
        QVERIFY(ok->body.rfind("%PDF", 0) == 0);
        // The header alone does not pass the check.
        httplib::Headers h{{"Cookie", "session_id=" + wire->cookie}, {"X-Openerp-CSRFToken", token}};
        // Sent through the client directly, since post() cannot add the extra header. The cookie
        // is therefore set by hand.
        QCOMPARE(wire->http.Post("/report/download", h, formBody, "application/x-www-form-urlencoded")->status, 400);

        // The token is valid here, so the request passes the CSRF check and fails at the report's
        // name instead.
        const std::string unknown = "data=" + form(R"(["/report/pdf/nope/1","qweb-pdf"])") + "&csrf_token=" + token;
        auto failed = wire->post("/report/download", unknown, "application/x-www-form-urlencoded");
        QCOMPARE(failed->status, 500);
        QVERIFY(failed->body.find("Odoo Server Error") != std::string::npos);
        QVERIFY(failed->body.find('"') == std::string::npos); // HTML-escaped

        // Over RPC: the lookup works, the standard render method is missing, the site one answers.
        const json report = wire->call("ir.actions.report", "search_read",
                                       json::array({json::parse(R"([["report_name","=","sale.report_saleorder"]])")}),
                                       {{"fields", {"id", "report_name", "report_type"}}, {"limit", 1}});
        QCOMPARE(q(report["result"][0]["report_type"]), QString(R"("qweb-pdf")"));
        // This is the id of the report record. The order's id goes separately, in res_ids.
        const json args = json::array({json::array({report["result"][0]["id"]})});
        QCOMPARE(q(errorName(wire->call("ir.actions.report", "render_qweb_pdf", args, {{"res_ids", {order}}}))),
                 QString("builtins.AttributeError"));
        // The leading underscore decides before the method is looked up, so this is an access
        // error and not a missing attribute.
        QCOMPARE(q(errorName(wire->call("ir.actions.report", "_render_qweb_pdf", args))), QString("odoo.exceptions.AccessError"));
        // Adds the method on the running server, so the same call as above now succeeds.
        server->enableRpcReportRender();
        const json rendered = wire->call("ir.actions.report", "render_qweb_pdf", args, {{"res_ids", {order}}});
        QCOMPARE(q(rendered["result"][1]), QString(R"("pdf")"));
        // JSON cannot carry raw bytes, so the PDF arrives as base64 in the first element, with its
        // format in the second.
        QCOMPARE(QByteArray::fromBase64(QByteArray::fromStdString(rendered["result"][0].get<std::string>())).left(4),
                 QByteArray("%PDF"));
    }

    void reportRedirectAndFailureByVersion()
    {
        make(14);
        server->addReport("r", "res.partner", [](const std::vector<int> &) { return standin::Server::simplePdf("x"); });
        // Version 14 redirects with 302, where 16 uses 303.
        QCOMPARE(wire->get("/report/pdf/r/1")->status, 302);
        wire->login();
        std::smatch m;
        // Kept in a named string, because the answer is a temporary and the match results point
        // into the text.
        const std::string body = wire->get("/web")->body;
        QVERIFY(std::regex_search(body, m, std::regex("csrf_token: \"([^\"]+)\"")));
        const std::string data = "data=" + form(R"(["/report/pdf/r/1","qweb-pdf"])") + "&csrf_token=" + std::string(m[1]);
        auto noToken = wire->post("/report/download", data, "application/x-www-form-urlencoded");
        QCOMPARE(noToken->status, 200); // 14 needs "token"; failures answer 200 there
        QVERIFY(noToken->body.find("token") != std::string::npos);
        // With the status at 200 in both cases, only the body tells a failure from a PDF.
        QVERIFY(noToken->body.rfind("%PDF", 0) != 0);
        auto ok = wire->post("/report/download", data + "&token=1", "application/x-www-form-urlencoded");
        QVERIFY(ok->body.rfind("%PDF", 0) == 0);
    }

    // Faults are set on the server and used up by matching requests. Each step ends with its fault
    // spent, so the next starts from normal answers; a fault left over would spoil the steps after
    // it.
    void faults()
    {
        wire->login();
        const json search = json::array({json::array()});

        server->addFault("res.partner/search_count", Fault::rpcError("odoo.exceptions.AccessError", "No puede"));
        QCOMPARE(q(errorMessage(wire->call("res.partner", "search_count", search))), QString("No puede"));
        QCOMPARE(q(wire->call("res.partner", "search_count", search)["result"]), QString("3")); // once only

        // The same call can be named by its full path. The body given here is sent as it stands,
        // with status 500.
        server->addFault("/web/dataset/call_kw/res.partner/search_count",
                         Fault::httpStatus(500, R"({"jsonrpc":"2.0","id":1,"error":{"code":200}})", "application/json"));
        wire->call("res.partner", "search_count", search);
        QCOMPARE(wire->lastStatus, 500);

        // times(2) makes the fault last for two requests, which the loop uses up exactly.
        server->addFault("res.partner/search_count", Fault::httpStatus(503, "<html>Mantenimiento</html>").times(2));
        for (int i = 0; i < 2; ++i) {
            // This URL has no model or method in it, so the fault has to be matched from the
            // params in the body. post() is used because rpc() would discard the HTML.
            auto r = wire->post(
                "/web/dataset/call_kw",
                json{{"params",
                      {{"model", "res.partner"}, {"method", "search_count"}, {"args", search}, {"kwargs", json::object()}}}}
                    .dump());
            QCOMPARE(r->status, 503);
            QCOMPARE(q(r->body), QString("<html>Mantenimiento</html>"));
        }

        server->addFault("res.partner/search_count", Fault::nonJson("<html>login</html>"));
        auto page = wire->post(
            "/web/dataset/call_kw",
            json{{"params", {{"model", "res.partner"}, {"method", "search_count"}, {"args", search}, {"kwargs", json::object()}}}}
                .dump());
        // The hard case for a client: the status says success and only the body shows that it is
        // no JSON answer.
        QCOMPARE(page->status, 200);
        QCOMPARE(q(page->body), QString("<html>login</html>"));

        // A delayed call still gives its real result. The steady clock is used so that a change of
        // the system time cannot upset the measurement.
        server->addFault("res.partner/search_count", Fault::delay(300));
        const auto t0 = std::chrono::steady_clock::now();
        QCOMPARE(q(wire->call("res.partner", "search_count", search)["result"]), QString("3"));
        QVERIFY(std::chrono::steady_clock::now() - t0 >= std::chrono::milliseconds(300));

        server->addFault("res.partner/search_count", Fault::stallAfterHead(3000));
        // 300,000 microseconds, a tenth of the stall, so the client gives up first. Depending on
        // how far the answer got, that shows as a transport error or as a body that does not
        // parse.
        wire->http.set_read_timeout(0, 300000);
        const json stalled = wire->call("res.partner", "search_count", search);
        QVERIFY2(stalled.contains("transport") || stalled.is_discarded(), stalled.dump().c_str());
        // Back to the limit from the constructor, or the slower calls below might time out.
        wire->http.set_read_timeout(5, 0);

        server->addFault("res.partner/search_count", Fault::drop());
        // A dropped connection gives no HTTP status at all, only a transport error. The call after
        // it works again.
        QVERIFY(wire->call("res.partner", "search_count", search).contains("transport"));
        QCOMPARE(q(wire->call("res.partner", "search_count", search)["result"]), QString("3"));

        server->addFault("/web/session/get_session_info", Fault::expireSession());
        QCOMPARE(wire->rpc("/web/session/get_session_info", json::object())["error"]["code"].get<int>(), 100);
        // No fault is left at this point. The session really was ended by the fault, so a
        // different call fails as well, until the next login.
        QCOMPARE(wire->call("res.partner", "search_count", search)["error"]["code"].get<int>(), 100);
        wire->login();
        server->expireAllSessions();
        QCOMPARE(wire->call("res.partner", "search_count", search)["error"]["code"].get<int>(), 100);

        wire->login();
        // always() keeps the fault in force until clearFaults(), however many requests it meets.
        // The last argument is the error code, in place of the usual 200.
        server->addFault("/web/session/authenticate",
                         Fault::rpcError("odoo.http.SessionExpiredException", "Session expired", 100).always());
        for (int i = 0; i < 3; ++i)
            QCOMPARE(wire->login()["error"]["code"].get<int>(), 100);
        server->clearFaults();
        QCOMPARE(wire->login()["result"]["uid"].get<int>(), 7);
    }

    // A connection idle for 400 ms after its answer is closed, and the close takes 100 ms to reach
    // the client: a request that reaches the server from 300 ms on crossed it, and is lost unread.
    void idleConnectionsAreClosed()
    {
        standin::Options o;
        o.idleClose = {400, 100};
        // A server of its own, with no models, databases or users, since the login page is all
        // this test asks for.
        standin::Server idle(o);
        idle.start();
        const auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };

        RawConnection left(idle.port());
        left.get("/web/login");
        QCOMPARE(q(left.answerStatus()), QString("HTTP/1.1 200 OK"));
        // The second read waits without sending anything, and gets an empty text when the server
        // closes the idle connection.
        QCOMPARE(q(left.answerStatus()), QString()); // ends at the close, nothing asked

        RawConnection crossing(idle.port());
        crossing.get("/web/login");
        QCOMPARE(q(crossing.answerStatus()), QString("HTTP/1.1 200 OK"));
        // Well past the 300 ms at which a request starts to be lost, so the second one gets no
        // answer.
        pause(400);
        crossing.get("/web/login");
        QCOMPARE(q(crossing.answerStatus()), QString());

        RawConnection inTime(idle.port());
        inTime.get("/web/login");
        QCOMPARE(q(inTime.answerStatus()), QString("HTTP/1.1 200 OK"));
        // Half of those 300 ms, which leaves room for a slow machine while still making the
        // connection idle for a while.
        pause(150);
        inTime.get("/web/login");
        QCOMPARE(q(inTime.answerStatus()), QString("HTTP/1.1 200 OK"));

        // One request from the first connection, one from the second and two from the third. The
        // lost request is not logged, because the server never read it.
        QCOMPARE(idle.requestsTo("/web/login").size(), size_t(4));
    }

    void stopEndsPendingWork()
    {
        // The star matches any request, and the stall is far longer than the test may take.
        server->addFault("*", Fault::stallAfterHead(60000));
        // The address is copied into the thread, so the thread never touches the server object
        // while this one stops it.
        std::thread client([base = server->baseUrl()] {
            httplib::Client c(base);
            c.set_read_timeout(60, 0);
            c.Get("/web/login");
        });
        // Waits until the server has taken the request in. Stopping any sooner could find nothing
        // pending, and the test would prove nothing.
        QVERIFY(QTest::qWaitFor([&] { return !server->requestsTo("/web/login").empty(); }, brixtest::kWaitCeilingMs));
        const auto t0 = std::chrono::steady_clock::now();
        server->stop();
        client.join();
        // Measured after the join, so it covers both the server's stop and the client's release.
        // Five seconds is generous, yet far below the 60-second stall and the client's equally
        // long timeout.
        QVERIFY(std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5));
    }

    void https()
    {
        make(16, true);
        QVERIFY(server->baseUrl().rfind("https://127.0.0.1:", 0) == 0);
        QCOMPARE(wire->login()["result"]["uid"].get<int>(), 7);

        // A separate client with verification on. The exact error is compared below, so a server
        // that is merely unreachable does not pass as a refusal.
        httplib::Client strict(server->baseUrl());
        strict.enable_server_certificate_verification(true);
        auto refused = strict.Get("/web/login");
        QVERIFY(!refused);
        QCOMPARE(refused.error(), httplib::Error::SSLServerVerification);

        // Holds the certificate files and deletes them when it goes out of scope. Being declared
        // before the server that uses them, it outlives that server.
        QTemporaryDir dir;
        const standin::TlsFiles files = standin::Server::makeSelfSignedCertificate(dir.path().toStdString());
        standin::Options o;
        o.https = true;
        o.tls = files;
        standin::Server pinned(o);
        pinned.start();
        httplib::Client trusting(pinned.baseUrl());
        // A self-signed certificate is its own issuer, so naming it as the accepted authority is
        // enough for full verification to succeed.
        trusting.set_ca_cert_path(files.certFile.c_str());
        trusting.enable_server_certificate_verification(true);
        auto r = trusting.Get("/web/login");
        QVERIFY(r);
        QCOMPARE(r->status, 200);
    }

    void requestLog()
    {
        // Begins with an empty log, so the positions 0 to 2 below are exactly the three requests
        // that follow.
        server->clearLog();
        wire->post("/web/session/authenticate",
                   R"({"jsonrpc":"2.0","method":"call","params":{"db":"test","login":"ana","password":"secret"},"id":1})");
        wire->call("res.partner", "read", json::array({json::array({1})}),
                   {{"fields", {"name"}}, {"context", {{"lang", "es_EC"}}}});
        httplib::Headers h{{"Cookie", "session_id=" + wire->cookie}, {"X-Requested-With", "XMLHttpRequest"}};
        // The answer does not matter here: the token is not a valid one, but the request is logged
        // either way.
        wire->http.Post("/report/download", h, "data=%5B%22a%22%5D&token=5&csrf_token=x", "application/x-www-form-urlencoded");

        const auto log = server->requests();
        QCOMPARE(log.size(), size_t(3));
        QCOMPARE(q(log[0].method), QString("POST"));
        QCOMPARE(q(log[0].path), QString("/web/session/authenticate"));
        // Header names are found whatever their case.
        QCOMPARE(q(log[0].header("content-type")), QString("application/json"));
        // This was the Wire's first request, so there was no session to send.
        QVERIFY(log[0].cookie.empty());
        std::vector<std::string> keys;
        // The log keeps the keys in the order the client sent them, which lets a client's exact
        // request be checked.
        for (const auto &[k, v] : log[0].parsed->items())
            keys.push_back(k);
        QCOMPARE(q(json(keys)), QString(R"(["jsonrpc","method","params","id"])"));
        QCOMPARE(q(log[0].params()), QString(R"({"db":"test","login":"ana","password":"secret"})"));

        // The log can be searched by model and method as well as by path.
        const auto calls = server->requestsTo("res.partner/read");
        QCOMPARE(calls.size(), size_t(1));
        QCOMPARE(q(calls[0].path), QString("/web/dataset/call_kw/res.partner/read"));
        // The log shows the request as it was sent, with the context still inside kwargs. A custom
        // method, by contrast, gets the two apart.
        QCOMPARE(q(calls[0].params()["kwargs"]), QString(R"({"fields":["name"],"context":{"lang":"es_EC"}})"));
        QCOMPARE(q(calls[0].cookieValue("session_id")), q(wire->cookie));

        QCOMPARE(q(log[2].header("x-requested-with")), QString("XMLHttpRequest"));
        // Form fields are kept as a list of decoded pairs in the order sent: %5B%22a%22%5D is
        // stored as ["a"].
        QCOMPARE(log[2].form.size(), size_t(3));
        QCOMPARE(q(log[2].form[0].first + "=" + log[2].form[0].second), QString(R"(data=["a"])"));
        QCOMPARE(q(log[2].formField("csrf_token")), QString("x"));
        // Holds a value only for a JSON body, so it must be tested before use on other requests.
        QVERIFY(!log[2].parsed);

        server->clearLog();
        QVERIFY(server->requests().empty());
    }
};

// Runs the tests with an event loop but no GUI, so no display is needed. The include after it
// brings in the code that moc generates, which is needed because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TstStandin)
#include "tst_standin.moc"
