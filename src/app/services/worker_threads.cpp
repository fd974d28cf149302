/*
 * Spreads an indexed job over one thread per part, with the caller's thread taking part 0, and
 * holds failures back until all started threads are joined.
 */
#include "services/worker_threads.h"

#include <thread>
#include <vector>

namespace WorkerThreads {

void runSideBySide(std::size_t count, const std::function<void(std::size_t)> &part)
{
    if (count == 0)
        return;
    // One slot per part, so the threads need no lock; the joins make their writes visible to the
    // final loop.
    std::vector<std::exception_ptr> errors(count);
    const auto guarded = [&](std::size_t i) {
        try {
            part(i);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    // The early return for 0 keeps count - 1 from wrapping.
    workers.reserve(count - 1);
    for (std::size_t i = 1; i < count; ++i) {
        try {
            workers.emplace_back(guarded, i);
        } catch (...) {
            // The parts not started are not run: the failure stands for them.
            errors[i] = std::current_exception();
            break;
        }
    }
    guarded(0);
    for (std::thread &worker : workers)
        worker.join();
    for (const std::exception_ptr &error : errors)
        if (error)
            std::rethrow_exception(error);
}

} // namespace WorkerThreads
