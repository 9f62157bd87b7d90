#pragma once

#include "platform/socket/BroadcastResponse.h"
#include "platform/socket/ChatConnection.h"
#include "platform/socket/SocketOptions.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// The state behind SocketClient's static interface (library-internal): the current chat
// connection, the close and broadcast callbacks, the chat session's uuid and token, and the
// options. All of it is guarded by mutex_; callbacks are copied out and called without it.
class ClientRegistry
{
public:
    using CloseCallback = std::function<void(int code)>;
    using BroadcastCallback = std::function<void(const BroadcastResponse &response)>;

    static ClientRegistry &instance();

    std::shared_ptr<ChatConnection> connect(const asio::ip::tcp::endpoint &endpoint,
                                            std::function<void()> onConnected);
    void close();
    std::shared_ptr<ChatConnection> current() const;
    // Reports NoConnection through the close callback on the library thread.
    void reportLoss();

    void setCloseCallback(CloseCallback callback);
    void setBroadcastCallback(const std::string &channel, BroadcastCallback callback);

    void setSession(const std::string &uuid, const std::string &token);
    std::string sessionUuid() const;
    std::string sessionToken() const;

    void setOptions(const SocketOptions &options);
    SocketOptions options() const;

private:
    ClientRegistry() = default;
    void connectionLost(ChatConnection *connection);
    void deliverPush(const Frame &frame);

    mutable std::mutex mutex_;
    std::shared_ptr<ChatConnection> connection_;
    CloseCallback closeCallback_;
    std::map<std::string, BroadcastCallback> broadcastCallbacks_;
    std::string sessionUuid_;
    std::string sessionToken_;
    SocketOptions options_;
};
