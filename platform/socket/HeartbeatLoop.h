#pragma once

#include "platform/socket/ChatConnection.h"

#include <asio.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

// A request repeated on the chat connection at a fixed interval (library-internal), behind
// HeartBeatService and RoomHeartBeatService. Each beat waits one interval for its reply. While
// there is no connection it sends nothing and reports nothing: the loss itself is reported by the
// close callback.
class HeartbeatLoop : public std::enable_shared_from_this<HeartbeatLoop>
{
public:
    using TimeoutHandler = std::function<void(const std::shared_ptr<ChatConnection> &connection)>;
    using ResultHandler = std::function<void(uint32_t result)>;

    HeartbeatLoop(uint16_t command, uint16_t subCommand, std::string body,
                  std::chrono::milliseconds interval, TimeoutHandler onTimeout,
                  ResultHandler onResult);

    void start();
    // Any thread. No handler starts after it returns (one already running may finish).
    void stop();

private:
    void beat();

    asio::steady_timer timer_;
    uint16_t command_;
    uint16_t subCommand_;
    std::string body_;
    std::chrono::milliseconds interval_;
    TimeoutHandler onTimeout_;
    ResultHandler onResult_;
    std::atomic<bool> stopped_{false};
};
