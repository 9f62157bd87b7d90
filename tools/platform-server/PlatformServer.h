#pragma once

#include "ControlSession.h"
#include "RequestLog.h"
#include "ServerSession.h"
#include "scenario.pb.h"

#include <asio.hpp>
#include <chrono>

#include <map>
#include <memory>
#include <set>
#include <string>

// The local platform: answers the socket library's requests from a scenario, pushes broadcasts
// into rooms, and takes commands on a control port (docs/wire-protocol.md). Runs on one thread.
class PlatformServer
{
public:
    PlatformServer(asio::io_context &io, castrel_server::Scenario scenario, RequestLog &log);

    // Listens for clients and for control connections; false with a message when it cannot.
    bool listen(const asio::ip::tcp::endpoint &clients, const asio::ip::tcp::endpoint &control,
                std::string &error);
    asio::ip::tcp::endpoint clientEndpoint() const { return clientAcceptor_.local_endpoint(); }
    asio::ip::tcp::endpoint controlEndpoint() const { return controlAcceptor_.local_endpoint(); }

    // One control command (a JSON line); returns the JSON reply.
    std::string control(const std::string &line);

private:
    void acceptClient();
    void acceptControl();
    void handleFrame(ServerSession &session, const Frame &frame);
    void reply(ServerSession &session, const Frame &request, const std::string &kind,
               google::protobuf::Message &message);
    // The request's result unless the scenario or the control interface overrides it.
    uint32_t resultFor(const std::string &kind, uint32_t normal) const;
    const castrel_server::Account *accountByName(const std::string &name, uint32_t type) const;
    const castrel_server::Account *accountByUuid(const std::string &uuid) const;
    const castrel_server::Room *room(const std::string &roomId) const;
    std::string broadcast(const castrel_server::ControlCommand &command);
    void sendBatches(std::shared_ptr<castrel_server::ControlCommand> command, uint32_t index,
                     std::chrono::steady_clock::time_point start);
    static std::string itemData(const castrel_server::BroadcastItemSpec &item,
                                const std::string &roomId, const std::string &stamp);

    asio::io_context &io_;
    castrel_server::Scenario scenario_;
    RequestLog &log_;
    asio::ip::tcp::acceptor clientAcceptor_;
    asio::ip::tcp::acceptor controlAcceptor_;
    std::map<int, std::shared_ptr<ServerSession>> sessions_;
    int nextSessionId_ = 1;
    std::set<std::string> muted_;
    std::map<std::string, std::string> rawReplies_;
    // Request kinds after whose reply the connection is closed.
    std::set<std::string> dropAfter_;
};
