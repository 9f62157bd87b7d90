#pragma once

#include "platform/socket/FrameDecoder.h"
#include "platform/socket/SocketOptions.h"

#include <asio.hpp>

#include <array>
#include <chrono>
#include <functional>
#include <string>

namespace google::protobuf {
class Message;
}

// A short-lived connection for LoginService's synchronous requests (library-internal). It runs its
// own Asio context on the calling thread, so the call blocks that thread only, and every step has
// a deadline (SocketOptions).
class RequestChannel
{
public:
    explicit RequestChannel(const SocketOptions &options);
    ~RequestChannel();

    // Resolves and connects to the request server; false when none is set or it cannot be reached
    // in time.
    bool open();
    // Sends one request and decodes its reply into reply. false when no reply came in time, the
    // connection broke or the reply did not parse (badReply() tells which).
    bool call(uint16_t command, uint16_t subCommand, const google::protobuf::Message &request,
              google::protobuf::Message &reply);

    bool badReply() const { return badReply_; }
    const std::string &error() const { return error_; }

private:
    // Runs the context until done is set; past the deadline it cancels (cancel, then the socket).
    bool runUntilDone(const bool &done, std::chrono::steady_clock::time_point deadline,
                      const std::function<void()> &cancel = {});
    bool readReply(uint32_t sequence, uint16_t command, uint16_t subCommand, std::string &payload,
                   std::chrono::steady_clock::time_point deadline);

    SocketOptions options_;
    asio::io_context io_;
    asio::ip::tcp::socket socket_;
    FrameDecoder decoder_;
    std::array<char, 16 * 1024> readBuffer_{};
    uint32_t nextSequence_ = 1;
    bool badReply_ = false;
    std::string error_;
};
