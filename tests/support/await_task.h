#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <QTest>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace brixtest {

// The one ceiling of every wait in the suites. It only ends a hung test: a wait ends when its
// condition holds or its signal arrives, however slow the machine is.
inline constexpr int kWaitCeilingMs = 5 * 60 * 1000;

namespace detail {
template <typename T>
struct AwaitState {
    QEventLoop loop;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    std::exception_ptr error;
    bool done = false;
};

template <typename T>
QCoro::Task<> drive(QCoro::Task<T> task, AwaitState<T> *state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->result.emplace(true);
        } else {
            state->result.emplace(co_await std::move(task));
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    state->loop.quit();
}
} // namespace detail

// Runs the event loop until `task` ends and returns its value or rethrows its
// exception. A task that does not end within the ceiling aborts the test run,
// since its frame still refers to this call's state.
template <typename T>
T await(QCoro::Task<T> task)
{
    detail::AwaitState<T> state;
    auto driver = detail::drive<T>(std::move(task), &state);
    if (!state.done) {
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &state.loop, [&state] {
            if (!state.done)
                qFatal("brixtest::await: the task did not finish in time");
        });
        timer.start(kWaitCeilingMs);
        state.loop.exec();
    }
    if (state.error)
        std::rethrow_exception(state.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state.result);
}

// Runs the event loop until `done` holds; false when the ceiling ends the wait first.
template <typename Pred>
bool waitUntil(Pred done)
{
    return QTest::qWaitFor(done, kWaitCeilingMs);
}

// Delivers the events already posted, deferred deletions included, until none is left.
void settle();

// Runs the event loop for `ms` milliseconds: only for showing that nothing happens meanwhile.
void quietFor(int ms);

} // namespace brixtest
