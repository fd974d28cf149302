// Sign-in with database discovery, automatic sign-in and its throttle, sign-out.
#include "services/client/brixalon_client.h"
#include "session_test_access.h"
#include "services/client/brixalon_exception.h"
#include "state/local_prefs.h"
#include "state/sales_session_provider.h"

#include "await_task.h"
#include "session_fixture.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using Json = nlohmann::ordered_json;
using brixtest::SessionHarness;
using brixtest::SessionServer;
using brixtest::SessionServerOptions;

namespace {
// Returns the message of a BrixalonException, or an empty string when the task succeeds, which is
// why callers test isEmpty(). Exceptions of other types pass through and fail the test. The task
// is taken by value, so one already held in a variable has to be moved in.
QString failureOf(QCoro::Task<void> task)
{
    try {
        brixtest::await(std::move(task));
    } catch (const BrixalonException &e) {
        return e.message;
    }
    return QString();
}

// Reads the raw file instead of asking the provider, so the checks see what really reached the
// disk. A missing file gives an empty array.
QByteArray prefsText(const SessionHarness &h)
{
    QFile f(h.home.path() + "/BRIXALON/Ventas/brixalon_ventas_state/prefs.json");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The connection is stored as JSON text inside a JSON string, hence the two parses. A login must
// have saved it before: with no file the first parse throws.
Json savedConnection(const SessionHarness &h)
{
    const Json prefs = Json::parse(prefsText(h).toStdString());
    return Json::parse(prefs["brixalon_sales_conn"].get<std::string>());
}
} // namespace

// Runs SalesSessionProvider against a SessionServer that counts requests and can be told to fail,
// delay or drop them. A login finds the database unless it was given, authenticates, then reads
// currency, companies and field lists; the tests break or interrupt this chain at chosen points
// and check that it ends either fully signed in or fully signed out. SessionHarness supplies the
// provider, its home folder, secret store and a clock moved by hand. A second provider built on
// the same harness plays an earlier or later run of the program, since both share the saved files
// and secrets.
class TstSessionSignin : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void discoveredDatabaseSignsInWhole()
    {
        SessionServer srv;
        SessionHarness h;
        QSignalSpy spy(h.provider.get(), &SalesSessionProvider::changed);
        brixtest::await(h.provider->login(srv.config()));

        // One notification for the whole sign-in, so listeners don't see a state where only some
        // of the steps are done.
        QCOMPARE(spy.count(), 1);
        QVERIFY(h.provider->session());
        QCOMPARE(h.provider->session()->uid, qint64(srv.uid));
        QVERIFY(h.provider->rpcClient());
        QVERIFY(h.provider->isOnline());
        QVERIFY(h.provider->connectivityTimer());
        QVERIFY(SalesSessionProviderTestAccess::requireOnline(*h.provider));
        // The discovered database goes back into the saved connection, the password into the store.
        QCOMPARE(h.provider->connectionConfig()->db, QString("ventas"));
        QVERIFY(savedConnection(h)["db"] == Json("ventas"));
        // The field stays in the saved connection but is emptied; the next check makes sure the
        // password isn't under some other key either.
        QVERIFY(savedConnection(h)["password"] == Json(""));
        QVERIFY(!prefsText(h).contains("clave"));
        QCOMPARE(h.secrets->entries[SalesSessionProvider::passwordSecretKey()], QString("clave"));
        QCOMPARE(srv.count("/web/database/list"), size_t(1));
    }

