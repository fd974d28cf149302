// JSON-RPC core, failure translation, sign-in, database listing and session renewal,
// against the stand-in server over HTTP on loopback.

#include "client_fixture.h"

#include <QTest>
#include <QThread>

#include <atomic>
#include <limits>

using namespace clienttest;

// Lets a QVariant hold Json, which QTest needs for data columns of that type and for QFETCH to
// read them back.
Q_DECLARE_METATYPE(clienttest::Json)

namespace {

// Json here is ordered_json, which keeps insertion order, so comparing this list checks the order
// of the keys as well as their presence.
std::vector<std::string> keysOf(const Json &object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

using Keys = std::vector<std::string>;

// Starts both tasks before waiting for either.
QCoro::Task<std::pair<Json, Json>> both(QCoro::Task<Json> a, QCoro::Task<Json> b)
{
    // A QCoro task runs eagerly up to its first suspension when it is created, so both calls are
    // already under way when they arrive as arguments. The order of the two waits only decides
    // which result is collected first.
    Json first = co_await std::move(a);
    Json second = co_await std::move(b);
    co_return std::make_pair(std::move(first), std::move(second));
}

} // namespace

class TestBrixalonClient : public QObject {
    Q_OBJECT
    std::unique_ptr<standin::Server> server;

private slots:
    // QTest runs this before each test function and again for each data row, so a fault left
    // unused by one row cannot answer the next. The tests' clients are locals and are gone before
    // cleanup() drops the server.
    void init() { server = startServer(); }
    void cleanup() { server.reset(); }

    void normalisesBaseUrl_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("normalised");
        QTest::newRow("blanks and slash") << "  http://h:8069/ \t"
                                          << "http://h:8069";
        QTest::newRow("two slashes lose one") << "http://h//"
                                              << "http://h/";
        QTest::newRow("unchanged") << "https://h"
                                   << "https://h";
    }

    void normalisesBaseUrl()
    {
        QFETCH(QString, given);
        QFETCH(QString, normalised);
        const BrixalonClient client(given, false);
        QCOMPARE(client.baseUrl(), normalised);
    }

    // Ids are drawn from one counter per client that the sign-in shares: 1 for authenticate, then
    // 2 and 3 for the two calls. The counter reads 3 at the end, so it holds the last id given and
    // not the next one.
    void envelopeShapeAndIds()
    {
        auto client = signedInClient(*server);
        QCOMPARE(server->requestsTo("/web/session/authenticate").at(0).parsed->at("id"), Json(1));
        brixtest::await(call(*client));
        brixtest::await(call(*client));
        const auto calls = server->requestsTo("brix.item/search_read");
        QCOMPARE(calls.size(), size_t(2));
        const Json &envelope = *calls[0].parsed;
        QCOMPARE(calls[0].path, std::string("/web/dataset/call_kw/brix.item/search_read"));
        // Key order is part of the expectation, here and for params below.
        QCOMPARE(keysOf(envelope), (Keys{"jsonrpc", "method", "params", "id"}));
        QCOMPARE(envelope["jsonrpc"], Json("2.0"));
        QCOMPARE(envelope["method"], Json("call"));
        QCOMPARE(keysOf(envelope["params"]), (Keys{"model", "method", "args", "kwargs"}));
        QCOMPARE(envelope["id"], Json(2));
        QCOMPARE(calls[1].parsed->at("id"), Json(3));
        QCOMPARE(client->requestCounter(), 3);
    }

    // The two contexts are merged key by key and the named one wins: lang goes from en_US to
    // es_HN, tz stays UTC because only kwargs has it, and uid is added. Replacing the whole
    // context would lose tz.
    void namedContextMergesOverKwargsContext()
    {
        auto client = signedInClient(*server);
        const Json kwargs = {{"fields", {"name"}}, {"context", {{"lang", "en_US"}, {"tz", "UTC"}}}};
        brixtest::await(client->callKw("brix.item", "search_read", Json::array({Json::array()}), kwargs,
                                       Json{{"lang", "es_HN"}, {"uid", 7}}));
        const Json sent = server->requestsTo("brix.item/search_read").at(0).params()["kwargs"];
        // Equality of ordered_json objects depends on key order too, so this also expects the
        // overwritten lang to keep its place and uid to come last.
        QCOMPARE(sent["context"], (Json{{"lang", "es_HN"}, {"tz", "UTC"}, {"uid", 7}}));
        QCOMPARE(keysOf(sent), (Keys{"fields", "context"}));
    }

    // JSON has no form for NaN or infinity, and nlohmann writes them as null. Without a check
    // before sending, the server would receive null in place of a number and could store it.
    void nonFiniteNumbersAreNeverSent_data()
    {
        QTest::addColumn<Json>("args");
        QTest::addColumn<Json>("kwargs");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("nan in args") << Json::array({1, nan, "nota"}) << Json::object();
        // The bad value sits at kwargs.values.amounts[1], after a finite 1.5, so looking at the
        // top level or at the first element alone would miss it.
        QTest::newRow("infinity deep in kwargs")
            << Json::array({Json::array()}) << Json{{"values", Json{{"amounts", Json::array({1.5, -inf})}}}};
    }
    void nonFiniteNumbersAreNeverSent()
    {
        QFETCH(Json, args);
        QFETCH(Json, kwargs);
        auto client = signedInClient(*server);
        // Drops the sign-in from the log, so the count of zero below speaks of the refused call
        // alone.
        server->clearLog();
        QCOMPARE(failureOf(client->callKw("brix.item", "search_read", args, kwargs)),
                 QStringLiteral("Error de red al comunicarse con BRIXALON."));
        QCOMPARE(server->requests().size(), size_t(0));
    }

