/*
 * Serialises the request message once, at construction, so later changes to that message don't
 * reach the packet.
 */
#include "platform/socket/BasePacket.h"

#include <google/protobuf/message.h>

BasePacket::BasePacket(unsigned command, unsigned subCommand,
                       const google::protobuf::Message &message)
    : command_(command)
    , subCommand_(subCommand)
{
    valid_ = message.IsInitialized() && message.SerializePartialToString(&body_) ? 1 : 0;
}
