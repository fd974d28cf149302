#pragma once

// Closes keep-alive connections that stay idle (Options::idleClose), the way servers and proxies
// do. A connection is known by its peer port; its idle time starts when an answer on it has been
// written. A request that crosses the close on its way is held unread until the close reaches the
// client, then lost with the connection: it never reaches the handlers or the request log.

#include "standin/server.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace standin {

class IdleCloser {
public:
    IdleCloser(IdleClose settings, int localPort);
    ~IdleCloser();
    IdleCloser(const IdleCloser &) = delete;
    IdleCloser &operator=(const IdleCloser &) = delete;

    // A request has arrived on the connection from `peerPort`. False when it crossed the close:
    // the call returns once the connection is closed, and the request must stay unanswered.
    bool admit(int peerPort);
    // The answer on that connection has been written.
    void answered(int peerPort);
    // Ends the closing thread and releases held requests. Idempotent.
    void stop();

private:
    using Clock = std::chrono::steady_clock;
    struct Connection {
        Clock::time_point idleSince;
        bool busy = false;
        std::optional<Clock::time_point> closedAt;
    };

    // When the server closes the connection, and when the client sees it.
    Clock::time_point closesAt(const Connection &c) const;
    Clock::time_point reachesClientAt(const Connection &c) const;
    // The entry of the connection on that port, closed ones included until they are forgotten (a
    // later connection may reuse the port).
    Connection *find(int peerPort, Clock::time_point now);
    void close(int peerPort, Connection &c, Clock::time_point now);
    void run();

    const IdleClose _settings;
    const int _localPort;
    std::mutex _mu;
    std::condition_variable _cv;
    bool _stopping = false;
    std::map<int, Connection> _connections;
    std::thread _thread;
};

} // namespace standin
