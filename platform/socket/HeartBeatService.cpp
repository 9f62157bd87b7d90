/*
 * Runs the chat session's heartbeat through a HeartbeatLoop, which it replaces on each Start() and
 * drops on Stop() or destruction. A time-out fails the connection the request went out on, and
 * that reports the loss.
 */
#include "platform/socket/HeartBeatService.h"

#include "platform/socket/HeartbeatLoop.h"
#include "wire.pb.h"

// Copies settings only: a copy has no running loop until its own Start().
HeartBeatService::HeartBeatService(const HeartBeatService &other)
    : interval_(other.interval_)
    , uuid_(other.uuid_)
{}

HeartBeatService &HeartBeatService::operator=(const HeartBeatService &other)
{
    interval_ = other.interval_;
    uuid_ = other.uuid_;
    return *this;
}

HeartBeatService::~HeartBeatService()
{
    Stop();
}

void HeartBeatService::Start(const std::string &uuid)
{
    // Without this the earlier loop would keep beating, as its pending timer keeps it alive.
    Stop();
    uuid_ = uuid;
    castrel_wire::HeartBeatReq request;
    request.set_uuid(uuid);
    loop_ = std::make_shared<HeartbeatLoop>(
        castrel_wire::CMD_HEARTBEAT, castrel_wire::SUBCMD_HEARTBEAT, request.SerializeAsString(),
        interval_,
        [](const std::shared_ptr<ChatConnection> &connection) {
            connection->fail("heartbeat timed out");
        },
        nullptr);
    loop_->start();
}

void HeartBeatService::Stop()
{
    if (loop_) {
        loop_->stop();
        loop_.reset();
    }
}
