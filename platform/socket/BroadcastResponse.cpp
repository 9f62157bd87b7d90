/*
 * Collects a batch's messages in two parallel lists, plain pointers for readers and shared
 * pointers for ownership.
 */
#include "platform/socket/BroadcastResponse.h"

BroadcastResponse::BroadcastResponse(std::string channel)
    : channel_(std::move(channel))
{}

void BroadcastResponse::AddMessage(std::shared_ptr<BroadcastMessage> message)
{
    // The plain pointer is taken first, as the move below empties message.
    messages_.push_back(message.get());
    owned_.push_back(std::move(message));
}
