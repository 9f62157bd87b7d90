/*
 * Keeps what SocketClient needs to finish a request, while BasePacket takes the command,
 * sub-command and message.
 */
#include "platform/socket/RequestPacket.h"

RequestPacket::RequestPacket(const std::string &name, unsigned command, unsigned subCommand,
                             const google::protobuf::Message &request, bool expectsReply,
                             Completion completion, ParseFunction parse)
    : BasePacket(command, subCommand, request)
    , name_(name)
    , expectsReply_(expectsReply)
    , completion_(std::move(completion))
    , parse_(std::move(parse))
{}
