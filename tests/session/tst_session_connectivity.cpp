// The connectivity monitor's tick, the online check's transitions and notifications, the ping.
#include "services/client/brixalon_exception.h"
#include "session_test_access.h"
#include "state/sales_session_provider.h"

#include "await_task.h"
#include "session_fixture.h"

#include <QSignalSpy>
#include <QTest>

using brixtest::SessionHarness;
using brixtest::SessionServer;

namespace {
// The call that an online check sends. Tests count it to see whether a check went out, and attach
// faults to it to decide how the check ends.
const char *kPing = "res.users/read";

// The server is declared before the harness, so the provider is destroyed first, while its server
// still exists.
struct SignedIn {
    SessionServer srv;
    SessionHarness h;
    size_t pingsBefore = 0;

    SignedIn()
    {
        brixtest::await(h.provider->login(srv.config()));
        // The download that every sign-in starts has its own notifications.
        brixtest::waitUntil([this] { return h.provider->lastMasterAutoSyncAttemptAt() && !h.provider->syncingMasterData(); });
        // Cleared once the download is over, so the request counts in the tests start from zero.
        srv.server.clearLog();
    }
    size_t pings() const { return srv.count(kPing); }
    // A tick starts a check and returns before it ends, so tests wait here before they read its
    // result. Callers verify the returned value, so a check that does not end fails the test.
    bool checkDone()
    {
        return brixtest::waitUntil([this] { return !h.provider->checkingOnline(); });
    }
};
} // namespace

