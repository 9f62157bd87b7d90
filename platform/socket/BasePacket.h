#pragma once

#include <string>

namespace google::protobuf {
class Message;
}

// A request as it goes on the wire: command, sub-command and the serialised request message.
class BasePacket
{
public:
    // Serialises the message into the body; a message that lacks a required field leaves the
    // packet invalid, and the client then fails it instead of sending it.
    BasePacket(unsigned command, unsigned subCommand, const google::protobuf::Message &message);
    virtual ~BasePacket() = default;

    unsigned GetCommand() const { return command_; }
    unsigned GetSubCommand() const { return subCommand_; }
    const std::string &GetBody() const { return body_; }
    bool IsValid() const { return valid_ != 0; }

private:
    unsigned command_ = 0;
    unsigned subCommand_ = 0;
    std::string body_;
    int valid_ = 0;
};