    void failedDiscovery_data()
    {
        QTest::addColumn<QStringList>("databases");
        QTest::addColumn<bool>("listing");
        QTest::addColumn<QString>("message");
        QTest::newRow("two databases") << QStringList{"a", "b"} << true
                                       << "El servidor tiene 2 bases de datos. Activa \"Especificar base de datos\" e ingrésala.";
        QTest::newRow("no database") << QStringList{} << true
                                     << "El servidor tiene 0 bases de datos. Activa \"Especificar base de datos\" e ingrésala.";
        // The server has exactly one database, which would be enough, but refuses to list it. The
        // message must therefore speak of the listing and not of a count.
        QTest::newRow("listing refused")
            << QStringList{"ventas"} << false
            << "Esta instancia no publica la lista de bases de datos. Usa base de datos manual e ingresa la base asignada."
               " Activa base de datos manual e ingresa la base asignada.";
    }
    void failedDiscovery()
    {
        QFETCH(QStringList, databases);
        QFETCH(bool, listing);
        QFETCH(QString, message);
        SessionServerOptions options;
        // The options may come with databases of their own, so the list is emptied before the
        // row's names go in.
        options.databases.clear();
        for (const QString &db : databases)
            options.databases.push_back(db.toStdString());
        options.databaseListing = listing;
        SessionServer srv(options);
        SessionHarness h;
        QSignalSpy spy(h.provider.get(), &SalesSessionProvider::changed);
        QCOMPARE(failureOf(h.provider->login(srv.config())), message);
        QCOMPARE(spy.count(), 0);
        QVERIFY(!h.provider->session());
        QVERIFY(!h.provider->rpcClient());
        // Without exactly one database name the login stops before any password is sent.
        QCOMPARE(srv.count("/web/session/authenticate"), size_t(0));
        // The typed settings are kept all the same.
        QVERIFY(savedConnection(h)["login"] == Json("ana"));
    }

    void manualDatabase()
    {
        SessionServerOptions options;
        options.databases = {"uno", "dos"};
        SessionServer srv(options);
        SessionHarness h;
        brixtest::await(h.provider->login(srv.config(true, "dos")));
        QVERIFY(h.provider->session());
        // A database given by hand makes discovery needless. With two databases on the server,
        // discovery would have failed.
        QCOMPARE(srv.count("/web/database/list"), size_t(0));
        QCOMPARE(QString::fromStdString(srv.server.requestsTo("/web/session/authenticate").at(0).params()["db"].get<std::string>()),
                 QString("dos"));

        SessionHarness blank;
        QCOMPARE(failureOf(blank.provider->login(srv.config(true, "  "))), QString("Base de datos requerida."));
        // Still the one request of the first login: a blank name is refused before the server is
        // asked to authenticate.
        QCOMPARE(srv.count("/web/session/authenticate"), size_t(1));
        // Saved as typed, blanks included, so saving comes before the name is checked.
        QVERIFY(savedConnection(blank)["db"] == Json("  "));
    }

    void wrongPasswordLeavesTheObjectSignedOut()
    {
        SessionServer srv;
        SessionHarness h;
        QSignalSpy spy(h.provider.get(), &SalesSessionProvider::changed);
        auto config = srv.config();
        config.password = "mala";
        QCOMPARE(failureOf(h.provider->login(config)), QString("Usuario o contraseña incorrectos."));
        QCOMPARE(spy.count(), 0);
        QVERIFY(!h.provider->session());
        QVERIFY(!h.provider->connectivityTimer());
    }

    // A failure after authentication must not leave a half sign-in behind.
    void laterStepFailureLeavesTheObjectSignedOut_data()
    {
        // Each row names a model and method called after authentication has succeeded, when the
        // server already holds a session but the provider must not show one.
        QTest::addColumn<QString>("target");
        QTest::newRow("currency") << "res.currency/read";
        QTest::newRow("companies") << "res.users/read";
        QTest::newRow("partner fields") << "res.partner/fields_get";
        QTest::newRow("product fields") << "product.product/fields_get";
    }
    void laterStepFailureLeavesTheObjectSignedOut()
    {
        QFETCH(QString, target);
        SessionServer srv;
        // The fault is spent on the first matching request, which lets the second login below
        // succeed on the same server.
        srv.server.addFault(target.toStdString(), standin::Fault::rpcError("odoo.exceptions.UserError", "Fallo del servidor"));
        SessionHarness h;
        QSignalSpy spy(h.provider.get(), &SalesSessionProvider::changed);
        QCOMPARE(failureOf(h.provider->login(srv.config())), QString("Fallo del servidor"));
        QVERIFY(!h.provider->session());
        QVERIFY(!h.provider->rpcClient());
        QVERIFY(!h.provider->isOnline());
        QCOMPARE(spy.count(), 0);
        // client() throws when signed out, whereas rpcClient() gives back a null value.
        QVERIFY_THROWS_EXCEPTION(BrixalonException, h.provider->client());

        // The next attempt starts clean and succeeds.
        brixtest::await(h.provider->login(srv.config()));
        QVERIFY(h.provider->session());
        // The count covers both attempts, so the failed one sent no notification.
        QCOMPARE(spy.count(), 1);
    }

