/*
 * Keeps the process's one current chat connection and routes what arrives on it to the registered
 * callbacks. connect() swaps a new ChatConnection in and closes the one before; the handlers it
 * passes lead back to connectionLost() and deliverPush(), which take the matching callback out
 * under the mutex and call it after unlocking. The setters may therefore be called from any
 * thread, also from inside a callback.
 */
#include "platform/socket/ClientRegistry.h"

#include "platform/socket/IoRuntime.h"
#include "platform/socket/SocketStatus.h"
#include "wire.pb.h"

ClientRegistry &ClientRegistry::instance()
{
    // Lives as long as the process, like the runtime its connection runs on.
    static auto *registry = new ClientRegistry;
    return *registry;
}

std::shared_ptr<ChatConnection> ClientRegistry::connect(const asio::ip::tcp::endpoint &endpoint,
                                                        std::function<void()> onConnected)
{
    // The handlers can hold a plain this because the registry is never destroyed.
    auto connection = std::make_shared<ChatConnection>(
        IoRuntime::instance().context(),
        [this](ChatConnection *lost, const std::string &) { connectionLost(lost); },
        [this](const Frame &frame) { deliverPush(frame); });
    std::shared_ptr<ChatConnection> previous;
    int timeoutMs;
    int closeTimeoutMs;
    {
        // Swap and option reads share one lock, so current() sees either the old or the new
        // connection, and close() and open() below run without the mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        previous = std::move(connection_);
        connection_ = connection;
        timeoutMs = options_.connectTimeoutMs;
        closeTimeoutMs = options_.closeTimeoutMs;
    }
    // The old connection has already left connection_, so a loss it still reports no longer
    // matches in connectionLost().
    if (previous)
        previous->close(std::chrono::milliseconds(closeTimeoutMs));
    connection->open(endpoint, std::chrono::milliseconds(timeoutMs), std::move(onConnected));
    return connection;
}

void ClientRegistry::close()
{
    std::shared_ptr<ChatConnection> connection;
    int closeTimeoutMs;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The move leaves connection_ null: a second close() does nothing, and current() returns
        // null until the next connect().
        connection = std::move(connection_);
        closeTimeoutMs = options_.closeTimeoutMs;
    }
    if (connection)
        connection->close(std::chrono::milliseconds(closeTimeoutMs));
}

std::shared_ptr<ChatConnection> ClientRegistry::current() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connection_;
}

void ClientRegistry::reportLoss()
{
    // Posting keeps the callback off the caller's stack. It is looked up when the task runs, so
    // one set in the meantime is the one called.
    asio::post(IoRuntime::instance().context(), [this] {
        CloseCallback callback;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            callback = closeCallback_;
        }
        if (callback)
            callback(SocketStatus::NoConnection);
    });
}

// The pointer serves only for the comparison. connection_ stays set after a loss, so users of
// current() must check isConnected() as well as null.
void ClientRegistry::connectionLost(ChatConnection *connection)
{
    CloseCallback callback;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A replaced connection ends quietly; only the current one reports.
        if (connection_.get() != connection)
            return;
        callback = closeCallback_;
    }
    if (callback)
        callback(SocketStatus::NoConnection);
}

void ClientRegistry::deliverPush(const Frame &frame)
{
    if (frame.command != castrel_wire::CMD_BROADCAST ||
        frame.subCommand != castrel_wire::SUBCMD_BROADCAST_PUSH)
        return;
    broadcast_protos::BroadcastNotify notify;
    if (!notify.ParseFromString(frame.payload))
        return;
    BroadcastCallback callback;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The channel is looked up before the items are decoded, so a push nobody listens to costs
        // only the parse.
        auto it = broadcastCallbacks_.find(notify.channel());
        if (it == broadcastCallbacks_.end())
            return;
        callback = it->second;
    }
    BroadcastResponse response(notify.channel());
    for (const broadcast_protos::BroadcastItem &item : notify.items()) {
        const int type = int(item.business_type());
        response.AddMessage(std::make_shared<BroadcastMessage>(
            type, item.data(), BroadcastMessage::decode(type, item.data())));
    }
    // This is a copy: removing the channel's callback meanwhile doesn't stop this call.
    callback(response);
}

void ClientRegistry::setCloseCallback(CloseCallback callback)
{
    std::lock_guard<std::mutex> lock(mutex_);
    closeCallback_ = std::move(callback);
}

void ClientRegistry::setBroadcastCallback(const std::string &channel, BroadcastCallback callback)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty function unregisters the channel, so the map holds only callable entries and
    // deliverPush() needs no check.
    if (callback)
        broadcastCallbacks_[channel] = std::move(callback);
    else
        broadcastCallbacks_.erase(channel);
}

void ClientRegistry::setSession(const std::string &uuid, const std::string &token)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sessionUuid_ = uuid;
    sessionToken_ = token;
}

std::string ClientRegistry::sessionUuid() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sessionUuid_;
}

std::string ClientRegistry::sessionToken() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sessionToken_;
}

void ClientRegistry::setOptions(const SocketOptions &options)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Time-outs are read at each connect() and close(), so a change leaves a connect already under
    // way as it is.
    options_ = options;
}

SocketOptions ClientRegistry::options() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return options_;
}
