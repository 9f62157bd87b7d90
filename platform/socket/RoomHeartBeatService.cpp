/*
 * Start serializes one room heartbeat and gives it to a HeartbeatLoop that repeats it, with the
 * loop's time-out and refusal wired to the caller's callback. Stop and the destructor end the
 * loop. Copies take the settings but not the loop.
 */
#include "platform/socket/RoomHeartBeatService.h"

#include "platform/socket/HeartbeatLoop.h"
#include "platform/socket/SocketStatus.h"
#include "wire.pb.h"

RoomHeartBeatService::RoomHeartBeatService(const RoomHeartBeatService &other)
    : interval_(other.interval_)
    , uuid_(other.uuid_)
    , roomId_(other.roomId_)
{}

// A loop already running here keeps beating with its old uuid and room until the next Start or
// Stop.
RoomHeartBeatService &RoomHeartBeatService::operator=(const RoomHeartBeatService &other)
{
    interval_ = other.interval_;
    uuid_ = other.uuid_;
    roomId_ = other.roomId_;
    return *this;
}

RoomHeartBeatService::~RoomHeartBeatService()
{
    Stop();
}

void RoomHeartBeatService::Start(const std::string &uuid, const std::string &roomId,
                                 ResultCallback callback)
{
    Stop();
    uuid_ = uuid;
    roomId_ = roomId;
    castrel_wire::RoomHeartBeatReq request;
    request.set_uuid(uuid);
    request.set_roomid(roomId);
    // The loop stops itself after a time-out; it reaches itself through a weak pointer.
    auto loop = std::make_shared<std::weak_ptr<HeartbeatLoop>>();
    loop_ = std::make_shared<HeartbeatLoop>(
        castrel_wire::CMD_ROOM, castrel_wire::SUBCMD_ROOM_HEARTBEAT, request.SerializeAsString(),
        interval_,
        [callback, loop](const std::shared_ptr<ChatConnection> &) {
            if (auto self = loop->lock())
                self->stop();
            if (callback)
                callback(SocketStatus::NoConnection, "room heartbeat timed out");
        },
        [callback](uint32_t result) {
            // A refusal is only reported; unlike the time-out handler, this one does not stop the
            // loop.
            if (callback)
                callback(int(result), "room heartbeat refused");
        });
    *loop = loop_;
    // Start only once the weak pointer is filled, or an early time-out could not find the loop to
    // stop it.
    loop_->start();
}

void RoomHeartBeatService::Stop()
{
    if (loop_) {
        loop_->stop();
        loop_.reset();
    }
}