    void companiesAreClearedAtEachSignIn()
    {
        SessionServer first;
        SessionServerOptions noCompany;
        noCompany.userHasCompany = false;
        // Differs from the first server's "L", so reading this currency by mistake would show at
        // the end.
        noCompany.currencySymbol = "$";
        SessionServer second(noCompany);
        SessionHarness h;
        brixtest::await(h.provider->login(first.config()));
        QCOMPARE(h.provider->companyId(), std::optional<qint64>(1));
        QCOMPARE(h.provider->currencySymbol(), QString("L"));

        brixtest::await(h.provider->logout());
        brixtest::await(h.provider->login(second.config()));
        const auto calls = second.server.requestsTo("res.users/read");
        QVERIFY(!calls.empty());
        // The ids of the first sign-in mean nothing on another server. Had they been kept, this
        // first read would carry them in its context.
        const Json context = calls.front().params()["kwargs"]["context"];
        QVERIFY(!context.contains("company_id"));
        QVERIFY(!context.contains("company_ids"));
        QVERIFY(!h.provider->companyId());
        QVERIFY(h.provider->companyIds().empty());
        // Without a company the currency of the previous sign-in stays.
        QCOMPARE(h.provider->currencySymbol(), QString("L"));
    }

    void logoutDuringSignInDropsTheResult()
    {
        SessionServer srv;
        // Holds the answer back long enough for the logout to arrive while authentication is still
        // under way.
        srv.server.addFault("/web/session/authenticate", standin::Fault::delay(300));
        SessionHarness h;
        QSignalSpy spy(h.provider.get(), &SalesSessionProvider::changed);
        // A QCoro task starts running when it is called and returns at its first wait, so the
        // login is already pending on the next line without being awaited.
        auto pending = h.provider->login(srv.config());
        QVERIFY(h.provider->pendingLogin());
        brixtest::await(h.provider->logout());
        QCOMPARE(spy.count(), 1);
        // The dropped login ends with an error, so whoever awaits it can't take it for a success.
        QVERIFY(!failureOf(std::move(pending)).isEmpty());
        QVERIFY(!h.provider->session());
        QVERIFY(!h.provider->rpcClient());
        QVERIFY(h.provider->userLoggedOutExplicitly());
        QVERIFY(!h.provider->connectivityTimer());
        // The notification counted before came from the logout. The late answer must not add
        // another.
        QCOMPARE(spy.count(), 1);
        // Written to disk because the next start has to know it: restartAfterLogoutShowsTheLogin
        // relies on this.
        QVERIFY(prefsText(h).contains(R"("brixalon_sales_user_logged_out_explicitly":true)"));

        // A new sign-in after the sign-out does not join the dropped one.
        brixtest::await(h.provider->login(srv.config()));
        QVERIFY(h.provider->session());
        QVERIFY(!h.provider->userLoggedOutExplicitly());
    }

