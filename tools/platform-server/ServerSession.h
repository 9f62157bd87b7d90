#pragma once

#include "platform/socket/Frame.h"
#include "platform/socket/FrameDecoder.h"

#include <asio.hpp>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <string>

// One client connection of the platform server: reads frames, hands them to the server, writes
// replies and pushes. A bad frame (oversized, unknown kind) drops the connection.
class ServerSession : public std::enable_shared_from_this<ServerSession>
{
public:
    using FrameHandler = std::function<void(ServerSession &session, const Frame &frame)>;
    using ClosedHandler = std::function<void(ServerSession *session, const std::string &why)>;

    ServerSession(asio::ip::tcp::socket socket, int id, FrameHandler onFrame,
                  ClosedHandler onClosed);

    void start();
    void send(const Frame &frame);
    void close(const std::string &why);
    // Closes once every frame queued so far is written.
    void closeWhenSent(const std::string &why);

    int id() const { return id_; }

    // What the client has done on this connection.
    std::string uuid;
    bool signedIn = false;
    bool tcpAccess = false;
    std::string room;

private:
    void readNext();
    void writeNext();

    asio::ip::tcp::socket socket_;
    int id_;
    FrameHandler onFrame_;
    ClosedHandler onClosed_;
    FrameDecoder decoder_;
    std::array<char, 64 * 1024> readBuffer_{};
    std::deque<std::string> writeQueue_;
    bool closed_ = false;
    bool closeWhenSent_ = false;
    std::string closeWhy_;
};
