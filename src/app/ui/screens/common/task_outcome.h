#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>

// A task's value or its failure, for a screen that shows a failure in its own place (a section
// of the page, a note) rather than by a ScreenTasks failure style.
template <typename T> struct TaskOutcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T> QCoro::Task<TaskOutcome<T>> outcomeOf(QCoro::Task<T> task)
{
    try {
        T value = co_await std::move(task);
        co_return TaskOutcome<T>{std::move(value), nullptr};
    } catch (...) {
        co_return TaskOutcome<T>{std::nullopt, std::current_exception()};
    }
}