    void secondSignInJoinsTheRunningOne()
    {
        SessionServer srv;
        SessionHarness h;
        auto first = h.provider->login(srv.config());
        auto other = srv.config();
        other.login = "otro";
        auto second = h.provider->login(other);
        // Both tasks end without error although only one login ran; the second caller waits for
        // the result of the first.
        brixtest::await(std::move(second));
        brixtest::await(std::move(first));
        QCOMPARE(srv.count("/web/session/authenticate"), size_t(1));
        // The settings of the joining call are ignored, so "otro" is neither sent nor kept.
        QCOMPARE(h.provider->connectionConfig()->login, QString("ana"));
        QVERIFY(!h.provider->pendingLogin());
    }

    void automaticSignInAtStartUp()
    {
        SessionServer srv;
        SessionHarness h;
        {
            // A previous run saved a complete connection.
            SalesSessionProvider earlier(h.secrets, [&h] { return h.now; });
            // The inner block destroys this provider before the tested one starts, as when a
            // program is closed and opened again. The connection and the password stay behind in
            // the harness.
            brixtest::await(earlier.login(srv.config()));
        }
        std::vector<std::pair<bool, bool>> seen; // (initialized, autoLoginInProgress) at each notification
        // Once the download has been attempted its notifications are left out, otherwise the exact
        // counts below would depend on how far it had got.
        connect(h.provider.get(), &SalesSessionProvider::changed, this, [&] {
            // The download that the sign-in starts afterwards has notifications of its own.
            if (!h.provider->lastMasterAutoSyncAttemptAt())
                seen.emplace_back(h.provider->initialized(), h.provider->autoLoginInProgress());
        });
        brixtest::await(h.provider->init());
        // The start-up notification and the start of the attempt come in the same turn.
        QCOMPARE(seen.size(), size_t(2));
        // First comes "initialized, no attempt yet", then "attempt running". Both must be there
        // when init() returns, so the start-up doesn't wait for the sign-in itself.
        QVERIFY(seen[0].first && !seen[0].second);
        QVERIFY(seen[1].second);
        QVERIFY(h.provider->connectivityTimer());
        QVERIFY(brixtest::waitUntil([&] { return !h.provider->autoLoginInProgress(); }));
        QVERIFY(h.provider->session());
        // The four entries in order: initialized, attempt started, signed in, attempt ended. The
        // flag falls only with the last one.
        QCOMPARE(seen.size(), size_t(4)); // + sign-in done, attempt ended
        QVERIFY(!seen[3].second);
    }

    void automaticSignInThrottle()
    {
        SessionServer srv;
        SessionHarness h;
        {
            auto config = srv.config();
            config.password = "mala"; // saved, but refused: every attempt fails
            SalesSessionProvider earlier(h.secrets, [&h] { return h.now; });
            // The refused login still saves its connection and password, which the start-up
            // attempt then uses.
            QVERIFY(!failureOf(earlier.login(config)).isEmpty());
            // Not signed out explicitly, so the next start tries by itself.
        }
        brixtest::await(h.provider->init());
        QVERIFY(brixtest::waitUntil([&] { return !h.provider->autoLoginInProgress(); }));
        const size_t afterStart = srv.count("/web/session/authenticate");
        QCOMPARE(afterStart, size_t(2)); // the earlier run's and the start-up attempt

        // The throttle reads the clock passed to the provider, so no real time has to pass. After
        // 29 steps since the start-up attempt a tick does nothing; one more makes 30, and the next
        // tick tries again. The limit itself is thus already enough.
        h.advance(29);
        // Called directly instead of waiting for the timer, so the moment of the check is exact.
        h.provider->connectivityTick();
        QVERIFY(!h.provider->autoLoginInProgress());
        QCOMPARE(srv.count("/web/session/authenticate"), afterStart);

        h.advance(1);
        h.provider->connectivityTick();
        QVERIFY(h.provider->autoLoginInProgress());
        QVERIFY(brixtest::waitUntil([&] { return !h.provider->autoLoginInProgress(); }));
        // Three requests by now: the earlier run, the start-up attempt and this one. The forced
        // attempt below makes it four.
        QCOMPARE(srv.count("/web/session/authenticate"), afterStart + 1);

        // With ignoreThrottle it runs at once.
        brixtest::await(SalesSessionProviderTestAccess::tryAutoLoginIfPossible(*h.provider, true));
        QCOMPARE(srv.count("/web/session/authenticate"), afterStart + 2);
    }

