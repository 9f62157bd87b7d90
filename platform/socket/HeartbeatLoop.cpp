/*
 * Sends the same request once per interval over whichever connection is current, and hands
 * time-outs and non-zero results to the handlers. start() and stop() post to the IoRuntime thread,
 * where beat() runs and re-arms the timer. Each posted task, timer wait and request holds a
 * shared_ptr to the loop, so it must be owned by one before start() and outlives its owner's
 * reset.
 */
#include "platform/socket/HeartbeatLoop.h"

#include "platform/socket/ClientRegistry.h"
#include "platform/socket/IoRuntime.h"
#include "wire.pb.h"

HeartbeatLoop::HeartbeatLoop(uint16_t command, uint16_t subCommand, std::string body,
                             std::chrono::milliseconds interval, TimeoutHandler onTimeout,
                             ResultHandler onResult)
    : timer_(IoRuntime::instance().context())
    , command_(command)
    , subCommand_(subCommand)
    , body_(std::move(body))
    , interval_(interval)
    , onTimeout_(std::move(onTimeout))
    , onResult_(std::move(onResult))
{}

void HeartbeatLoop::start()
{
    asio::post(timer_.get_executor(), [self = shared_from_this()] { self->beat(); });
}

void HeartbeatLoop::stop()
{
    // The flag comes first: if the timer has already expired, cancel() comes too late, and beat()
    // ends the loop by this check.
    stopped_ = true;
    asio::post(timer_.get_executor(), [self = shared_from_this()] { self->timer_.cancel(); });
}

void HeartbeatLoop::beat()
{
    if (stopped_)
        return;
    std::shared_ptr<ChatConnection> connection = ClientRegistry::instance().current();
    if (connection && connection->isConnected()) {
        // The connection stores this handler until the request ends; a shared_ptr in it would make
        // the connection keep itself alive.
        std::weak_ptr<ChatConnection> weakConnection = connection;
        connection->request(command_, subCommand_, body_, interval_,
                            [self = shared_from_this(), weakConnection](
                                ChatConnection::Outcome outcome, const std::string &payload) {
                                if (self->stopped_)
                                    return;
                                if (outcome == ChatConnection::Outcome::TimedOut) {
                                    if (auto timedOut = weakConnection.lock())
                                        self->onTimeout_(timedOut);
                                    return;
                                }
                                // Both heartbeat replies carry only a result.
                                castrel_wire::HeartBeatRsp reply;
                                if (outcome == ChatConnection::Outcome::Replied &&
                                    reply.ParseFromString(payload) && reply.result() != 0 &&
                                    self->onResult_)
                                    self->onResult_(reply.result());
                            });
    }
    // Re-armed even without a connection, so beats resume by themselves once a new one stands.
    timer_.expires_after(interval_);
    timer_.async_wait([self = shared_from_this()](const std::error_code &error) {
        if (!error)
            self->beat();
    });
}
