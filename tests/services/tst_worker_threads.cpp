// Work on other threads: a part or a job that throws hands its failure back, and never ends the
// program.
#include "await_task.h"

#include "services/worker_threads.h"

#include <QCoroFuture>
#include <QTest>

#include <sched.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// The future is taken by value, so the coroutine keeps its own handle while suspended. co_await
// rethrows a stored exception, which then reaches the caller through the returned task.
QCoro::Task<int> awaitValue(QFuture<int> future) { co_return co_await future; }

} // namespace

class TstWorkerThreads : public QObject {
    Q_OBJECT
private slots:
    void sideBySideHandsOnAFailure_data()
    {
        QTest::addColumn<int>("parts");
        QTest::addColumn<std::vector<int>>("failing");
        QTest::addColumn<int>("reported");
        QTest::newRow("a worker thread") << 4 << std::vector<int>{2} << 2;
        QTest::newRow("the calling thread") << 4 << std::vector<int>{0} << 0;
        QTest::newRow("the last of many") << 8 << std::vector<int>{7} << 7;
        // The higher index comes first in the list: reporting 1 shows that the choice goes by part
        // index, not by position in the list.
        QTest::newRow("two: the lower") << 4 << std::vector<int>{3, 1} << 1;
    }

    void sideBySideHandsOnAFailure()
    {
        QFETCH(int, parts);
        QFETCH(std::vector<int>, failing);
        QFETCH(int, reported);
        std::vector<std::atomic<bool>> ended(static_cast<std::size_t>(parts));
        std::atomic<int> running{0};
        // -1 is no part index, so the comparison below fails if no exception reaches this thread.
        int caught = -1;
        try {
            WorkerThreads::runSideBySide(std::size_t(parts), [&](std::size_t i) {
                // Works as a barrier: with 4 parts, each one spins until running reaches 4. The
                // parts therefore have to run at the same time; run one after another, the first
                // would spin forever.
                ++running;
                // Every part is under way before any fails, so a failure cannot stop the others.
                while (running.load() < parts)
                    std::this_thread::yield();
                // Set before the throw, so that failing parts count as ended too.
                ended[i] = true;
                for (int f : failing)
                    if (std::size_t(f) == i)
                        throw std::length_error(std::to_string(i));
            });
        } catch (const std::length_error &e) {
            caught = std::stoi(e.what());
        }
        QCOMPARE(caught, reported);
        for (const std::atomic<bool> &part : ended)
            QVERIFY(part.load());
    }

    void sideBySideRunsEveryPart()
    {
        std::vector<int> seen(5, 0);
        WorkerThreads::runSideBySide(seen.size(), [&](std::size_t i) { seen[i] = int(i) + 1; });
        QCOMPARE(seen, (std::vector<int>{1, 2, 3, 4, 5}));
    }

    // Counted from the CPUs the process may run on, not from the machine's.
    void usableCoresFollowTheAffinity()
    {
        cpu_set_t before;
        CPU_ZERO(&before);
        QCOMPARE(sched_getaffinity(0, sizeof before, &before), 0);
        QCOMPARE(WorkerThreads::usableCores(), CPU_COUNT(&before));
        // Finds the lowest CPU of the current set, so pinning to it stays within what the process
        // may use; for {2, 3} it is 2.
        int first = 0;
        while (!CPU_ISSET(first, &before))
            ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        QCOMPARE(sched_setaffinity(0, sizeof one, &one), 0);
        const int pinned = WorkerThreads::usableCores();
        // Restored before the comparison, because QCOMPARE returns on failure and would leave the
        // thread pinned for later tests.
        sched_setaffinity(0, sizeof before, &before);
        QCOMPARE(pinned, 1);
    }

    void poolJobHandsOnAFailure()
    {
        // The return type is spelled out because a body that only throws would be deduced as void,
        // not int.
        QFuture<int> failing = WorkerThreads::runOnPool([]() -> int { throw std::bad_alloc(); });
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, brixtest::await(awaitValue(failing)));
        QVERIFY(failing.isFinished());

        QFuture<void> failingVoid = WorkerThreads::runOnPool([] { throw std::runtime_error("sin memoria"); });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, failingVoid.waitForFinished());

        // A job started after two failed ones still delivers its value.
        QCOMPARE(brixtest::await(awaitValue(WorkerThreads::runOnPool([] { return 7; }))), 7);
    }
};

QTEST_GUILESS_MAIN(TstWorkerThreads)
#include "tst_worker_threads.moc"