    // An automatic attempt gives way at once, whatever step it is in: a sign-in of the user
    // runs with its own settings and cancelling leaves the object signed out; the attempt's
    // late answer changes nothing.
    void automaticAttemptGivesWay_data()
    {
        // The request at which the automatic attempt is held up. The row's other value tells
        // whether the user then signs in or cancels.
        QTest::addColumn<QString>("silentStep");
        QTest::addColumn<bool>("userSignsIn");
        QTest::newRow("sign-in while probing") << "/web/database/list" << true;
        QTest::newRow("sign-in while authenticating") << "/web/session/authenticate" << true;
        QTest::newRow("cancel while authenticating") << "/web/session/authenticate" << false;
    }

    void automaticAttemptGivesWay()
    {
        QFETCH(QString, silentStep);
        QFETCH(bool, userSignsIn);
        const std::string step = silentStep.toStdString();
        // Two servers show whose settings were used: the automatic attempt knows only "saved",
        // while the user signs in to "typed".
        SessionServer saved;
        SessionServer typed;
        SessionHarness h;
        {
            SalesSessionProvider earlier(h.secrets, [&h] { return h.now; });
            brixtest::await(earlier.login(saved.config()));
        }
        // The start-up attempt fails at once; the next one meets a silent step.
        saved.server.addFault("/web/database/list", standin::Fault::drop());
        brixtest::await(h.provider->init());
        QVERIFY(brixtest::waitUntil([&] { return !h.provider->autoLoginInProgress(); }));
        // Counted after the start-up attempt is over, so that only the next attempt changes the
        // numbers.
        const size_t silentBefore = saved.count(step);
        const size_t signInsBefore = saved.count("/web/session/authenticate");
        saved.server.addFault(step, standin::Fault::delay(400));
        // The start-up attempt has just taken place and the clock hasn't moved, so without
        // ignoring the throttle nothing would run.
        auto attempt = SalesSessionProviderTestAccess::tryAutoLoginIfPossible(*h.provider, true);
        // Waits until the request has reached the server; only then is the attempt known to be
        // inside the chosen step.
        QVERIFY(brixtest::waitUntil([&] { return saved.count(step) > silentBefore; }));
        QVERIFY(h.provider->autoLoginInProgress());

        // Created after the attempt has begun, so it counts only what the interruption causes.
        QSignalSpy spy(h.provider.get(), &SalesSessionProvider::changed);
        if (userSignsIn) {
            auto own = h.provider->login(typed.config());
            // Checked before the user's login is awaited: the attempt is given up within the call
            // itself, not when its answer arrives.
            QVERIFY(!h.provider->autoLoginInProgress());
            brixtest::await(std::move(own));
            QCOMPARE(typed.count("/web/session/authenticate"), size_t(1));
        } else {
            h.provider->cancelAutoLogin();
            QVERIFY(!h.provider->autoLoginInProgress());
            QVERIFY(!h.provider->pendingLogin());
            QCOMPARE(spy.count(), 1);
        }
        // Waits for the overtaken attempt to finish, late answer included. It must end without
        // throwing, and the checks after it show that it changed nothing.
        brixtest::await(std::move(attempt));
        QVERIFY(!h.provider->autoLoginInProgress());
        // Interrupted while listing databases, the attempt must not go on to authenticate, so the
        // count stays. Interrupted while authenticating, its one request had already gone out, so
        // the count is one higher.
        QCOMPARE(saved.count("/web/session/authenticate"), signInsBefore + (step == "/web/session/authenticate" ? 1 : 0));
        if (userSignsIn) {
            QVERIFY(h.provider->session());
            QCOMPARE(h.provider->rpcClient()->baseUrl(), typed.config().baseUrl);
            QCOMPARE(h.provider->connectionConfig()->baseUrl, typed.config().baseUrl);
        } else {
            QVERIFY(!h.provider->session());
            QVERIFY(!h.provider->rpcClient());
            // Still the single notification of the cancel itself.
            QCOMPARE(spy.count(), 1);
        }
    }

