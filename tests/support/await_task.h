#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace brixtest {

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
// exception. A task that does not end within `timeoutMs` aborts the test run,
// since its frame still refers to this call's state.
template <typename T>
T await(QCoro::Task<T> task, int timeoutMs = 60000)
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
        timer.start(timeoutMs);
        state.loop.exec();
    }
    if (state.error)
        std::rethrow_exception(state.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state.result);
}

// Spins the event loop for `ms` milliseconds.
void spin(int ms);

} // namespace brixtest
