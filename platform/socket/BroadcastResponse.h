#pragma once

#include "platform/socket/BroadcastMessage.h"

#include <memory>
#include <string>
#include <vector>

// One batch of broadcasts of a channel, in the order the platform sent them. The messages belong
// to the response (and its copies); a callback that needs one later copies it.
class BroadcastResponse
{
public:
    BroadcastResponse() = default;
    explicit BroadcastResponse(std::string channel);
    virtual ~BroadcastResponse() = default;

    const std::string &GetChannel() const { return channel_; }
    const std::vector<BroadcastMessage *> &GetMessages() const { return messages_; }

    void AddMessage(std::shared_ptr<BroadcastMessage> message);

private:
    std::string channel_;
    std::vector<BroadcastMessage *> messages_;
    std::vector<std::shared_ptr<BroadcastMessage>> owned_;
};
