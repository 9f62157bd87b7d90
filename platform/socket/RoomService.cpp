/*
 * Room entry is a single chat request: it takes the uuid that Login stored in ClientRegistry and
 * decodes the reply with parseReply, so sign-in comes first.
 */
#include "platform/socket/RoomService.h"

#include "platform/socket/ClientRegistry.h"
#include "platform/socket/ReplyParser.h"
#include "platform/socket/SocketClient.h"
#include "wire.pb.h"

void RoomService::EnterRoom(const std::string &roomId, ResponseCallback callback)
{
    castrel_wire::EnterRoomReq request;
    request.set_roomid(roomId);
    request.set_uuid(ClientRegistry::instance().sessionUuid());
    SocketClient::TrySendRequest(new RequestPacket(
        "enterRoom", castrel_wire::CMD_ROOM, castrel_wire::SUBCMD_ENTER_ROOM, request, true,
        std::move(callback), parseReply<castrel_wire::EnterRoomRsp>));
}
