#pragma once

#include "services/client/brixalon_exception.h"

#include <await_task.h>

#include <QString>

namespace brixtest {

// The message of the BrixalonException that `task` fails with; a null text when it succeeds.
// Any other exception passes on.
template <typename T> QString failureOf(QCoro::Task<T> task)
{
    try {
        brixtest::await(std::move(task));
    } catch (const BrixalonException &e) {
        return e.message;
    }
    return QString();
}

} // namespace brixtest
