#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace detail {
template <typename T> struct SharedOutcomeValue {
    std::optional<T> value;
};
template <> struct SharedOutcomeValue<void> { };
} // namespace detail

// The outcome of one running operation that any number of coroutines join. The operation
// ends it once, with finish() or fail(); every waiter, whether it joined before or after,
// gets its own copy of the value or the exception. Waiters that joined before the end resume
// inside finish()/fail(), in the order they joined. Copies share one outcome.
//
// Await a named copy (`SharedOutcome<T> joined = running; co_await joined;`): the copy keeps
// the outcome alive for the whole wait.
template <typename T = void> class SharedOutcome {
    struct State : detail::SharedOutcomeValue<T> {
        bool done = false;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };

public:
    SharedOutcome() : _state(std::make_shared<State>()) { }

    bool isDone() const { return _state->done; }

    // Ends the operation with `value`; an outcome already ended keeps its first end.
    template <typename U = T>
    requires(!std::is_void_v<U>) void finish(U value)
    {
        if (_state->done)
            return;
        _state->value.emplace(std::move(value));
        end();
    }
    void finish() requires std::is_void_v<T>
    {
        if (!_state->done)
            end();
    }
    void fail(std::exception_ptr error)
    {
        if (_state->done)
            return;
        _state->error = std::move(error);
        end();
    }

    // Trivially destructible on purpose: GCC 12 may destroy a co_await temporary twice.
    struct Awaiter {
        State *state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        T await_resume() const
        {
            if (state->error)
                std::rethrow_exception(state->error);
            if constexpr (!std::is_void_v<T>)
                return T(*state->value);
        }
    };
    Awaiter operator co_await() const { return Awaiter{_state.get()}; }

    // True when both copies share one outcome.
    bool operator==(const SharedOutcome &other) const { return _state == other._state; }

private:
    void end()
    {
        _state->done = true;
        // A waiter may drop the last other copy: this one keeps the state until all resumed.
        const std::shared_ptr<State> keep = _state;
        const std::vector<std::coroutine_handle<>> resumeNow = std::exchange(keep->waiters, {});
        for (const std::coroutine_handle<> handle : resumeNow)
            handle.resume();
    }

    std::shared_ptr<State> _state;
};
