#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// A restartable delay: of several calls within `milliseconds`, only the last one runs
// its action, `milliseconds` after that call. Owned by the screen whose field it serves;
// `dispose()` (or destruction) cancels the pending action.
class Debouncer : public QObject {
    Q_OBJECT
public:
    explicit Debouncer(int milliseconds, QObject *parent = nullptr);

    void call(std::function<void()> action);
    // Drops the pending action; later calls schedule again.
    void cancel();
    void dispose();

    int milliseconds() const { return _milliseconds; }
    bool isPending() const { return _pendingTimer.isActive(); }

private:
    int _milliseconds;
    QTimer _pendingTimer;
    std::function<void()> _action;
    bool _disposed = false;
};
