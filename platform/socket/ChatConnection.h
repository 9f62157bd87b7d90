#pragma once

#include "platform/socket/Frame.h"
#include "platform/socket/FrameDecoder.h"

#include <asio.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>

// One TCP connection of SocketClient to the chat server (library-internal). Everything but the
// public entry points runs on the IoRuntime thread; the entry points post their work there, so a
// caller never waits for the network and may call them from inside a callback.
class ChatConnection : public std::enable_shared_from_this<ChatConnection>
{
public:
    enum class Outcome { Replied, TimedOut, Lost };
    using ReplyHandler = std::function<void(Outcome outcome, const std::string &payload)>;
    using LostHandler = std::function<void(ChatConnection *connection, const std::string &why)>;
    using PushHandler = std::function<void(const Frame &frame)>;

    ChatConnection(asio::io_context &io, LostHandler onLost, PushHandler onPush);

    // Connects; onConnected runs once the connection stands, a failure is reported as a loss.
    void open(const asio::ip::tcp::endpoint &endpoint, std::chrono::milliseconds timeout,
              std::function<void()> onConnected);
    // Ends the connection without reporting a loss; waiting requests end as Lost at once. Frames
    // sent before are still written, and the peer's end of the connection is awaited, for at
    // most lingerTimeout; then the socket closes.
    void close(std::chrono::milliseconds lingerTimeout);
    // Ends the connection and reports the loss (e.g. after a heartbeat time-out).
    void fail(const std::string &why);
    bool isConnected() const { return connected_; }

    // Sends a request; the handler runs exactly once on the IoRuntime thread.
    void request(uint16_t command, uint16_t subCommand, std::string body,
                 std::chrono::milliseconds timeout, ReplyHandler handler);
    // Sends a frame that expects no reply.
    void sendOneWay(uint16_t command, uint16_t subCommand, std::string body);

private:
    struct Pending
    {
        uint16_t command = 0;
        uint16_t subCommand = 0;
        ReplyHandler handler;
        std::unique_ptr<asio::steady_timer> timer;
    };

    void startRequest(uint16_t command, uint16_t subCommand, std::string body,
                      std::chrono::milliseconds timeout, ReplyHandler handler);
    void enqueue(Frame frame);
    void writeNext();
    void readNext();
    void handleFrame(Frame &frame);
    void closeGracefully(std::chrono::milliseconds lingerTimeout);
    void endPending();
    void shutdown(bool reportLoss, const std::string &why);

    asio::io_context &io_;
    asio::ip::tcp::socket socket_;
    asio::steady_timer connectTimer_;
    asio::steady_timer lingerTimer_;
    LostHandler onLost_;
    PushHandler onPush_;
    FrameDecoder decoder_;
    std::array<char, 64 * 1024> readBuffer_{};
    std::deque<std::string> writeQueue_;
    std::map<uint32_t, Pending> pending_;
    uint32_t nextSequence_ = 1;
    // IoRuntime thread only. closing_: close() was called, queued frames still go out.
    bool closing_ = false;
    bool closed_ = false;
    std::atomic<bool> connected_{false};
};