class TstSessionConnectivity : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onlineTickChecksAtMostOncePerMinute()
    {
        SignedIn s;
        QVERIFY(s.h.provider->connectivityTimer());
        QCOMPARE(s.h.provider->connectivityTimer()->interval(), 10000);
        s.h.provider->connectivityTick(); // never checked yet
        QVERIFY(s.checkDone());
        QCOMPARE(s.pings(), size_t(1));
        QCOMPARE(s.h.provider->lastPingAt(), std::optional<QDateTime>(s.h.now));

        // The harness clock is moved by hand, so no real time passes. At 59 seconds after the
        // first ping the tick starts nothing, which is why the flag can be read at once, without
        // waiting.
        s.h.advance(59);
        s.h.provider->connectivityTick();
        QVERIFY(!s.h.provider->checkingOnline());
        QCOMPARE(s.pings(), size_t(1));

        // Now 60 seconds since the ping: the limit is inclusive, and the second check goes out.
        s.h.advance(1);
        s.h.provider->connectivityTick();
        QVERIFY(s.checkDone());
        QCOMPARE(s.pings(), size_t(2));
    }

    void lostAndRegainedConnection()
    {
        SignedIn s;
        QSignalSpy spy(s.h.provider.get(), &SalesSessionProvider::changed);
        s.srv.server.addFault(kPing, standin::Fault::drop().always());

        s.h.provider->connectivityTick();
        QVERIFY(s.checkDone());
        QVERIFY(!s.h.provider->isOnline());
        // Going from online to offline notifies once. The lost connection is not reported as a
        // session error, unlike a refusal by the server.
        QCOMPARE(spy.count(), 1);
        QVERIFY(!s.h.provider->lastSessionError());
        QVERIFY(s.h.provider->session()); // a lost connection keeps the session

        // Offline: every tick checks, and an unchanged result does not notify.
        const size_t pingsWhileOffline = s.pings();
        // Ten seconds are enough here, since the one-minute limit holds back checks only while
        // online.
        s.h.advance(10);
        s.h.provider->connectivityTick();
        QVERIFY(s.checkDone());
        // Compared with the earlier count and not with a fixed number, so the test does not depend
        // on how many requests one check makes on a dropped connection.
        QVERIFY(s.pings() > pingsWhileOffline);
        QCOMPARE(spy.count(), 1);

        s.srv.server.clearFaults();
        s.h.advance(10);
        s.h.provider->connectivityTick();
        QVERIFY(s.checkDone());
        QVERIFY(s.h.provider->isOnline());
        // The second notification belongs to the return to online; the offline check in between
        // added none.
        QCOMPARE(spy.count(), 2);
    }

    void tickDuringARunningCheckEndsAtOnce()
    {
        SignedIn s;
        // The delay keeps the first check in flight while the forced one is made.
        s.srv.server.addFault(kPing, standin::Fault::delay(400));
        s.h.provider->connectivityTick();
        QVERIFY(s.h.provider->checkingOnline());
        QSignalSpy spy(s.h.provider.get(), &SalesSessionProvider::changed);
        // A forced check meanwhile returns at once without notifying.
        brixtest::await(s.h.provider->forceCheckOnline());
        // Read before waiting for the first check, whose own end may notify.
        QCOMPARE(spy.count(), 0);
        QVERIFY(s.checkDone());
        // One ping in total: the forced check sent none of its own.
        QCOMPARE(s.pings(), size_t(1));
    }

    void forcedCheckNotifiesOnce()
    {
        SignedIn s;
        QSignalSpy spy(s.h.provider.get(), &SalesSessionProvider::changed);
        brixtest::await(s.h.provider->forceCheckOnline());
        QVERIFY(s.h.provider->isOnline());
        // Exactly one notification for the whole check, not one at its start and another at its
        // end.
        QCOMPARE(spy.count(), 1);
    }

    void rejectedSessionIsKeptUntilTheNextGoodCheck()
    {
        SignedIn s;
        // Without always() the fault is used up by one call, so the second forced check below gets
        // a good answer and clears the error.
        s.srv.server.addFault(kPing, standin::Fault::rpcError("odoo.exceptions.AccessError", "Sin acceso"));
        brixtest::await(s.h.provider->forceCheckOnline());
        QVERIFY(!s.h.provider->isOnline());
        QCOMPARE(s.h.provider->lastSessionError(),
                 std::optional<QString>("El servidor rechazó la sesión: Su usuario no tiene permiso para esta operación. "
                                        "Pida al administrador el acceso correspondiente. Cierre sesión y vuelva a ingresar."));
        brixtest::await(s.h.provider->forceCheckOnline());
        QVERIFY(s.h.provider->isOnline());
        QVERIFY(!s.h.provider->lastSessionError());
    }

    void expiredSessionIsRenewedByTheCheck()
    {
        SignedIn s;
        s.srv.server.expireAllSessions();
        brixtest::await(s.h.provider->forceCheckOnline());
        QVERIFY(s.h.provider->isOnline());
        // The refused ping leads to a single new sign-in, after which the ping is sent again; the
        // caller sees just an online result.
        QCOMPARE(s.srv.count("/web/session/authenticate"), size_t(1));
        QCOMPARE(s.pings(), size_t(2)); // the expired one and its resend
    }

    void checkWithoutSession()
    {
        SignedIn s;
        brixtest::await(s.h.provider->logout());
        QSignalSpy spy(s.h.provider.get(), &SalesSessionProvider::changed);
        // Signed out explicitly: a forced check only reports offline.
        brixtest::await(s.h.provider->forceCheckOnline());
        QCOMPARE(spy.count(), 1);
        QVERIFY(!s.h.provider->isOnline());
        QVERIFY(!s.h.provider->autoLoginInProgress());
        // After an explicit sign-out the check neither signs in again nor pings.
        QCOMPARE(s.srv.count("/web/session/authenticate"), size_t(0));
        QCOMPARE(s.pings(), size_t(0));
        // Not forced and already offline: no notification.
        brixtest::await(SalesSessionProviderTestAccess::checkOnlineAndMaybeSync(*s.h.provider));
        // Still 1, from the forced check above: this one found the same offline state and kept
        // quiet.
        QCOMPARE(spy.count(), 1);
    }

    void checkInFlightAcrossLogoutLeavesTheObjectOffline()
    {
        SignedIn s;
        // Holds the ping back long enough for the sign-out to finish first. Its good answer then
        // arrives for a session that is gone and must not set the provider online again.
        s.srv.server.addFault(kPing, standin::Fault::delay(300));
        s.h.provider->connectivityTick();
        QVERIFY(s.h.provider->checkingOnline());
        brixtest::await(s.h.provider->logout());
        QVERIFY(s.checkDone());
        QVERIFY(!s.h.provider->isOnline());
        QVERIFY(!s.h.provider->session());
    }

    void monitorRetriesTheAutomaticSignIn()
    {
        SessionServer srv;
        SessionHarness h;
        brixtest::await(h.provider->login(srv.config()));
        // The server is unreachable at the next start.
        const auto saved = h.provider->connectionConfig();
        h.provider.reset();
        srv.server.stop();
        // The new provider shares the secrets of the one just destroyed, so it finds the saved
        // sign-in and tries it from init().
        h.provider = std::make_unique<SalesSessionProvider>(h.secrets, [&h] { return h.now; });
        brixtest::await(h.provider->init());
        // The first attempt has to fail completely before the tick, or the attempt seen in
        // progress below could still be that one.
        QVERIFY(brixtest::waitUntil([&] { return !h.provider->autoLoginInProgress(); }));
        QVERIFY(!h.provider->session());
        QVERIFY(h.provider->connectivityTimer());
        QVERIFY(h.provider->lastAutoLoginAttemptAt());
        h.advance(30);
        h.provider->connectivityTick();
        QVERIFY(h.provider->autoLoginInProgress());
        // The clock was moved by 30 seconds, so a time equal to now proves that the tick made a
        // new attempt.
        QCOMPARE(h.provider->lastAutoLoginAttemptAt(), std::optional<QDateTime>(h.now));
        QVERIFY(brixtest::waitUntil([&] { return !h.provider->autoLoginInProgress(); }));
        QVERIFY(!h.provider->isOnline());
    }
};

QTEST_GUILESS_MAIN(TstSessionConnectivity)
#include "tst_session_connectivity.moc"
