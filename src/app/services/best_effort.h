#pragma once

#include <QCoroTask>

#include <optional>
#include <type_traits>

// A step whose failure only means "no answer" (an optional probe, a best-effort call):
// `co_await bestEffort(task)` gives the task's answer, or none when it failed; for a `Task<>`,
// whether it succeeded. The failure itself is dropped, so a step whose failure is recorded,
// told apart or passed on keeps its own catch. Like any other wait, it is followed by the
// caller's QPointer check before the caller touches its object.
template <typename T>
requires(!std::is_void_v<T>) QCoro::Task<std::optional<T>> bestEffort(QCoro::Task<T> task)
{
    std::optional<T> answer;
    try {
        answer.emplace(co_await task);
    } catch (...) {
        answer.reset();
    }
    co_return answer;
}

inline QCoro::Task<bool> bestEffort(QCoro::Task<> task)
{
    bool succeeded = true;
    try {
        co_await task;
    } catch (...) {
        succeeded = false;
    }
    co_return succeeded;
}
