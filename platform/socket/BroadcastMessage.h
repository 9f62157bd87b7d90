#pragma once

#include "broadcast.pb.h"

#include <memory>
#include <string>

// One item of a broadcast batch: its business type (1 public chat, 2 free gift, 3 paid gift) and
// the decoded platform message (chat_protos::PublicChatNotify, gift_protos::NotifyFreeGift,
// gift_protos::GiftNotyInfo), or null when the type is unknown or the data did not parse.
class BroadcastMessage
{
public:
    BroadcastMessage() = default;
    BroadcastMessage(int businessType, std::string payload,
                     std::shared_ptr<google::protobuf::Message> data);

    broadcast_protos::BusinessType GetBusinessType() const
    {
        return broadcast_protos::BusinessType(businessType_);
    }
    google::protobuf::Message *GetData() const { return data_.get(); }
    // The item's data as it arrived.
    const std::string &GetPayload() const { return payload_; }

    // Decodes the data of a known business type; null when it does not parse.
    static std::shared_ptr<google::protobuf::Message> decode(int businessType,
                                                             const std::string &payload);

private:
    int businessType_ = 0;
    std::string payload_;
    std::shared_ptr<google::protobuf::Message> data_;
};