    void restartAfterLogoutShowsTheLogin()
    {
        SessionServer srv;
        SessionHarness h;
        brixtest::await(h.provider->login(srv.config()));
        brixtest::await(h.provider->logout());
        QVERIFY(!h.provider->isOnline());
        // The server is not told.
        QCOMPARE(srv.count("/web/session/destroy"), size_t(0));

        // Shares the files and secrets of the harness, so it starts from what the logout left
        // behind.
        SalesSessionProvider next(h.secrets, [&h] { return h.now; });
        QSignalSpy spy(&next, &SalesSessionProvider::changed);
        brixtest::await(next.init());
        QVERIFY(next.userLoggedOutExplicitly());
        QVERIFY(next.connectionConfig());
        // The preference file holds an empty password, so this one was put back from the secret
        // store. The login form can be filled in although no sign-in starts.
        QCOMPARE(next.connectionConfig()->password, QString("clave"));
        QVERIFY(!next.connectivityTimer());
        QVERIFY(!next.autoLoginInProgress());
        // Only the start-up notification; a second would mean that an attempt had begun.
        QCOMPARE(spy.count(), 1);
    }

    void nothingSecretIsLogged()
    {
        // Static because a message handler is a plain function pointer: the lambda can't capture a
        // local list.
        static QStringList messages;
        messages.clear();
        const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            messages << text;
        });
        SessionServer srv;
        SessionHarness h;
        auto wrong = srv.config();
        // Contains "clave", like the right password, so one search further down finds either of
        // them in the log.
        wrong.password = "mala-clave";
        failureOf(h.provider->login(wrong));
        brixtest::await(h.provider->login(srv.config()));
        // Makes the next check meet an expired session, so the messages of that path are collected
        // too.
        srv.server.expireAllSessions();
        brixtest::await(h.provider->forceCheckOnline());
        brixtest::await(h.provider->logout());
        // Put back before the first check, so that a failing one is printed by the test framework
        // and not swallowed by the list.
        qInstallMessageHandler(previous);
        std::string sessionId;
        // The session id is known only from the cookies the client sent back. The last one that
        // isn't empty is kept.
        for (const auto &r : srv.server.requests())
            if (!r.cookieValue("session_id").empty())
                sessionId = r.cookieValue("session_id");
        // Every text contains the empty string, so without an id the loop below would fail on the
        // first message and hide the real cause.
        QVERIFY(!sessionId.empty());
        for (const QString &m : messages) {
            QVERIFY2(!m.contains("clave") && !m.contains(QString::fromStdString(sessionId)), qPrintable(m));
        }
    }

    void sessionExpiryDuringWorkIsRenewed()
    {
        SessionServer srv;
        SessionHarness h;
        brixtest::await(h.provider->login(srv.config()));
        // The download that follows a sign-in would meet the expiry too.
        QVERIFY(brixtest::waitUntil([&h] {
            // Both conditions are needed: before the download starts nothing is syncing either,
            // and the wait would end too soon.
            return h.provider->lastMasterAutoSyncAttemptAt().has_value() && !h.provider->syncingMasterData();
        }));
        const size_t signIns = srv.count("/web/session/authenticate");
        srv.server.expireAllSessions();
        // The call succeeds although its session is gone. The provider signs in again on its own,
        // exactly once, and leaves no session error for the user to see.
        QVERIFY(brixtest::await(SalesSessionProviderTestAccess::ping(*h.provider)));
        QCOMPARE(srv.count("/web/session/authenticate"), signIns + 1);
        QVERIFY(!h.provider->lastSessionError());
    }
};

QTEST_GUILESS_MAIN(TstSessionSignin)
#include "tst_session_signin.moc"
