/*
 * Connection control is passed on to ClientRegistry, and each RequestPacket is taken from sending
 * to its completion. TrySendRequest checks the packet, sends it on the current connection and
 * turns the outcome into a BaseResponse: the parsed reply, or a failure code with a text.
 */
#include "platform/socket/SocketClient.h"

#include "platform/socket/ClientRegistry.h"
#include "platform/socket/IoRuntime.h"
#include "platform/socket/SocketStatus.h"

#include <memory>

namespace {

// Every outcome passes through here, so a one-way packet calls nothing even when it fails.
void complete(const RequestPacket &packet, BaseResponse response)
{
    if (packet.ExpectsReply() && packet.GetCompletion())
        packet.GetCompletion()(response);
}

BaseResponse failure(int code, const std::string &why)
{
    BaseResponse response;
    response.SetCode(unsigned(code));
    response.SetErrorText(why);
    return response;
}

} // namespace

int SocketClient::Connect(const std::string &ipv4, unsigned short port, ConnectCallback onConnected)
{
    // Only a numeric IPv4 address is accepted; a host name gives -1 and is reported as a loss.
    asio::error_code error;
    const asio::ip::address_v4 address = asio::ip::make_address_v4(ipv4, error);
    if (error) {
        ClientRegistry::instance().reportLoss();
        return -1;
    }
    ClientRegistry::instance().connect(asio::ip::tcp::endpoint(address, port),
                                       std::move(onConnected));
    // 0 says that the address was valid, not that the connection stands.
    return 0;
}

bool SocketClient::IsConnected()
{
    auto connection = ClientRegistry::instance().current();
    return connection && connection->isConnected();
}

void SocketClient::Close()
{
    ClientRegistry::instance().close();
}

void SocketClient::SetSocketCloseCallBack(CloseCallback callback)
{
    ClientRegistry::instance().setCloseCallback(std::move(callback));
}

void SocketClient::TrySendRequest(RequestPacket *rawPacket)
{
    if (!rawPacket)
        return;
    // Takes ownership: the caller must not delete or reuse the packet, which lives until the last
    // handler holding it is gone.
    std::shared_ptr<RequestPacket> packet(rawPacket);
    auto connection = ClientRegistry::instance().current();
    auto failLater = [packet](const std::string &why) {
        // Posted rather than called, so the completion does not run inside TrySendRequest on the
        // caller's stack.
        asio::post(IoRuntime::instance().context(),
                   [packet, why] { complete(*packet, failure(SocketStatus::NoConnection, why)); });
    };
    // Checked before the connection, so an incomplete message is named as the reason even when
    // offline.
    if (!packet->IsValid()) {
        failLater("request message incomplete");
        return;
    }
    if (!connection) {
        failLater("not connected");
        return;
    }
    if (!packet->ExpectsReply()) {
        connection->sendOneWay(uint16_t(packet->GetCommand()), uint16_t(packet->GetSubCommand()),
                               packet->GetBody());
        return;
    }
    // Zero or a negative value takes the general time-out.
    const int timeoutMs = packet->GetTimeoutMs() > 0
                              ? packet->GetTimeoutMs()
                              : ClientRegistry::instance().options().requestTimeoutMs;
    connection->request(
        uint16_t(packet->GetCommand()), uint16_t(packet->GetSubCommand()), packet->GetBody(),
        std::chrono::milliseconds(timeoutMs),
        [packet](ChatConnection::Outcome outcome, const std::string &payload) {
            if (outcome == ChatConnection::Outcome::TimedOut) {
                complete(*packet, failure(SocketStatus::NoConnection, "no reply in time"));
                return;
            }
            if (outcome == ChatConnection::Outcome::Lost) {
                complete(*packet, failure(SocketStatus::NoConnection, "connection lost"));
                return;
            }
            BaseResponse response;
            // A missing parse function counts as a failed parse. The response is replaced as a
            // whole, so nothing half-filled reaches the completion.
            if (!packet->GetParseFunction() || !packet->GetParseFunction()(payload, response))
                response = failure(SocketStatus::BadReply, "reply did not parse");
            complete(*packet, response);
        });
}

void SocketClient::SetOptions(const SocketOptions &options)
{
    ClientRegistry::instance().setOptions(options);
}

SocketOptions SocketClient::Options()
{
    return ClientRegistry::instance().options();
}
