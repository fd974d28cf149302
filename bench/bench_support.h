#pragma once

// Small helpers of the benchmarks: running a task to its end on an event loop, the longest
// stall of the event loop while something runs, and medians.

#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <vector>

namespace bench {

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

namespace detail {
inline QCoro::Task<void> finishInto(QCoro::Task<void> task, bool *done, QEventLoop *loop)
{
    co_await task;
    *done = true;
    loop->quit();
}
template <typename T> QCoro::Task<void> finishInto(QCoro::Task<T> task, std::optional<T> *out, bool *done, QEventLoop *loop)
{
    out->emplace(co_await task);
    *done = true;
    loop->quit();
}
} // namespace detail

// Runs `task` until it ends, spinning an event loop meanwhile.
inline void run(QCoro::Task<void> task)
{
    QEventLoop loop;
    bool done = false;
    auto finishing = detail::finishInto(std::move(task), &done, &loop);
    if (!done)
        loop.exec();
}

// The same for a task with an answer.
template <typename T> T result(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::optional<T> out;
    auto finishing = detail::finishInto(std::move(task), &out, &done, &loop);
    if (!done)
        loop.exec();
    return std::move(*out);
}

// Ticks every millisecond on the event loop and keeps the longest gap between two ticks.
class StallProbe {
public:
    StallProbe()
    {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        _longestNs = 0;
        _clock.start();
        _last = 0;
        _timer.start();
    }
    // The longest gap in milliseconds, the last one (up to now) included.
    double stop()
    {
        tick();
        _timer.stop();
        return double(_longestNs) / 1e6;
    }

private:
    void tick()
    {
        const qint64 now = _clock.nsecsElapsed();
        _longestNs = std::max(_longestNs, now - _last);
        _last = now;
    }
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _last = 0;
    qint64 _longestNs = 0;
};

// The longest event-loop stall while `start()`'s task runs: the probe ticks for a moment, the
// task starts from the event loop, and the probe stops once the task has ended.
template <typename MakeTask> double longestStall(MakeTask start)
{
    StallProbe probe;
    QEventLoop loop;
    bool done = false;
    QCoro::Task<void> finishing;
    probe.start();
    QTimer::singleShot(5, [&] { finishing = detail::finishInto(start(), &done, &loop); });
    loop.exec();
    const double stall = probe.stop();
    return stall;
}

} // namespace bench
