#pragma once

// Small helpers of the benchmarks: running a task to its end on an event loop, the stalls of
// the event loop while something runs, medians, CPU time and pinning to two cores.

#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <QDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <sched.h>
#include <time.h>
#include <sys/resource.h>

namespace bench {

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The user and system time of the whole process (all threads) so far, in milliseconds.
inline double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Ratios of alternated pairs, reported as their median with min and max.
struct Ratios {
    std::vector<double> values;
    void add(double numerator, double denominator)
    {
        if (denominator > 0)
            values.push_back(numerator / denominator);
    }
    // "name: median", then "name_min: ..." and "name_max: ...".
    void print(const std::string &name) const
    {
        const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
        std::printf("%s: %.2f\n", name.c_str(), median(values));
        std::printf("%s_min: %.2f\n", name.c_str(), values.empty() ? 0.0 : *lo);
        std::printf("%s_max: %.2f\n", name.c_str(), values.empty() ? 0.0 : *hi);
    }
};

// Pins every thread of the process (and the threads they start later) to the first two cores
// it may run on, and gives the earlier mask back when it leaves scope.
class TwoCores {
public:
    TwoCores()
    {
        CPU_ZERO(&_before);
        sched_getaffinity(0, sizeof _before, &_before);
        CPU_ZERO(&_pinned);
        for (int cpu = 0, n = 0; cpu < CPU_SETSIZE && n < 2; ++cpu) {
            if (CPU_ISSET(cpu, &_before)) {
                CPU_SET(cpu, &_pinned);
                if (n++)
                    _cores += ',';
                _cores += std::to_string(cpu);
            }
        }
        apply(_pinned);
    }
    ~TwoCores() { apply(_before); }
    TwoCores(const TwoCores &) = delete;
    TwoCores &operator=(const TwoCores &) = delete;
    const std::string &cores() const { return _cores; }

private:
    static void apply(const cpu_set_t &mask)
    {
        for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            sched_setaffinity(pid_t(task.toInt()), sizeof mask, &mask);
    }
    cpu_set_t _before;
    cpu_set_t _pinned;
    std::string _cores;
};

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

// Ticks every millisecond on the event loop and keeps the longest gap between two ticks and
// the number of gaps over 16 ms (a frame).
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
        _longestCpuNs = 0;
        _longestEndNs = 0;
        _overFrame = 0;
        _clock.start();
        _last = 0;
        _lastCpu = threadCpuNs();
        _timer.start();
    }
    // The longest gap in milliseconds, the last one (up to now) included.
    double stop()
    {
        tick();
        _timer.stop();
        return double(_longestNs) / 1e6;
    }
    // The gaps over 16 ms so far.
    int overFrame() const { return _overFrame; }
    // The CPU time the probing thread itself spent inside the longest gap, in milliseconds.
    double longestCpuMs() const { return double(_longestCpuNs) / 1e6; }
    // When the longest gap ended, in milliseconds from start().
    double longestEndMs() const { return double(_longestEndNs) / 1e6; }

private:
    static qint64 threadCpuNs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }
    void tick()
    {
        const qint64 now = _clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        if (now - _last > _longestNs) {
            _longestNs = now - _last;
            _longestCpuNs = cpu - _lastCpu;
            _longestEndNs = now;
        }
        if (now - _last > 16'000'000)
            ++_overFrame;
        _last = now;
        _lastCpu = cpu;
    }
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _last = 0;
    qint64 _lastCpu = 0;
    qint64 _longestNs = 0;
    qint64 _longestCpuNs = 0;
    qint64 _longestEndNs = 0;
    int _overFrame = 0;
};

// The event loop's stalls while a task ran.
struct Stalls {
    double longestMs = 0;
    double longestCpuMs = 0; // the event loop's own CPU time inside the longest stall
    double longestEndMs = 0; // when the longest stall ended, from the probe's start
    int overFrame = 0;
    double elapsedMs = 0;
};

// The event-loop stalls while `start()`'s task runs: the probe ticks for a moment, the
// task starts from the event loop, and the probe stops once the task has ended.
template <typename MakeTask> Stalls stallsDuring(MakeTask start)
{
    StallProbe probe;
    QEventLoop loop;
    bool done = false;
    QCoro::Task<void> finishing;
    QElapsedTimer clock;
    probe.start();
    QTimer::singleShot(5, [&] {
        clock.start();
        finishing = detail::finishInto(start(), &done, &loop);
    });
    loop.exec();
    Stalls stalls;
    stalls.elapsedMs = double(clock.nsecsElapsed()) / 1e6;
    stalls.longestMs = probe.stop();
    stalls.longestCpuMs = probe.longestCpuMs();
    stalls.longestEndMs = probe.longestEndMs();
    stalls.overFrame = probe.overFrame();
    return stalls;
}

template <typename MakeTask> double longestStall(MakeTask start) { return stallsDuring(start).longestMs; }

} // namespace bench
