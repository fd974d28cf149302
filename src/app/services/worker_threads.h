#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

// Work handed to other threads. A failure there never ends the program: it comes back to the
// code that handed the work out, as the exception the work threw.
namespace WorkerThreads {

// Runs `job` on a thread of the global pool. The future ends there with the job's value, or
// with what it threw (which awaiting or reading the future throws again).
template <typename F> QFuture<std::invoke_result_t<F>> runOnPool(F job)
{
    using Result = std::invoke_result_t<F>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, job = std::move(job)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>)
                job();
            else
                promise->addResult(job());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

// The number of CPUs this process may run on (its affinity, not the machine's count), at least 1.
int usableCores();

// Runs part(0) .. part(count - 1) side by side, part(0) on the calling thread and each other on
// a thread of its own, and returns once every started part has ended. When parts fail (or a
// thread cannot be started), the failure of the lowest part is thrown again here.
void runSideBySide(std::size_t count, const std::function<void(std::size_t)> &part);

} // namespace WorkerThreads
