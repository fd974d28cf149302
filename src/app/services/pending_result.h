#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <memory>
#include <optional>

// A value that arrives once and can be awaited by one coroutine. The waiter resumes
// from the event loop (never inside the code that sets the value), so it may run after
// the object that produced the value is gone. Copies share the same value.
template <typename T> class PendingResult {
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };

public:
    PendingResult() : _state(std::make_shared<State>()) { }

    bool isSet() const { return _state->value.has_value(); }

    // Stores `value` (the first one wins) and schedules the waiter.
    void set(T value)
    {
        if (_state->value)
            return;
        _state->value.emplace(std::move(value));
        if (auto waiter = std::exchange(_state->waiter, nullptr))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
        T await_resume() { return std::move(*state->value); }
    };
    Awaiter operator co_await() const { return Awaiter{_state}; }

private:
    std::shared_ptr<State> _state;
};
