/*
 * Holds one action and one single-shot timer; each accepted call replaces the action and restarts
 * the timer, so an earlier one is dropped unrun.
 */
#include "ui/widgets/debouncer.h"

Debouncer::Debouncer(int milliseconds, QObject *parent) : QObject(parent), _milliseconds(milliseconds)
{
    _pendingTimer.setSingleShot(true);
    _pendingTimer.setTimerType(Qt::PreciseTimer);
    connect(&_pendingTimer, &QTimer::timeout, this, [this] {
        // Moved out before it runs, so an action that uses call() keeps the newly scheduled one.
        auto action = std::move(_action);
        _action = nullptr;
        if (action)
            action();
    });
}

void Debouncer::call(std::function<void()> action)
{
    if (_disposed)
        return;
    _pendingTimer.stop();
    _action = std::move(action);
    _pendingTimer.start(_milliseconds);
}

void Debouncer::cancel()
{
    _pendingTimer.stop();
    _action = nullptr;
}

void Debouncer::dispose()
{
    _disposed = true;
    cancel();
}
