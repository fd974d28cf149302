#pragma once

#include <coroutine>
#include <utility>

// Lets one coroutine wait for the next notify(), which resumes it directly. QCoro's signal
// awaiter is not used for signals that may fire more than once: its queued connection can
// deliver a second emission into an awaiter that no longer exists.
class CoroutineWakeup {
public:
    auto wait()
    {
        struct Awaiter {
            CoroutineWakeup *wakeup;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) noexcept { wakeup->_handle = handle; }
            void await_resume() const noexcept { }
        };
        return Awaiter{this};
    }
    void notify()
    {
        if (auto handle = std::exchange(_handle, {}))
            handle.resume();
    }

private:
    std::coroutine_handle<> _handle;
};
