// bestEffort(): a step's answer or none, and the owner's guard after the wait.
#include "await_task.h"

#include "services/shared_outcome.h"
#include "services/best_effort.h"

#include <QObject>
#include <QPointer>
#include <QTest>

#include <memory>
#include <optional>
#include <stdexcept>

namespace {

QCoro::Task<int> replyOf(SharedOutcome<int> reply)
{
    const int value = co_await reply;
    co_return value;
}

QCoro::Task<void> doneOf(SharedOutcome<> reply) { co_await reply; }

// A state object of the usual shape: one optional step, then the guard, then its own field.
class Prober : public QObject {
public:
    std::optional<int> seen;
    bool asked = false;

    // `ended` lives outside the object: it tells whether the coroutine ran to its end.
    QCoro::Task<void> probe(SharedOutcome<int> reply, bool *ended)
    {
        QPointer<Prober> self(this);
        asked = true;
        const std::optional<int> answer = co_await bestEffort(replyOf(reply));
        if (!self)
            co_return;
        seen = answer.value_or(-1);
        *ended = true;
    }
};

} // namespace

class TstBestEffort : public QObject {
    Q_OBJECT
private slots:
    void answerOrNone()
    {
        SharedOutcome<int> answered;
        QCoro::Task<std::optional<int>> first = bestEffort(replyOf(answered));
        answered.finish(7);
        QCOMPARE(brixtest::await(std::move(first)), std::optional<int>(7));

        SharedOutcome<int> failed;
        QCoro::Task<std::optional<int>> second = bestEffort(replyOf(failed));
        failed.fail(std::make_exception_ptr(std::runtime_error("caído")));
        QCOMPARE(brixtest::await(std::move(second)), std::optional<int>());

        SharedOutcome<> done;
        QCoro::Task<bool> third = bestEffort(doneOf(done));
        done.finish();
        QVERIFY(brixtest::await(std::move(third)));

        SharedOutcome<> refused;
        QCoro::Task<bool> fourth = bestEffort(doneOf(refused));
        refused.fail(std::make_exception_ptr(std::runtime_error("rechazado")));
        QVERIFY(!brixtest::await(std::move(fourth)));
    }

    void ownerGoneWhileWaiting_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("answered") << false;
        QTest::newRow("failed") << true;
    }
    // The object goes while the step waits: the coroutine stops at its guard, whatever the
    // step ended with, and never reaches the object (the sanitizers watch the freed memory).
    void ownerGoneWhileWaiting()
    {
        QFETCH(bool, fails);
        SharedOutcome<int> reply;
        bool ended = false;
        auto prober = std::make_unique<Prober>();
        QCoro::Task<void> probing = prober->probe(reply, &ended);
        QVERIFY(prober->asked);
        prober.reset();
        if (fails)
            reply.fail(std::make_exception_ptr(std::runtime_error("caído")));
        else
            reply.finish(3);
        brixtest::await(std::move(probing));
        QVERIFY(!ended);
    }

    void ownerStillThere_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<int>("seen");
        QTest::newRow("answered") << false << 3;
        QTest::newRow("failed") << true << -1;
    }
    void ownerStillThere()
    {
        QFETCH(bool, fails);
        QFETCH(int, seen);
        SharedOutcome<int> reply;
        bool ended = false;
        Prober prober;
        QCoro::Task<void> probing = prober.probe(reply, &ended);
        if (fails)
            reply.fail(std::make_exception_ptr(std::runtime_error("caído")));
        else
            reply.finish(3);
        brixtest::await(std::move(probing));
        QVERIFY(ended);
        QCOMPARE(prober.seen, std::optional<int>(seen));
    }
};

QTEST_GUILESS_MAIN(TstBestEffort)
#include "tst_best_effort.moc"