    // The steps depend on each other: the id from create() feeds write(), read() and unlink(), the
    // count of 1 needs the record still present, and the last search is empty only because
    // unlink() came before it.
    void wrappersRoundTrip()
    {
        auto client = signedInClient(*server);
        const Json context = {{"lang", "es_HN"}};
        const qint64 id = brixtest::await(client->create("brix.item", context, {{"name", "Tornillo"}, {"qty", 4}}));
        QVERIFY(id > 0);
        QVERIFY(brixtest::await(client->write("brix.item", context, {id}, {{"qty", 9}})));
        const Json rows = brixtest::await(client->read("brix.item", context, {id}, {"qty"}));
        // Only qty was asked for, yet the row carries id as well, and in first place.
        QCOMPARE(rows, (Json::array({{{"id", id}, {"qty", 9}}})));
        // ilike ignores case, so "torn" finds "Tornillo".
        const Json domain = Json::array({Json::array({"name", "ilike", "torn"})});
        QCOMPARE(brixtest::await(client->searchCount("brix.item", context, domain)), 1);
        const Json fields = brixtest::await(client->fieldsGet("brix.item", context, std::nullopt, {"type"}));
        QCOMPARE(fields["qty"]["type"], Json("integer"));
        QVERIFY(brixtest::await(client->unlink("brix.item", context, {id})));
        QCOMPARE(brixtest::await(client->searchRead("brix.item", context, domain, {"name"}, 80)), Json::array());

        const auto fieldsGet = server->requestsTo("brix.item/fields_get").at(0).params();
        // An absent field list still takes its position and goes out as null, so that the
        // attribute list stays the second argument: [null, ["type"]].
        QCOMPARE(fieldsGet["args"], (Json::array({nullptr, {"type"}})));
        QCOMPARE(fieldsGet["kwargs"], (Json{{"context", context}}));
        const auto write = server->requestsTo("brix.item/write").at(0).params();
        // The nested braces build [[id], {"qty": 9}]: a pair that starts with a string makes an
        // object, while a lone value in braces makes an array.
        QCOMPARE(write["args"], (Json::array({{id}, {{"qty", 9}}})));
    }

    // offset is sent even when it is 0, whereas order is left out unless given. When present,
    // order stands between limit and context, and the comparison of the second call checks that
    // position too.
    void searchReadKwargs()
    {
        auto client = signedInClient(*server);
        const Json ctx = {{"uid", 7}};
        brixtest::await(client->searchRead("brix.item", ctx, Json::array(), {"name"}, 80));
        brixtest::await(client->searchRead("brix.item", ctx, Json::array(), {"name"}, 5, 10, "name desc"));
        const auto calls = server->requestsTo("brix.item/search_read");
        QCOMPARE(keysOf(calls[0].params()["kwargs"]), (Keys{"fields", "offset", "limit", "context"}));
        QCOMPARE(calls[0].params()["kwargs"]["offset"], Json(0));
        QCOMPARE(calls[1].params()["kwargs"],
                 (Json{{"fields", {"name"}}, {"offset", 10}, {"limit", 5}, {"order", "name desc"}, {"context", ctx}}));
        // The domain is itself one positional argument, so an empty domain arrives as [[]] and not
        // as [].
        QCOMPARE(calls[1].params()["args"], (Json::array({Json::array()})));
    }

    // A download page: each element prepared on a worker thread, the rows handed back, the
    // session renewed once as every call's.
    void searchReadRowsPreparesOffTheCallingThread()
    {
        auto client = signedInClient(*server);
        server->createRecord("brix.item", {{"name", "Tuerca"}});
        server->createRecord("brix.item", {{"name", "Perno"}});
        // The session ends after the sign-in but before the page is asked for, so the first
        // search_read is refused and the page has to come from the resent one.
        server->expireAllSessions();
        // Atomic because the preparer runs on other threads. It counts the rows prepared on the
        // calling thread, and a count of 0 is what proves the work was moved off it.
        std::atomic<int> onCaller{0};
        QThread *const caller = QThread::currentThread();
        // The preparer changes the row in place, so the rows handed back must hold the new text.
        // Its reference to onCaller stays valid because the test waits for the whole task before
        // leaving the scope.
        const BrixalonClient::RowPreparer prepare = [&onCaller, caller](Json &row) {
            if (QThread::currentThread() == caller)
                ++onCaller;
            row["name"] = row["name"].get<std::string>() + " (listo)";
        };
        const OfflineRows rows = brixtest::await(
            client->searchReadRows("brix.item", Json::object(), Json::array(), {"name"}, 5, 0, "name asc", prepare));
        QCOMPARE(rows.size(), 2);
        // Perno was created second but comes first through "name asc", so this also checks that
        // preparing the rows keeps the server's order.
        QCOMPARE(rows.object(0)["name"], Json("Perno (listo)"));
        QCOMPARE(rows.object(1)["name"], Json("Tuerca (listo)"));
        QCOMPARE(onCaller.load(), 0);
        const auto calls = server->requestsTo("brix.item/search_read");
        QCOMPARE(calls.size(), std::size_t(2));
        // The resent request is byte for byte the first one, its id included. The renewal takes an
        // id of its own.
        QCOMPARE(calls[0].body, calls[1].body);
        // An empty context is still sent as {} and not left out.
        QCOMPARE(calls[1].params()["kwargs"],
                 (Json{{"fields", {"name"}}, {"offset", 0}, {"limit", 5}, {"order", "name asc"}, {"context", Json::object()}}));
        // One is the original sign-in and the other the renewal.
        QCOMPARE(server->requestsTo("/web/session/authenticate").size(), std::size_t(2));
    }

