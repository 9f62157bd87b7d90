#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class HeartbeatLoop;

// The room heartbeat: every interval (5 s) a room heartbeat with the session's uuid and the room.
// A beat without reply within one interval calls the function with SocketStatus::NoConnection
// and a text, and the heartbeat stops; a reply refusing the room calls it with the reply's result.
// The function runs on the library's thread.
class RoomHeartBeatService
{
public:
    using ResultCallback = std::function<void(int code, const std::string &text)>;

    RoomHeartBeatService() = default;
    RoomHeartBeatService(const RoomHeartBeatService &other);
    RoomHeartBeatService &operator=(const RoomHeartBeatService &other);
    ~RoomHeartBeatService();

    // Starts (or restarts) the room heartbeat.
    void Start(const std::string &uuid, const std::string &roomId, ResultCallback callback);
    void Stop();

    // Tests and benchmarks shorten the interval; the program keeps the default.
    void SetInterval(std::chrono::milliseconds interval) { interval_ = interval; }

private:
    std::chrono::milliseconds interval_{5000};
    std::string uuid_;
    std::string roomId_;
    std::shared_ptr<HeartbeatLoop> loop_;
};
