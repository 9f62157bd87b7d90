#pragma once

#include "platform/socket/BasePacket.h"
#include "platform/socket/BaseResponse.h"

#include <functional>
#include <string>

// A request of the caller's own for SocketClient::TrySendRequest: the packet, its name (for
// logs), whether a reply is awaited, the completion and the parse function.
//
// When a reply arrives, the parse function gets its payload and fills the response (SetCode,
// SetData) and returns 1; returning 0 means the payload did not parse, and the completion then
// gets SocketStatus::BadReply with no message. No reply within the time-out, a lost connection or
// no connection at all give SocketStatus::NoConnection with no message. The completion runs
// exactly once, on a library thread, when expectsReply is true; otherwise the request is sent
// and nothing is called.
class RequestPacket : public BasePacket
{
public:
    using Completion = std::function<void(const BaseResponse &response)>;
    using ParseFunction = std::function<int(const std::string &payload, BaseResponse &response)>;

    RequestPacket(const std::string &name, unsigned command, unsigned subCommand,
                  const google::protobuf::Message &request, bool expectsReply,
                  Completion completion, ParseFunction parse);

    const std::string &GetName() const { return name_; }
    bool ExpectsReply() const { return expectsReply_; }
    const Completion &GetCompletion() const { return completion_; }
    const ParseFunction &GetParseFunction() const { return parse_; }

    // Time-out of this request in milliseconds; 0 takes SocketOptions::requestTimeoutMs.
    int GetTimeoutMs() const { return timeoutMs_; }
    void SetTimeoutMs(int milliseconds) { timeoutMs_ = milliseconds; }

private:
    std::string name_;
    bool expectsReply_ = false;
    int timeoutMs_ = 0;
    Completion completion_;
    ParseFunction parse_;
};