    // The rows fail at different stages: the shape of the result, the preparer, the parser and the
    // session. In [{},1] the first element passes the preparer and the second is refused, so one
    // bad row fails the whole page.
    void searchReadRowsFailures_data()
    {
        QTest::addColumn<QString>("answer"); // empty: the session expires twice
        QTest::addColumn<QString>("failure");
        QTest::newRow("not a list") << "null"
                                    << "Respuesta inesperada de search_read en brix.item.";
        QTest::newRow("refused by the preparer") << "[{},1]"
                                                 << "Fila ilegible.";
        QTest::newRow("nested too deep") << QString(100000, '[') + QString(100000, ']')
                                         << "Respuesta no válida desde BRIXALON (no JSON).";
        QTest::newRow("expired after renewal") << ""
                                               << "La sesión venció. Vuelva a ingresar.";
    }

    void searchReadRowsFailures()
    {
        QFETCH(QString, answer);
        QFETCH(QString, failure);
        auto client = signedInClient(*server);
        // Two expiries are needed because the client answers the first by renewing the session and
        // resending. Only the second one reaches the caller as a failure.
        if (answer.isEmpty())
            server->addFault("brix.item/search_read", standin::Fault::expireSession().times(2));
        else
            server->addFault("brix.item/search_read",
                             jsonAnswer(R"({"jsonrpc":"2.0","id":1,"result":)" + answer.toStdString() + "}"));
        // Thrown while a row is being prepared away from the calling thread, this exception has to
        // reach the awaiting caller with its message unchanged.
        const BrixalonClient::RowPreparer prepare = [](Json &row) {
            if (!row.is_object())
                throw BrixalonException(QStringLiteral("Fila ilegible."));
        };
        QCOMPARE(failureOf(client->searchReadRows("brix.item", Json::object(), Json::array(), {"name"}, 5, 0, "id asc", prepare)),
                 failure);
    }

    // Each wrapper checks the type of its result before handing it on, and the failure names the
    // method and the model. An empty failure means that the value must be accepted.
    void wrapperResults_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("failure"); // empty: accepted

