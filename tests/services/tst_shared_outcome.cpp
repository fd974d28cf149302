// SharedOutcome: every waiter of one running operation gets its own copy of the outcome.
#include "await_task.h"

#include "services/shared_outcome.h"

#include <QString>
#include <QTest>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

QCoro::Task<QString> join(SharedOutcome<QString> outcome, std::vector<int> *order, int who)
{
    const QString value = co_await outcome;
    order->push_back(who);
    co_return QString(value);
}

QCoro::Task<void> joinVoid(SharedOutcome<> outcome) { co_await outcome; }

struct Owner {
    std::optional<SharedOutcome<>> running;
};

// Drops the owner's copy as soon as it resumes, as a caller that clears its "running" slot does.
QCoro::Task<void> joinAndDropOwner(Owner *owner, bool *resumed)
{
    SharedOutcome<> joined = *owner->running;
    co_await joined;
    owner->running.reset();
    *resumed = true;
}

} // namespace

class TstSharedOutcome : public QObject {
    Q_OBJECT
private slots:
    void everyWaiterGetsTheValue()
    {
        SharedOutcome<QString> outcome;
        std::vector<int> order;
        QCoro::Task<QString> first = join(outcome, &order, 1);
        QCoro::Task<QString> second = join(outcome, &order, 2);
        QVERIFY(order.empty());
        outcome.finish(QStringLiteral("ok"));
        QCOMPARE(order, (std::vector<int>{1, 2}));
        // A second end is ignored; a late joiner gets the first end at once.
        outcome.finish(QStringLiteral("again"));
        QCOMPARE(brixtest::await(std::move(first)), QStringLiteral("ok"));
        QCOMPARE(brixtest::await(std::move(second)), QStringLiteral("ok"));
        QCOMPARE(brixtest::await(join(outcome, &order, 3)), QStringLiteral("ok"));
        QCOMPARE(order, (std::vector<int>{1, 2, 3}));
    }

    void everyWaiterGetsTheFailure()
    {
        SharedOutcome<> outcome;
        QCoro::Task<void> early = joinVoid(outcome);
        outcome.fail(std::make_exception_ptr(std::runtime_error("caído")));
        outcome.finish();
        QVERIFY(outcome.isDone());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, brixtest::await(std::move(early)));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, brixtest::await(joinVoid(outcome)));
    }

    void waiterMayDestroyTheCopyThatEndsIt()
    {
        // The first waiter clears the owner's slot, destroying the copy whose finish() runs;
        // the second waiter still resumes (the sanitizers watch the rest).
        Owner owner;
        owner.running = SharedOutcome<>();
        bool resumed = false;
        QCoro::Task<void> first = joinAndDropOwner(&owner, &resumed);
        QCoro::Task<void> second = joinVoid(*owner.running);
        owner.running->finish();
        QVERIFY(resumed);
        QVERIFY(!owner.running);
        brixtest::await(std::move(first));
        brixtest::await(std::move(second));
    }
};

QTEST_GUILESS_MAIN(TstSharedOutcome)
#include "tst_shared_outcome.moc"
