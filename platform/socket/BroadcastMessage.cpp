/*
 * Turns one broadcast item into a typed protobuf message. The business type alone selects the
 * message class, and the payload is then parsed into it.
 */
#include "platform/socket/BroadcastMessage.h"

#include "chat.pb.h"
#include "gift.pb.h"

// Doesn't decode by itself: the caller passes the result of decode, which may be null, and the
// payload is kept beside it.
BroadcastMessage::BroadcastMessage(int businessType, std::string payload,
                                   std::shared_ptr<google::protobuf::Message> data)
    : businessType_(businessType)
    , payload_(std::move(payload))
    , data_(std::move(data))
{}

std::shared_ptr<google::protobuf::Message> BroadcastMessage::decode(int businessType,
                                                                    const std::string &payload)
{
    std::shared_ptr<google::protobuf::Message> message;
    switch (businessType) {
    case broadcast_protos::BusinessType_PublicChat:
        message = std::make_shared<chat_protos::PublicChatNotify>();
        break;
    case broadcast_protos::BusinessType_FreeGift:
        message = std::make_shared<gift_protos::NotifyFreeGift>();
        break;
    case broadcast_protos::BusinessType_PaidGift:
        message = std::make_shared<gift_protos::GiftNotyInfo>();
        break;
    default:
        return nullptr;
    }
    // A failed parse drops the half-filled message, so callers see a whole one or null.
    if (!message->ParseFromString(payload))
        return nullptr;
    return message;
}