        // The parser reads 12.0 as a real, so a plain test for an integer type would refuse it. A
        // real without a fraction counts as 12, while 12.5 further down does not.
        QTest::newRow("count real cut") << "search_count"
                                        << "12.0"
                                        << "";
        QTest::newRow("count text") << "search_count"
                                    << "\"12\""
                                    << "Respuesta inesperada de search_count en brix.item.";
        QTest::newRow("read object") << "read"
                                     << "{}"
                                     << "Respuesta inesperada de read en brix.item.";
        QTest::newRow("search_read null") << "search_read"
                                          << "null"
                                          << "Respuesta inesperada de search_read en brix.item.";
        QTest::newRow("fields_get list") << "fields_get"
                                         << "[]"
                                         << "Respuesta inesperada de fields_get en brix.item.";
        QTest::newRow("create real") << "create"
                                     << "5.5"
                                     << "Respuesta inesperada de create en brix.item.";
        const QString badCount = "Respuesta inesperada de search_count en brix.item.";
        const QString badCreate = "Respuesta inesperada de create en brix.item.";
        // Values that are no count: 1e308 and 18446744073709551615 lie beyond a signed 64-bit
        // integer, whose largest value is 9223372036854775807, and a careless cast could turn them
        // into a believable number.
        for (const char *value : {"1e308", "18446744073709551615", "-1", "12.5", "null"})
            QTest::newRow(qPrintable(QStringLiteral("count %1").arg(value))) << "search_count" << value << badCount;
        // A new record's id must be above zero, so 0 is refused here along with negatives, text
        // and numbers out of range.
        for (const char *value : {"1e308", "18446744073709551615", "-5", "0", "\"abc\"", "null"})
            QTest::newRow(qPrintable(QStringLiteral("create %1").arg(value))) << "create" << value << badCreate;
        // write and unlink must answer with a real boolean. A 1 is not taken as true, nor null as
        // false.
        QTest::newRow("write number") << "write"
                                      << "1"
                                      << "Respuesta inesperada de write en brix.item.";
        QTest::newRow("unlink null") << "unlink"
                                     << "null"
                                     << "Respuesta inesperada de unlink en brix.item.";
    }

    void wrapperResults()
    {
        QFETCH(QString, method);
        QFETCH(QString, answer);
        QFETCH(QString, failure);
        // The fault is set before the sign-in but aimed at one model method, so the sign-in passes
        // untouched. The answer carries id 1 although the call goes out with id 2, so the accepted
        // row also needs the client to put up with a differing id.
        server->addFault("brix.item/" + method.toStdString(),
                         jsonAnswer(R"({"jsonrpc":"2.0","id":1,"result":)" + answer.toStdString() + "}"));
        auto client = signedInClient(*server);
        const Json ctx = Json::object();
        QString got;
        if (method == "search_count") {
            try {
                // On success got stays empty, which matches the empty failure of the accepted row.
                // If a value that should be refused came through as 12, the comparison after the
                // branches would still fail, because got would not hold the expected message.
                QCOMPARE(brixtest::await(client->searchCount("brix.item", ctx, Json::array())), 12);
            } catch (const BrixalonException &e) {
                got = e.message;
            }
        } else if (method == "read") {
            got = failureOf(client->read("brix.item", ctx, {1}, {"name"}));
        } else if (method == "search_read") {
            got = failureOf(client->searchRead("brix.item", ctx, Json::array(), {"name"}, 1));
        } else if (method == "fields_get") {
            got = failureOf(client->fieldsGet("brix.item", ctx, QStringList{"name"}, {}));
        } else if (method == "create") {
            got = failureOf(client->create("brix.item", ctx, {{"name", "x"}}));
        } else if (method == "write") {
            got = failureOf(client->write("brix.item", ctx, {1}, {{"name", "x"}}));
        } else {
            got = failureOf(client->unlink("brix.item", ctx, {1}));
        }
        QCOMPARE(got, failure);
    }

    // Nesting far past the bound is refused before any document is built: no stack runs out.
    void deepNestingIsAnUnreadableAnswer_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("sign-in") << "/web/session/authenticate";
        QTest::newRow("search_read") << "brix.item/search_read";
    }

    void deepNestingIsAnUnreadableAnswer()
    {
        QFETCH(QString, target);
        // A parser or a destructor that recurses once per level could exhaust the stack at this
        // depth, so the limit has to act while the text is being read.
        constexpr int levels = 100000;
        const std::string deep = std::string(levels, '[') + std::string(levels, ']');
        auto client = signedInClient(*server);
        server->addFault(target.toStdString(), jsonAnswer(R"({"jsonrpc":"2.0","id":1,"result":)" + deep + "}"));
        const QString expected = "Respuesta no válida desde BRIXALON (no JSON).";
        // A target that starts with a slash is a path and here means the sign-in. The others are
        // written as model/method and go through the wrapper.
        if (target.startsWith('/'))
            QCOMPARE(failureOf(client->authenticate(kDb, kLogin, kPassword)), expected);
        else
            QCOMPARE(failureOf(client->searchRead("brix.item", Json::object(), Json::array(), {"name"}, 1)), expected);
        // A nesting the bound allows still reads.
        const std::string fine = std::string(100, '[') + std::string(100, ']');
        // The 100 levels sit inside the result list and the envelope, which makes 102 in all. The
        // result is a list of one element, hence the size of 1, so only the outer list is counted.
        server->addFault("brix.item/search_read", jsonAnswer(R"({"jsonrpc":"2.0","id":1,"result":[)" + fine + "]}"));
        QCOMPARE(brixtest::await(client->searchRead("brix.item", Json::object(), Json::array(), {"name"}, 1)).size(),
                 std::size_t(1));
    }

    void answerOverTheSizeLimitFails()
    {
        auto client = signedInClient(*server);
        // The limit is 65536 bytes and the answer's text alone is 204800, so it is passed well
        // before the body ends.
        client->setMaxAnswerBytes(64 * 1024);
        const std::string big(200 * 1024, 'x');
        server->addFault("brix.item/search_read", jsonAnswer("{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":[\"" + big + "\"]}"));
        QCOMPARE(failureOf(client->searchRead("brix.item", Json::object(), Json::array(), {"name"}, 1)),
                 "Respuesta demasiado grande desde BRIXALON.");
        // Below the limit the same client reads on.
        QCOMPARE(brixtest::await(client->searchRead("brix.item", Json::object(), Json::array(), {"name"}, 1)), Json::array());
    }

    // callKw() hands a null result to its caller as a null Json value. The typed wrappers are
    // stricter: wrapperResults() expects searchCount(), create(), searchRead() and unlink() to
    // fail on null.
    void answerWithoutResultIsNull()
    {
        auto client = signedInClient(*server);
        server->registerMethod("brix.item", "action_nothing", [](const standin::CallRequest &) { return nullptr; });
        const Json result = brixtest::await(
            client->callKw("brix.item", "action_nothing", Json::array({Json::array()}), Json::object()));
        QVERIFY(result.is_null());
    }

    // Error objects and bodies of answers, and the message each one gives.
    void failureTranslation_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("message");

        const QString json = "application/json";
        const QString html = "text/html; charset=utf-8";
        // Wraps an error object in a complete envelope, so the rows differ only in the part being
        // translated.
        const auto error = [](const QString &errorObject) { return R"({"jsonrpc":"2.0","id":1,"error":)" + errorObject + "}"; };
        // The server's detail is kept in the message with its own quotes, because it names what is
        // missing.
        QTest::newRow("key error")
            << 200 << json
            << error(R"({"code":200,"message":"Odoo Server Error","data":{"name":"builtins.KeyError","message":"'x.y'"}})")
            << "Esta función no está disponible en este servidor ('x.y').";
        // The class name is compared with its case. Once it does not match, the row falls through
        // to the general rule and shows the bare detail.
        QTest::newRow("key error is case-sensitive")
            << 200 << json
            << error(R"({"code":200,"message":"Odoo Server Error","data":{"name":"builtins.keyerror","message":"'x.y'"}})")
            << "'x.y'";
        QTest::newRow("attribute error")
            << 200 << json
            << error(R"({"code":200,"data":{"name":"builtins.AttributeError","message":"The method 'x' does not exist"}})")
            << "Esta función no está disponible en la versión del servidor.";
        // Here the text decides: the class is ValueError, which has no rule of its own, but the
        // detail contains "has no attribute".
        QTest::newRow("has no attribute")
            << 200 << json
            << error(R"({"code":200,"data":{"name":"builtins.ValueError","message":"'m' object has no attribute 'x'"}})")
            << "Esta función no está disponible en la versión del servidor.";
        QTest::newRow("access error")
            << 200 << json << error(R"({"code":200,"data":{"name":"odoo.exceptions.AccessError","message":"no"}})")
            << "Su usuario no tiene permiso para esta operación. Pida al administrador el acceso correspondiente.";
        QTest::newRow("missing error") << 200 << json
                                       << error(R"({"code":200,"data":{"name":"odoo.exceptions.MissingError","message":"gone"}})")
                                       << "El registro ya no existe: pudo haber sido eliminado. Actualice la lista.";
        // Database errors hide the server's detail: neither "dup" nor the class name reaches the
        // user. The next row shows that the detail may even be absent.
        QTest::newRow("psycopg2") << 200 << json
                                  << error(R"({"code":200,"data":{"name":"psycopg2.errors.UniqueViolation","message":"dup"}})")
                                  << "El servidor no pudo guardar el cambio. Intente de nuevo.";
        QTest::newRow("integrity") << 200 << json << error(R"({"code":200,"data":{"name":"sqlite3.IntegrityError"}})")
                                   << "El servidor no pudo guardar el cambio. Intente de nuevo.";
        QTest::newRow("session expired name")
            << 200 << json
            << error(
                   R"({"code":100,"message":"Odoo Session Expired","data":{"name":"odoo.http.SessionExpiredException","message":"Session expired"}})")
            << "La sesión venció. Vuelva a ingresar.";
        // From here the rows walk down the fallbacks for the text: the trimmed detail, then the
        // trimmed message of the error object, then the exception name, and at last a fixed text
        // when the object is empty.
        QTest::newRow("detail trimmed")
            << 200 << json
            << error(R"({"code":200,"data":{"name":"odoo.exceptions.UserError","message":"  Falta el cliente \n"}})")
            << "Falta el cliente";
        QTest::newRow("error message as detail")
            << 200 << json << error(R"({"code":200,"message":" Odoo Server Error ","data":{"name":"odoo.exceptions.UserError"}})")
            << "Odoo Server Error";
        QTest::newRow("name only") << 200 << json << error(R"({"code":200,"data":{"name":"odoo.exceptions.UserError"}})")
                                   << "odoo.exceptions.UserError";
        QTest::newRow("empty error object") << 200 << json << error("{}") << "Error de BRIXALON.";
        // An error that is not an object has nothing to look up, so it gets a text of its own,
        // different from that of an empty object.
        QTest::newRow("error is text") << 200 << json << error(R"("boom")") << "Error desconocido en respuesta de BRIXALON.";
        QTest::newRow("html page") << 200 << html << "<html><body>Proxy</body></html>"
                                   << "Respuesta no válida desde BRIXALON (no JSON).";
        // This is valid JSON, but an envelope must be an object, so a list counts as unreadable.
        QTest::newRow("json list") << 200 << json << "[1,2]"
                                   << "Respuesta no válida desde BRIXALON (no JSON).";
        // The content type is checked as well as the body: a correct envelope labelled as HTML is
        // still refused.
        QTest::newRow("json with html type") << 200 << html << R"({"jsonrpc":"2.0","id":1,"result":1})"
                                             << "Respuesta no válida desde BRIXALON (no JSON).";
        QTest::newRow("empty body") << 200 << json << ""
                                    << "Respuesta no válida desde BRIXALON (no JSON).";
        // An error object inside a failing HTTP answer goes before the status, so the user reads
        // the server's reason and not just "HTTP 500". The 404 row with an error object follows
        // the same rule.
        QTest::newRow("500 with rpc error")
            << 500 << json << error(R"({"code":200,"data":{"name":"odoo.exceptions.UserError","message":"Stock insuficiente"}})")
            << "Stock insuficiente";
        QTest::newRow("500 html") << 500 << html << "<h1>Internal Server Error</h1>"
                                  << "El servidor respondió con error HTTP 500.";
        // The body is labelled JSON but cannot be parsed. With a failing status the message then
        // names the status and not the unreadable body.
        QTest::newRow("500 broken json") << 500 << json << "{\"error\":"
                                         << "El servidor respondió con error HTTP 500.";
        QTest::newRow("502") << 502 << html << "<h1>Bad Gateway</h1>"
                             << "El servidor BRIXALON no está disponible en este momento (HTTP 502). Intenta de nuevo.";
        QTest::newRow("503") << 503 << html << "<h1>Unavailable</h1>"
                             << "El servidor BRIXALON no está disponible en este momento (HTTP 503). Intenta de nuevo.";
        // A result inside a 504 is not used: without an error object the status decides, even
        // though the body parses well.
        QTest::newRow("504 json without error")
            << 504 << json << R"({"result":1})"
            << "El servidor BRIXALON no está disponible en este momento (HTTP 504). Intenta de nuevo.";
        QTest::newRow("404 html") << 404 << html << "<h1>Not Found</h1>"
                                  << "El servidor respondió 404: revisa el dominio o la base de datos.";
        QTest::newRow("404 rpc error")
            << 404 << json
            << error(
                   R"({"code":404,"message":"404: Not Found","data":{"name":"werkzeug.exceptions.NotFound","message":"404 Not Found: gone"}})")
            << "404 Not Found: gone";
        QTest::newRow("418") << 418 << "text/plain"
                             << "teapot"
                             << "El servidor respondió con error HTTP 418.";
    }

    void failureTranslation()
    {
        QFETCH(int, status);
        QFETCH(QString, contentType);
        QFETCH(QString, body);
        QFETCH(QString, message);
        // The fault answers ahead of the session check; otherwise this client, which never signed
        // in, would get the expired-session text on every row.
        server->addFault("brix.item/search_read",
                         standin::Fault::httpStatus(status, body.toStdString(), contentType.toStdString()));
        BrixalonClient client(baseUrlOf(*server), false); // no credentials: nothing is renewed
        QCOMPARE(failureOf(call(client)), message);
    }

    // The exception carries the raw error object next to the translated text, so callers can still
    // look at the code and the exception name. isSessionExpired() depends on that data.
    void serverErrorKeepsErrorObject()
    {
        server->registerMethod("brix.item", "action_confirm", [](const standin::CallRequest &) -> Json {
            throw standin::RpcError("odoo.exceptions.UserError", "No se puede confirmar");
        });
        auto client = signedInClient(*server);
        try {
            brixtest::await(call(*client, "action_confirm"));
            QFAIL("no failure");
        } catch (const BrixalonException &e) {
            QCOMPARE(e.message, QString("No se puede confirmar"));
            QVERIFY(e.data);
            QCOMPARE((*e.data)["code"], Json(200));
            QCOMPARE((*e.data)["data"]["name"], Json("odoo.exceptions.UserError"));
            // Code 200 with a UserError is an ordinary refusal. Treating it as an expiry would
            // renew the session and run the action a second time.
            QVERIFY(!BrixalonClient::isSessionExpired(e));
        }
    }

    // Any one sign is enough: code 100, the exception name, or a known phrase in the message. The
    // phrases match without regard to case or accents, as "SESION EXPIRADA" shows.
    void isSessionExpired_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("data"); // empty: none
        QTest::addColumn<bool>("expired");
        QTest::newRow("code 100") << "x"
                                  << R"({"code":100})" << true;
        QTest::newRow("data name") << "x"
                                   << R"({"code":200,"data":{"name":"odoo.http.SessionExpiredException"}})" << true;
        QTest::newRow("message en") << "Odoo Session Expired"
                                    << "" << true;
        QTest::newRow("message es") << "Sesión expirada, ingrese"
                                    << "" << true;
        QTest::newRow("message unaccented") << "SESION EXPIRADA"
                                            << "" << true;
        // The client's own text for an expired session is not among the phrases, so with code 200
        // this is no expiry. An exception that already has the translated text must be recognised
        // by its data.
        QTest::newRow("other") << "La sesión venció. Vuelva a ingresar."
                               << R"({"code":200})" << false;
    }

    void isSessionExpired()
    {
        QFETCH(QString, message);
        QFETCH(QString, data);
        QFETCH(bool, expired);
        // With no data the optional stays empty. The condition also keeps an empty text away from
        // Json::parse(), which would throw on it.
        const BrixalonException e(message, data.isEmpty() ? std::nullopt : std::optional<Json>(Json::parse(data.toStdString())));
        QCOMPARE(BrixalonClient::isSessionExpired(e), expired);
    }

    // ---- sign-in --------------------------------------------------------------------------

    void authenticateSucceeds()
    {
        BrixalonClient client(baseUrlOf(*server), false);
        // Credentials appear only after a successful sign-in, and later they are what allows a
        // session to be renewed.
        QVERIFY(!client.hasCredentials());
        const BrixalonSession session = brixtest::await(client.authenticate(kDb, kLogin, kPassword));
        QCOMPARE(session.uid, 7);
        QVERIFY(session.userContext.is_object());
        QCOMPARE(session.userContext["uid"], Json(7));
        QVERIFY(client.hasCredentials());
        QCOMPARE(client.db(), std::optional<QString>(kDb));
        QCOMPARE(client.login(), std::optional<QString>(kLogin));
        const auto sent = server->requestsTo("/web/session/authenticate").at(0).params();
        // The parameters are exactly these three, in this order; a further key would fail the
        // comparison.
        QCOMPARE(sent, (Json{{"db", kDb}, {"login", kLogin}, {"password", kPassword}}));
        // The session cookie is in the jar and carried by the next call.
        brixtest::await(call(client));
        QVERIFY(!server->requestsTo("brix.item/search_read").at(0).cookieValue("session_id").empty());
    }

    // The stand-in refuses wrong credentials as Odoo 14-17 do: an AccessDenied error object.
    void authenticateRefused_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("errorName");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password") << "mala" << QString() << "Usuario o contraseña incorrectos.";
        QTest::newRow("empty password") << "" << QString() << "Usuario o contraseña incorrectos.";
        QTest::newRow("other server error shows its detail") << kPassword << "odoo.exceptions.UserError"
                                                             << "Base bloqueada por mantenimiento";
        // The exception name decides and not the wording: the same text under ValidationError is
        // passed on as it came.
        QTest::newRow("detail alone is not a refusal") << kPassword << "odoo.exceptions.ValidationError"
                                                       << "Access Denied";
    }

    void authenticateRefused()
    {
        QFETCH(QString, password);
        QFETCH(QString, errorName);
        QFETCH(QString, message);
        if (!errorName.isEmpty())
            server->addFault("/web/session/authenticate",
                             standin::Fault::rpcError(errorName.toStdString(), message.toStdString()));
        BrixalonClient client(baseUrlOf(*server), false);
        QCOMPARE(failureOf(client.authenticate(kDb, kLogin, password)), message);
        // The database is kept as soon as a sign-in is tried, even if it is refused. The login and
        // the credentials are set only by a success, so a refused first attempt leaves nothing to
        // renew with.
        QCOMPARE(client.db(), std::optional<QString>(kDb));
        QVERIFY(!client.login());
        QVERIFY(!client.hasCredentials());
    }

    // Only the sign-in reads AccessDenied as wrong credentials.
    void accessDeniedOfOtherCallsKeepsServerText()
    {
        auto client = signedInClient(*server);
        server->addFault("brix.item/search_read", standin::Fault::rpcError("odoo.exceptions.AccessDenied", "Access Denied"));
        QCOMPARE(failureOf(call(*client)), QString("Access Denied"));
    }

    // A uid that is false, null or missing means wrong credentials, and this is settled before
    // user_context is looked at, since two of those rows have none. Any other unusable answer
    // counts as malformed.
    void authenticateAnswerShapes_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("message");
        QTest::newRow("uid false") << R"({"uid":false,"user_context":{}})"
                                   << "Usuario o contraseña incorrectos.";
        QTest::newRow("uid null") << R"({"uid":null})"
                                  << "Usuario o contraseña incorrectos.";
        QTest::newRow("uid missing") << R"({"db":"ventas"})"
                                     << "Usuario o contraseña incorrectos.";
        QTest::newRow("no user_context") << R"({"uid":7})"
                                         << "Respuesta inesperada de BRIXALON al autenticar.";
        QTest::newRow("uid real") << R"({"uid":7.5,"user_context":{}})"
                                  << "Respuesta inesperada de BRIXALON al autenticar.";
        // One below 2^64, this fits an unsigned 64-bit integer but no signed one. Cast without a
        // check it would become -1.
        QTest::newRow("uid 2^64-1") << R"({"uid":18446744073709551615,"user_context":{}})"
                                    << "Respuesta inesperada de BRIXALON al autenticar.";
        QTest::newRow("uid 1e308") << R"({"uid":1e308,"user_context":{}})"
                                   << "Respuesta inesperada de BRIXALON al autenticar.";
        QTest::newRow("uid negative") << R"({"uid":-5,"user_context":{}})"
                                      << "Respuesta inesperada de BRIXALON al autenticar.";
        QTest::newRow("list") << R"([7])"
                              << "Respuesta inesperada de BRIXALON al autenticar.";
    }

    void authenticateAnswerShapes()
    {
        QFETCH(QString, result);
        QFETCH(QString, message);
        // Signing in first gives the client a state to lose, so the checks at the end can tell
        // what a failed second sign-in changes.
        auto client = signedInClient(*server);
        server->addFault("/web/session/authenticate",
                         jsonAnswer(R"({"jsonrpc":"2.0","id":2,"result":)" + result.toStdString() + "}"));
        QCOMPARE(failureOf(client->authenticate("otra", "luis", "clave")), message);
        // The failed attempt moves the database to "otra" while login and credentials stay those
        // of the earlier success. After such a failure db() and login() therefore come from
        // different attempts.
        QCOMPARE(client->db(), std::optional<QString>("otra"));
        QCOMPARE(client->login(), std::optional<QString>(kLogin)); // kept from the earlier sign-in
        QVERIFY(client->hasCredentials());
    }

    // ---- database listing -----------------------------------------------------------------

    void listDatabases()
    {
        server->addDatabase("pruebas");
        BrixalonClient client(baseUrlOf(*server), false);
        QCOMPARE(brixtest::await(client.listDatabases()), (QStringList{kDb, "pruebas"}));
        QCOMPARE(server->requestsTo("/web/database/get_list").size(), size_t(0));
        QCOMPARE(client.requestCounter(), 1);
    }

    // Both a bare list and an object with db_list are accepted, and numbers become text, so 3
    // gives "3". An object without db_list fails even if it holds some other list. An empty
    // message marks the accepted rows.
    void listDatabasesAnswers_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("message");
        QTest::newRow("db_list") << R"({"db_list":["a","b",3]})" << QStringList{"a", "b", "3"} << "";
        QTest::newRow("numbers") << R"([1,"x"])" << QStringList{"1", "x"} << "";
        QTest::newRow("object") << R"({"names":[]})" << QStringList{}
                                << "No se pudo obtener la lista de bases de datos del servidor.";
        QTest::newRow("null") << "null" << QStringList{} << "No se pudo obtener la lista de bases de datos del servidor.";
    }

    void listDatabasesAnswers()
    {
        QFETCH(QString, result);
        QFETCH(QStringList, names);
        QFETCH(QString, message);
        server->addFault("/web/database/list", jsonAnswer(R"({"jsonrpc":"2.0","id":1,"result":)" + result.toStdString() + "}"));
        BrixalonClient client(baseUrlOf(*server), false);
        if (message.isEmpty())
            QCOMPARE(brixtest::await(client.listDatabases()), names);
        else
            QCOMPARE(failureOf(client.listDatabases()), message);
    }

    // A 404 on the first path sends the client on to the second. The envelope is built once and
    // reused, so the fallback does not use up another id.
    void listDatabasesFallsBackToSecondPath()
    {
        server->addFault("/web/database/list", standin::Fault::httpStatus(404, "<h1>Not Found</h1>"));
        server->addFault("/web/database/get_list", jsonAnswer(R"({"jsonrpc":"2.0","id":1,"result":["uno"]})"));
        BrixalonClient client(baseUrlOf(*server), false);
        QCOMPARE(brixtest::await(client.listDatabases()), QStringList{"uno"});
        const auto first = server->requestsTo("/web/database/list");
        const auto second = server->requestsTo("/web/database/get_list");
        QCOMPARE(second.size(), size_t(1));
        QCOMPARE(*first.at(0).parsed, *second.at(0).parsed); // same envelope, same id
    }

    void listDatabasesBothPathsFailGivesFirstFailure()
    {
        server->addFault("/web/database/list", standin::Fault::httpStatus(404, "<h1>Not Found</h1>"));
        // The delay of 3000 ms is longer than each of the limits set below, 2000 and 300 ms, so
        // the second path ends in a timeout. The caller still gets the 404 of the first path.
        server->addFault("/web/database/get_list", standin::Fault::delay(3000));
        BrixalonClient client(baseUrlOf(*server), false);
        client.setTimeouts({std::chrono::milliseconds(2000), std::chrono::milliseconds(300), std::chrono::milliseconds(300)});
        QCOMPARE(failureOf(client.listDatabases()), QString("El servidor respondió 404: revisa el dominio o la base de datos."));
    }

    // A denial is recognised either by the exception name or by the detail, the latter without
    // regard to case. This is wider than at sign-in, where the detail alone does not count as a
    // refusal.
    void listingDenied_data()
    {
        QTest::addColumn<bool>("byServerSwitch");
        QTest::newRow("AccessDenied error") << true;
        QTest::newRow("detail mentions access denied") << false;
    }

    void listingDenied()
    {
        QFETCH(bool, byServerSwitch);
        if (byServerSwitch)
            server->setDatabaseListing(false);
        else
            server->addFault("/web/database/list",
                             standin::Fault::rpcError("odoo.exceptions.UserError", "Database listing: ACCESS DENIED"));
        BrixalonClient client(baseUrlOf(*server), false);
        try {
            brixtest::await(client.listDatabases());
            QFAIL("no failure");
        } catch (const BrixalonException &e) {
            QCOMPARE(e.message, QString("Esta instancia no publica la lista de bases de datos. Usa base de datos "
                                        "manual e ingresa la base asignada."));
            // The text is the client's own advice, so no error object of the server goes with it.
            QVERIFY(!e.data);
        }
        // A denial is final: the second path is tried after a 404 but not after this.
        QCOMPARE(server->requestsTo("/web/database/get_list").size(), size_t(0));
    }

    // ---- session renewal ------------------------------------------------------------------

    void expiredSessionIsRenewedOnceAndResent()
    {
        auto client = signedInClient(*server);
        server->createRecord("brix.item", {{"name", "Tuerca"}});
        server->expireAllSessions();
        // Removes the sign-in from the log, so the positions below start at the refused call.
        server->clearLog();
        const Json rows = brixtest::await(call(*client));
        QCOMPARE(rows.size(), size_t(1));
        const auto logged = server->requests();
        QCOMPARE(logged.size(), size_t(3));
        QCOMPARE(logged[0].rpcMethod, std::string("search_read"));
        QCOMPARE(logged[1].path, std::string("/web/session/authenticate"));
        QCOMPARE(logged[2].rpcMethod, std::string("search_read"));
        // The call goes out with id 2, the renewal takes 3, and the repeat uses 2 again because
        // the stored envelope is sent once more and not built anew.
        QCOMPARE(logged[0].body, logged[2].body); // same envelope, same id
        QCOMPARE(logged[0].parsed->at("id"), Json(2));
        QCOMPARE(logged[1].parsed->at("id"), Json(3));
        QCOMPARE(logged[1].params(), (Json{{"db", kDb}, {"login", kLogin}, {"password", kPassword}}));
    }

    void expiryBeforeSignInIsNotRenewed()
    {
        BrixalonClient client(baseUrlOf(*server), false);
        QCOMPARE(failureOf(call(client)), QString("La sesión venció. Vuelva a ingresar."));
        QCOMPARE(server->requestsTo("/web/session/authenticate").size(), size_t(0));
    }

    // The first expiry leads to a renewal and a resend. The second, on the resent call, ends it,
    // which keeps a server that refuses every session from holding the client in a loop. Hence two
    // sign-ins, the original and one renewal, and two searches.
    void secondExpiryAfterRenewalFails()
    {
        auto client = signedInClient(*server);
        server->addFault("brix.item/search_read", standin::Fault::expireSession().times(2));
        QCOMPARE(failureOf(call(*client)), QString("La sesión venció. Vuelva a ingresar."));
        QCOMPARE(server->requestsTo("/web/session/authenticate").size(), size_t(2));
        QCOMPARE(server->requestsTo("brix.item/search_read").size(), size_t(2));
    }

    void renewalFailureIsTheCallsFailure()
    {
        auto client = signedInClient(*server);
        server->expireAllSessions();
        // The renewal gets a sign-in answer without a user, as after a password change. The caller
        // sees that message in place of the expiry, and the single logged search shows that
        // nothing was resent.
        server->addFault("/web/session/authenticate", jsonAnswer(R"({"jsonrpc":"2.0","id":3,"result":{"uid":false}})"));
        QCOMPARE(failureOf(call(*client)), QString("Usuario o contraseña incorrectos."));
        QCOMPARE(server->requestsTo("brix.item/search_read").size(), size_t(1));
    }

    // A call that finds its session expired while a renewal is running must wait for that one and
    // not start its own. Both calls then repeat their own request, which makes one sign-in and two
    // requests for each method.
    void concurrentExpiriesShareOneRenewal()
    {
        auto client = signedInClient(*server);
        server->expireAllSessions();
        // Holds the renewal open for 300 ms, so that the second call's expiry arrives while it is
        // still running. Without the delay the two might simply follow one another.
        server->addFault("/web/session/authenticate", standin::Fault::delay(300));
        server->clearLog();
        const auto [a, b] = brixtest::await(both(call(*client), call(*client, "search_count")));
        QVERIFY(a.is_array());
        // The model has no records, so the count is 0. Being different from the other call's list,
        // it also shows that each caller got the answer to its own request.
        QCOMPARE(b, Json(0));
        QCOMPARE(server->requestsTo("/web/session/authenticate").size(), size_t(1));
        QCOMPARE(server->requestsTo("brix.item/search_read").size(), size_t(2));
        QCOMPARE(server->requestsTo("brix.item/search_count").size(), size_t(2));
        // A later expiry starts a new renewal.
        server->expireAllSessions();
        brixtest::await(call(*client));
        // The log was not cleared in between, so 2 is the shared renewal plus the new one. Waiting
        // on the finished renewal again would leave the count at 1.
        QCOMPARE(server->requestsTo("/web/session/authenticate").size(), size_t(2));
    }
};

// Runs the tests under a QCoreApplication: network and timers need an event loop but no display.
// The moc output is included below because the Q_OBJECT class is defined in this .cpp and not in a
// header.
QTEST_GUILESS_MAIN(TestBrixalonClient)
#include "tst_brixalon_client.moc"
