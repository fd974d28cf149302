/*
 * Keeps one map of connections, by peer port and behind one mutex, that callers share with a
 * closing thread. admit() marks a connection busy and answered() starts its idle clock; run()
 * sleeps until the earliest deadline, shuts down idle connections and later drops their entries. A
 * request that arrives too late waits in admit() and takes the connection down itself, so both
 * ways of closing meet in close().
 */
#include "idle_close.h"

#include "wire.h"

#include <algorithm>

namespace standin {

namespace {

// A closed connection's port is taken for a new connection's after this.
constexpr auto kForgetClosed = std::chrono::seconds(1);

} // namespace

// _thread is declared last in the class, so run() starts once the mutex, the map and the settings
// exist.
IdleCloser::IdleCloser(IdleClose settings, int localPort) : _settings(settings), _localPort(localPort), _thread([this] { run(); })
{ }

IdleCloser::~IdleCloser() { stop(); }

void IdleCloser::stop()
{
    {
        std::lock_guard lk(_mu);
        _stopping = true;
    }
    _cv.notify_all();
    if (_thread.joinable())
        _thread.join();
}

IdleCloser::Clock::time_point IdleCloser::closesAt(const Connection &c) const
{
    return c.idleSince + std::chrono::milliseconds(_settings.afterMs);
}

IdleCloser::Clock::time_point IdleCloser::reachesClientAt(const Connection &c) const
{
    return closesAt(c) + std::chrono::milliseconds(_settings.latencyMs);
}

IdleCloser::Connection *IdleCloser::find(int peerPort, Clock::time_point now)
{
    const auto it = _connections.find(peerPort);
    if (it == _connections.end())
        return nullptr;
    if (it->second.closedAt && now - *it->second.closedAt > kForgetClosed) {
        _connections.erase(it);
        return nullptr;
    }
    return &it->second;
}

void IdleCloser::close(int peerPort, Connection &c, Clock::time_point now)
{
    c.closedAt = now;
    c.busy = false;
    wire::shutdownConnections(_localPort, peerPort);
}

bool IdleCloser::admit(int peerPort)
{
    std::unique_lock lk(_mu);
    const auto now = Clock::now();
    Connection *c = find(peerPort, now);
    if (!c) {
        _connections[peerPort] = Connection{now, true, std::nullopt};
        return true;
    }
    if (c->closedAt)
        return false;
    c->busy = true; // the closing thread leaves a connection alone while a request is on it
    // With 1000 ms to the close and 100 ms latency, a request at 850 ms passes, while one at 950
    // ms waits until 1100 ms.
    if (now < closesAt(*c) - std::chrono::milliseconds(_settings.latencyMs))
        return true;
    // The request crossed the close on the way.
    const auto seen = reachesClientAt(*c);
    // The wait gives up the lock, yet c stays valid: map nodes do not move, and run() and find()
    // erase entries that have closedAt set, which this one lacks until close().
    _cv.wait_until(lk, seen, [this] { return _stopping; });
    close(peerPort, *c, Clock::now());
    return false;
}

void IdleCloser::answered(int peerPort)
{
    std::lock_guard lk(_mu);
    Connection *c = find(peerPort, Clock::now());
    if (!c || c->closedAt)
        return;
    c->busy = false;
    c->idleSince = Clock::now();
    // Wakes run(), which may be asleep with no deadline.
    _cv.notify_all();
}

void IdleCloser::run()
{
    std::unique_lock lk(_mu);
    while (!_stopping) {
        const auto now = Clock::now();
        std::optional<Clock::time_point> next;
        const auto wakeAt = [&next](Clock::time_point t) { next = next ? std::min(*next, t) : t; };
        for (auto it = _connections.begin(); it != _connections.end();) {
            Connection &c = it->second;
            if (c.closedAt && now - *c.closedAt > kForgetClosed) {
                it = _connections.erase(it);
                continue;
            }
            if (!c.closedAt && !c.busy && reachesClientAt(c) <= now)
                close(it->first, c, now);
            if (c.closedAt)
                wakeAt(*c.closedAt + kForgetClosed);
            else if (!c.busy)
                wakeAt(reachesClientAt(c));
            ++it;
        }
        if (next)
            _cv.wait_until(lk, *next);
        else
            _cv.wait(lk);
    }
}

} // namespace standin
