#pragma once

#include "platform/socket/BaseResponse.h"

#include <functional>
#include <string>

// Room entry on the chat connection. The object holds no state.
class RoomService
{
public:
    using ResponseCallback = std::function<void(const BaseResponse &response)>;

    // Enters the room with the signed-in chat session; the reply message is a
    // castrel_wire::EnterRoomRsp (result 0: entered). After entry the room's broadcasts arrive.
    void EnterRoom(const std::string &roomId, ResponseCallback callback);
};
