#pragma once

#include <chrono>
#include <memory>
#include <string>

class HeartbeatLoop;

// The chat session's heartbeat: every interval (10 s) a heartbeat request with the session's
// uuid. A heartbeat without reply within one interval means the connection is dead: it is closed
// and SocketClient's close callback gets SocketStatus::NoConnection.
class HeartBeatService
{
public:
    HeartBeatService() = default;
    HeartBeatService(const HeartBeatService &other);
    HeartBeatService &operator=(const HeartBeatService &other);
    ~HeartBeatService();

    // Starts (or restarts) the heartbeat.
    void Start(const std::string &uuid);
    void Stop();

    // Tests and benchmarks shorten the interval; the program keeps the default.
    void SetInterval(std::chrono::milliseconds interval) { interval_ = interval; }

private:
    std::chrono::milliseconds interval_{10000};
    std::string uuid_;
    std::shared_ptr<HeartbeatLoop> loop_;
};
