// The queue's promise under injected faults: every local quotation becomes exactly one server
// order. Per fault kind, rounds of 30 new records are uploaded with the fault armed on the
// first creates, then retried (letting unanswered creates settle) until nothing is pending;
// the orders are counted on the stand-in by their reference.
#include "offsync_fixture.h"

#include "services/client/brixalon_client.h"

#include <QTest>

using namespace offsync;

namespace {

constexpr int kRounds = 3;
constexpr int kRecordsPerRound = 30;
// Fewer than a round's 30 records, so each round mixes creates that meet the fault with creates
// that don't.
constexpr int kFaultedCreates = 10;
constexpr auto kReceiveLimit = std::chrono::milliseconds(500);

// The kind travels through the data table as an int and is cast back in the test's switch.
enum class Kind { droppedAfterEffect, reset, status502Before, status502After, expiry, lateOriginal, concurrent };

} // namespace

// Each data row runs the one test body against its own server and session, so the counts in a row
// belong to one fault kind. Within a row the server, the session and the local queue carry over
// from round to round, and the orders are checked only after the last round, so a duplicate made
// late by an early round is still seen.
class TstOfflineQueueFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qInfo("%-30s %6s %6s %6s", "fault", "orders", "lost", "dup"); }

    void exactlyOneOrderPerRecord_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("answer dropped after effect") << int(Kind::droppedAfterEffect);
        QTest::newRow("connection reset") << int(Kind::reset);
        QTest::newRow("502 before") << int(Kind::status502Before);
        QTest::newRow("502 after") << int(Kind::status502After);
        QTest::newRow("session expiry") << int(Kind::expiry);
        QTest::newRow("late original") << int(Kind::lateOriginal);
        QTest::newRow("concurrent calls") << int(Kind::concurrent);
    }
    void exactlyOneOrderPerRecord()
    {
        QFETCH(int, kind);
        brixtest::SessionServer srv;
        const Catalog catalog = seedCatalog(srv.server, 2, 2);
        brixtest::SessionHarness h;
        signInAndSettle(h, srv);
        SalesSessionProvider &p = *h.provider;
        // Changed only after sign-in, so the short limit doesn't apply to the sign-in and its
        // first download. The other timeouts keep their values.
        BrixalonClient::Timeouts limits = p.rpcClient()->timeouts();
        limits.receive = kReceiveLimit;
        p.rpcClient()->setTimeouts(limits);

        std::vector<QString> ids;
        for (int round = 0; round < kRounds; ++round) {
            std::vector<QString> fresh;
            for (int i = 0; i < kRecordsPerRound; ++i) {
                const QString id = brixtest::await(p.createOfflineQuotation(catalog.partners[i % 2], "Cliente"));
                // This is a copy: the note and line added below reach the queue only through
                // saveOfflineQuotation.
                OfflineQuotation record = *p.getOfflineQuotation(id);
                record.note = QStringLiteral("Ronda %1").arg(round);
                record.lines.push_back(OfflineQuotationLine::fromJson(
                    Json{{"product_id", catalog.products[i % 2]}, {"qty", 1 + i}, {"price_unit", 2.5}}));
                brixtest::await(p.saveOfflineQuotation(record));
                fresh.push_back(id);
            }
            // Kept across rounds, so the final check covers 3 * 30 = 90 records.
            ids.insert(ids.end(), fresh.begin(), fresh.end());

            const std::string create = "sale.order/create";
            switch (Kind(kind)) {
            case Kind::droppedAfterEffect:
                srv.server.addFault(create, standin::Fault::dropAfterEffect().times(kFaultedCreates));
                break;
            case Kind::reset:
                srv.server.addFault(create, standin::Fault::drop().times(kFaultedCreates));
                break;
            case Kind::status502Before:
                srv.server.addFault(create, standin::Fault::httpStatus(502, "<html>Bad Gateway</html>").times(kFaultedCreates));
                break;
            case Kind::status502After:
                srv.server.addFault(create, standin::Fault::statusAfterEffect(502).times(kFaultedCreates));
                break;
            case Kind::expiry:
                srv.server.addFault(create, standin::Fault::expireSession().times(kFaultedCreates));
                break;
            case Kind::lateOriginal:
                // The delay is 500 * 3 = 1500 ms, so the client stops waiting about a second
                // before the server is done with the request.
                srv.server.addFault(create, standin::Fault::delay(int(kReceiveLimit.count()) * 3).times(kFaultedCreates));
                break;
            case Kind::concurrent:
                // This kind slows the order searches instead of failing creates, which keeps the
                // overlapping uploads in flight together for longer.
                srv.server.addFault("sale.order/search_read", standin::Fault::delay(50).times(kFaultedCreates));
                break;
            }

            if (Kind(kind) == Kind::concurrent) {
                // The editor's upload of every record, the batch, and the editor again.
                int finished = 0;
                // The captures live in the lambda object, not in the coroutine, so `one` and
                // `finished` must outlive every started task. The id is taken by value for the
                // same reason. A refused upload still counts as finished, otherwise the wait below
                // would never reach its total.
                const auto one = [&p, &finished](QString id) -> QCoro::Task<void> {
                    try {
                        co_await p.syncOneOfflineQuotation(id);
                    } catch (const std::exception &) { }
                    ++finished;
                };
                std::vector<QCoro::Task<void>> running;
                for (const QString &id : fresh)
                    running.push_back(one(id));
                // Tasks start running when called, so the 30 single uploads are already under way
                // when the batch begins.
                brixtest::await(p.syncPendingOfflineQuotations());
                for (const QString &id : fresh)
                    running.push_back(one(id));
                // Waits for both sets of single uploads, 30 + 30 = 60, before the retries start.
                QVERIFY(brixtest::waitUntil([&] { return finished == int(running.size()); }));
            } else {
                brixtest::await(p.syncPendingOfflineQuotations());
            }

            // Retries until nothing is pending; between them the server finishes what it holds
            // and the clock passes the settling time of unanswered creates.
            for (int retry = 0; retry < 10 && p.offlinePendingCount() > 0; ++retry) {
                QVERIFY(brixtest::waitUntil([&] { return srv.server.requestsInProgress() == 0; }));
                // Moves only the session's clock, here by 2 * 500 + 1000 = 2000 ms. The server
                // runs in real time, hence the wait for its open requests first.
                h.now = h.now.addMSecs(2 * kReceiveLimit.count() + 1000);
                brixtest::await(p.syncPendingOfflineQuotations());
            }
            // Drops whatever was not used up, so the next round starts with just its own faults.
            srv.server.clearFaults();
        }

        int lost = 0;
        int duplicated = 0;
        for (const QString &id : ids) {
            const std::vector<int> orders = srv.server.search(
                "sale.order", Json::array({Json::array({"client_order_ref", "=", ("OFFLINE-" + id).toStdString()})}));
            const OfflineQuotation record = *p.getOfflineQuotation(id);
            // An order on the server is not enough: the record must also be marked synced and hold
            // the id of one of the orders found. A record still pending after ten retries
            // therefore counts as lost.
            const bool named = record.status == QLatin1String("synced") && record.serverId
                               && std::find(orders.begin(), orders.end(), int(*record.serverId)) != orders.end();
            if (!named)
                ++lost;
            // Counts the surplus only: three orders for one record add 2, none adds nothing.
            if (orders.size() > 1)
                duplicated += int(orders.size()) - 1;
        }
        // Printed before the comparisons, so a failing row still shows its figures.
        qInfo("%-30s %6zu %6d %6d", QTest::currentDataTag(), srv.server.records("sale.order").size(), lost, duplicated);
        // Exactly one order must not be reached by deleting extra ones afterwards.
        QCOMPARE(srv.count("sale.order/unlink"), size_t(0));
        QCOMPARE(lost, 0);
        QCOMPARE(duplicated, 0);
    }
};

QTEST_GUILESS_MAIN(TstOfflineQueueFaults)
#include "tst_offline_queue_faults.moc"
