/*
 * Plays the platform's side for connected clients. One acceptor takes framed protobuf requests and
 * answers them from a scenario; the other takes JSON control lines that alter the answers or push
 * broadcasts. A request passes through handleFrame, which logs it, applies the mute set, works out
 * the normal result and lets resultFor override it, and then through reply, which may swap the
 * payload or end the connection. Control commands change the same members, so they act from the
 * next request on. Those members are used without locks, so a single thread must run the
 * io_context.
 */
#include "PlatformServer.h"

#include "broadcast.pb.h"
#include "chat.pb.h"
#include "gift.pb.h"
#include "login.pb.h"
#include "persona.pb.h"
#include "privilege.pb.h"
#include "wire.pb.h"

#include <google/protobuf/util/json_util.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace {

// Packs both numbers into one value so that a single switch can match the pair, and is constexpr
// so that it can form case labels. The sub-command must stay below 65536 or it would run into the
// command's half; 2 and 3 give 0x20003.
constexpr uint32_t key(uint32_t command, uint32_t subCommand)
{
    return (command << 16) | subCommand;
}

// The kind of each request, as the request log, mute and reply codes name it.
std::string kindOf(const Frame &frame)
{
    // These names are also the keys for raw replies and dropAfter, so renaming one breaks the
    // scenarios and control commands that use it.
    switch (key(frame.command, frame.subCommand)) {
    case key(login_protos::CMD_LOGIN, login_protos::SUBCMD_GET_TOKEN):
        return "login";
    case key(login_protos::CMD_LOGIN, login_protos::SUBCMD_QUERY_TOKEN):
        return "queryToken";
    case key(login_protos::CMD_LOGIN, login_protos::SUBCMD_GET_PHONE_VERIFY_CODE):
        return "phoneCode";
    case key(login_protos::CMD_LOGIN, login_protos::SUBCMD_TCPACCESS):
        return "tcpAccess";
    case key(persona_protos::CMD_PERSONA, persona_protos::SUBCMD_GET_ARTIST_INFO):
        return "artistInfo";
    case key(privilege_protos::CMD_PRIVILEGE, privilege_protos::SUBCMD_USER_ALL_ROOMAUTHORITY):
        return "privileges";
    case key(privilege_protos::CMD_PRIVILEGE, privilege_protos::SUBCMD_REQUIRE_GO_LIVE):
        return "goLive";
    case key(castrel_wire::CMD_SESSION, castrel_wire::SUBCMD_LOGOUT):
        return "logout";
    case key(castrel_wire::CMD_SESSION, castrel_wire::SUBCMD_CHANNEL_BAN_LIST):
        return "banList";
    case key(castrel_wire::CMD_ROOM, castrel_wire::SUBCMD_ENTER_ROOM):
        return "enterRoom";
    case key(castrel_wire::CMD_ROOM, castrel_wire::SUBCMD_ROOM_HEARTBEAT):
        return "roomHeartbeat";
    case key(castrel_wire::CMD_HEARTBEAT, castrel_wire::SUBCMD_HEARTBEAT):
        return "heartbeat";
    case key(gift_protos::CMD_SEND_GIFT, gift_protos::SUBCMD_GET_GIFT_TYPE):
        return "giftConfig";
    default:
        // Empty marks a pair not listed above; handleFrame logs such a request and sends no reply.
        return std::string();
    }
}

// Builds the error answer by hand. Quotes and backslashes get a backslash in front, so the text
// say "x" cannot end the JSON string early.
std::string jsonError(const std::string &text)
{
    std::string escaped;
    for (char c : text) {
        if (c == '"' || c == '\\')
            escaped += '\\';
        // The control protocol ends an answer at a newline, so one inside the text becomes a
        // space.
        escaped += (c == '\n' ? ' ' : c);
    }
    return "{\"ok\":false,\"error\":\"" + escaped + "\"}";
}

} // namespace

PlatformServer::PlatformServer(asio::io_context &io, castrel_server::Scenario scenario,
                               RequestLog &log)
    : io_(io)
    , scenario_(std::move(scenario))
    , log_(log)
    , clientAcceptor_(io)
    , controlAcceptor_(io)
{}

// Opens both sockets before accepting on either one. On failure it returns false with the address
// and reason in error, and no accept loop has been started.
bool PlatformServer::listen(const asio::ip::tcp::endpoint &clients,
                            const asio::ip::tcp::endpoint &control, std::string &error)
{
    // Each step runs only while ec is still clear, so the first failure skips the others and its
    // message is the one reported.
    for (auto [acceptor, endpoint] :
         {std::pair{&clientAcceptor_, clients}, std::pair{&controlAcceptor_, control}}) {
        asio::error_code ec;
        acceptor->open(endpoint.protocol(), ec);
        // Has to be set before bind, where it takes effect; it lets a restarted server reuse a
        // port whose old connections are still winding down.
        if (!ec)
            acceptor->set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
        if (!ec)
            acceptor->bind(endpoint, ec);
        if (!ec)
            acceptor->listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            error = "cannot listen on " + endpoint.address().to_string() + ":" +
                    std::to_string(endpoint.port()) + ": " + ec.message();
            return false;
        }
    }
    acceptClient();
    acceptControl();
    return true;
}

void PlatformServer::acceptClient()
{
    clientAcceptor_.async_accept(
        [this](const std::error_code &error, asio::ip::tcp::socket socket) {
            if (!error) {
                // Ids are used up only by successful accepts and are not reused, so one in the log
                // names one connection.
                const int id = nextSessionId_++;
                auto session = std::make_shared<ServerSession>(
                    std::move(socket), id,
                    [this](ServerSession &s, const Frame &frame) { handleFrame(s, frame); },
                    [this](ServerSession *s, const std::string &why) {
                        log_.write("#" + std::to_string(s->id()) + " closed (" + why + ")");
                        // The session may be inside one of its own handlers: release it later.
                        asio::post(io_, [this, id = s->id()] { sessions_.erase(id); });
                    });
                // Stored before start, so the session is already in the map, and kept alive by it,
                // when its first frame or close arrives.
                sessions_[id] = session;
                log_.write("#" + std::to_string(id) + " connected");
                session->start();
            }
            // Accepts again after an error too, so one failed accept does not end the loop.
            acceptClient();
        });
}

void PlatformServer::acceptControl()
{
    controlAcceptor_.async_accept([this](const std::error_code &error,
                                         asio::ip::tcp::socket socket) {
        if (!error) {
            // The control session is not stored here; its own pending operations keep it alive
            // until the connection ends.
            std::make_shared<ControlSession>(std::move(socket), [this](const std::string &line) {
                return control(line);
            })->start();
        }
        acceptControl();
    });
}

// An entry in reply_codes replaces the normal result, even with 0. Only the code changes: a
// refused login overridden to 0 still carries no uuid or token.
uint32_t PlatformServer::resultFor(const std::string &kind, uint32_t normal) const
{
    auto it = scenario_.reply_codes().find(kind);
    return it == scenario_.reply_codes().end() ? normal : it->second;
}

// Returns the first account with this name whose login type is 0, meaning any type, or equals the
// requested one. The pointer leads into the scenario, so it is for use within the current request.
const castrel_server::Account *PlatformServer::accountByName(const std::string &name,
                                                             uint32_t type) const
{
    for (const auto &account : scenario_.accounts())
        if (account.username() == name &&
            (account.login_type() == 0 || account.login_type() == type))
            return &account;
    return nullptr;
}

const castrel_server::Account *PlatformServer::accountByUuid(const std::string &uuid) const
{
    // An empty uuid matches nothing, so a request without one cannot pick up an account that has
    // none configured.
    for (const auto &account : scenario_.accounts())
        if (!uuid.empty() && account.uuid() == uuid)
            return &account;
    return nullptr;
}

const castrel_server::Room *PlatformServer::room(const std::string &roomId) const
{
    for (const auto &candidate : scenario_.rooms())
        if (candidate.roomid() == roomId)
            return &candidate;
    return nullptr;
}

// Sends the answer under the request's own command, sub-command and sequence, which lets the
// client match the two.
void PlatformServer::reply(ServerSession &session, const Frame &request, const std::string &kind,
                           google::protobuf::Message &message)
{
    Frame frame;
    frame.kind = Frame::Reply;
    frame.command = request.command;
    frame.subCommand = request.subCommand;
    frame.sequence = request.sequence;
    auto raw = rawReplies_.find(kind);
    // A raw reply set by control replaces only the payload, not the frame around it. Partial
    // serialisation does not insist on required fields, so a refusal may leave fields unset.
    frame.payload = raw != rawReplies_.end() ? raw->second : message.SerializePartialAsString();
    session.send(frame);
    // Closing waits until the queued answer has been sent, so the client gets the reply first and
    // then loses the connection.
    if (dropAfter_.count(kind) != 0)
        session.closeWhenSent("dropped after " + kind);
}

// Every case follows one order: parse, log, stop if muted, work out the answer, apply the
// override, reply. Logout departs from it, with neither mute nor reply.
void PlatformServer::handleFrame(ServerSession &session, const Frame &frame)
{
    const std::string who = "#" + std::to_string(session.id());
    const std::string kind = kindOf(frame);
    // A frame that is not a request is logged and ignored; the connection stays open.
    if (frame.kind != Frame::Request) {
        log_.write(who + " unexpected frame kind " + std::to_string(int(frame.kind)));
        return;
    }
    if (kind.empty()) {
        log_.write(who + " unknown command " + std::to_string(frame.command) + "/" +
                   std::to_string(frame.subCommand));
        return;
    }
    // Untrusted payload: a request that does not parse ends the connection.
    auto parse = [&](google::protobuf::Message &message) {
        if (message.ParseFromString(frame.payload))
            return true;
        log_.write(who + " " + kind + " payload did not parse");
        session.close("bad payload");
        return false;
    };
    // The mute check in each case comes after the log line and before any session state changes. A
    // muted login therefore shows in the log but does not sign the session in.
    const bool muted = muted_.count(kind) > 0;
    const std::string mutedNote = muted ? " (muted)" : "";

    switch (key(frame.command, frame.subCommand)) {
    case key(login_protos::CMD_LOGIN, login_protos::SUBCMD_GET_TOKEN): {
        login_protos::GetTokenReq request;
        if (!parse(request))
            return;
        log_.write(who + " login user=" + request.account_name() +
                   " type=" + std::to_string(request.login_type()) +
                   " guest=" + std::to_string(request.is_tourist()) +
                   " password=" + RequestLog::masked(request.password()) + mutedNote);
        if (muted)
            return;
        login_protos::GetTokenRsp response;
        const auto *account = accountByName(request.account_name(), request.login_type());
        // Login type 6 is checked against the account's sms code if it has one, and otherwise,
        // like the other types, against the password.
        const std::string &expected =
            account && request.login_type() == 6 && !account->sms_code().empty()
                ? account->sms_code()
                : (account ? account->password() : std::string());
        // An account with no secret configured refuses every login, including one with an empty
        // password. Unknown names and wrong passwords get the same result.
        if (!account || expected.empty() || request.password() != expected) {
            response.set_result(3);
        } else if (account->login_result() != 0) {
            response.set_result(account->login_result());
        } else {
            response.set_result(0);
            response.set_uuid(account->uuid());
            response.set_nick_name(account->nickname());
            response.set_token(account->token());
            response.set_tick_token(account->ticket());
            // Set from the normal outcome, before the override below. With a reply code of 5 for
            // login, a correct password is answered with 5 and the session is signed in all the
            // same.
            session.uuid = account->uuid();
            session.signedIn = true;
        }
        response.set_result(resultFor(kind, response.result()));
        reply(session, frame, kind, response);
        return;
    }
    case key(login_protos::CMD_LOGIN, login_protos::SUBCMD_QUERY_TOKEN): {
        login_protos::QueryTokenReq request;
        if (!parse(request))
            return;
        log_.write(who + " queryToken uuid=" + request.uuid() +
                   " ticket=" + RequestLog::masked(request.tick_token()) + mutedNote);
        if (muted)
            return;
        login_protos::QueryTokenRsp response;
        const auto *account = accountByUuid(request.uuid());
        // The ticket alone proves the account here. The session's signedIn and uuid are not
        // touched, so tcpAccess on this connection still needs a login.
        if (!account || account->ticket().empty() || account->ticket() != request.tick_token()) {
            response.set_result(1);
        } else {
            // The outer result says whether the ticket was accepted, while the inner token_rsp
            // carries the account's own login_result. An accepted ticket on an account with
            // login_result 4 gives 0 outside, 4 inside and no token. The override reaches only the
            // outer one.
            response.set_result(0);
            auto *token = response.mutable_token_rsp();
            token->set_result(account->login_result());
            if (account->login_result() == 0) {
                token->set_uuid(account->uuid());
                token->set_nick_name(account->nickname());
                token->set_token(account->token());
                token->set_tick_token(account->ticket());
            }
        }
        response.set_result(resultFor(kind, response.result()));
        reply(session, frame, kind, response);
        return;
    }
    case key(login_protos::CMD_LOGIN, login_protos::SUBCMD_GET_PHONE_VERIFY_CODE): {
        login_protos::GetPhoneVerifyCodeReq request;
        if (!parse(request))
            return;
        log_.write(who + " phoneCode phone=" + request.phone_number() + mutedNote);
        if (muted)
            return;
        login_protos::GetPhoneVerifyCodeRsp response;
        // The phone number is looked up as a user name of login type 6. No code is generated:
        // success means the scenario holds an sms code, the one login will then expect.
        const auto *account = accountByName(request.phone_number(), 6);
        response.set_result(resultFor(kind, account && !account->sms_code().empty() ? 0 : 1));
        reply(session, frame, kind, response);
        return;
    }
    case key(login_protos::CMD_LOGIN, login_protos::SUBCMD_TCPACCESS): {
        castrel_wire::TcpAccessReq request;
        if (!parse(request))
            return;
        log_.write(who + " tcpAccess uuid=" + request.uuid() +
                   " token=" + RequestLog::masked(request.token()) + mutedNote);
        if (muted)
            return;
        castrel_wire::TcpAccessRsp response;
        // Needs a login on this same connection and the uuid it was made with; the token is logged
        // but not compared.
        const bool ok = session.signedIn && request.uuid() == session.uuid;
        // Assigned on success and on failure, so a failed attempt takes away access gained
        // earlier. It follows the real outcome, not the overridden code, and enterRoom depends on
        // it.
        session.tcpAccess = ok;
        response.set_result(resultFor(kind, ok ? 0 : 1));
        reply(session, frame, kind, response);
        return;
    }
    case key(persona_protos::CMD_PERSONA, persona_protos::SUBCMD_GET_ARTIST_INFO): {
        persona_protos::GetArtistInfoReq request;
        if (!parse(request))
            return;
        log_.write(who + " artistInfo uuid=" + request.artist_id() + mutedNote);
        if (muted)
            return;
        persona_protos::GetArtistInfoRsp response;
        const auto *account = accountByUuid(request.artist_id());
        // An unknown uuid and an account that is not an artist both get result 1.
        if (account && account->artist()) {
            response.set_result(0);
            auto *info = response.mutable_info();
            info->set_room(account->artist_room());
            info->set_uuid(account->uuid());
            info->set_nick(account->nickname());
        } else {
            response.set_result(1);
        }
        response.set_result(resultFor(kind, response.result()));
        reply(session, frame, kind, response);
        return;
    }
    case key(privilege_protos::CMD_PRIVILEGE, privilege_protos::SUBCMD_USER_ALL_ROOMAUTHORITY): {
        privilege_protos::QueryUUIDPrivilegeReq request;
        if (!parse(request))
            return;
        log_.write(who + " privileges uuid=" + request.uuid() + mutedNote);
        if (muted)
            return;
        privilege_protos::QueryUUIDPrivilegeRsp response;
        const auto *account = accountByUuid(request.uuid());
        // A known account without privileges still succeeds, with an empty list.
        response.set_result(account ? 0 : 1);
        if (account) {
            for (const auto &privilege : account->privileges()) {
                auto *data = response.add_data();
                data->set_sociatyid(privilege.sociatyid());
                data->set_sociaty_name(privilege.sociaty_name());
                data->set_roomid(privilege.roomid());
                data->set_room_name(privilege.room_name());
                data->set_privilege(privilege.privilege());
            }
        }
        response.set_result(resultFor(kind, response.result()));
        reply(session, frame, kind, response);
        return;
    }
    case key(privilege_protos::CMD_PRIVILEGE, privilege_protos::SUBCMD_REQUIRE_GO_LIVE): {
        castrel_wire::GoLiveReq request;
        if (!parse(request))
            return;
        log_.write(who + " goLive uuid=" + request.uuid() + " room=" + request.roomid() +
                   " ticket=" + RequestLog::masked(request.ticket()) + mutedNote);
        if (muted)
            return;
        castrel_wire::GoLiveRsp response;
        const auto *account = accountByUuid(request.uuid());
        const auto *target = room(request.roomid());
        // Uses account without a null check, so it may be called only after the first branch below
        // has ruled that out.
        auto mayPlay = [&] {
            for (const auto &privilege : account->privileges())
                if (privilege.roomid() == request.roomid() && privilege.privilege() == 2)
                    return true;
            return false;
        };
        auto banned = [&] {
            // Banned ids are numbers while the request holds text, so they are compared as decimal
            // strings: 7 matches "7" but not "07".
            for (int id : scenario_.banned_room_ids())
                if (std::to_string(id) == request.roomid())
                    return true;
            return false;
        };
        // The order of these branches decides which refusal a client sees when several apply:
        // ticket, account state, privilege, ban, the room's own status and finally a missing
        // address. A banned room without privilege is reported as NOPRIVILEGE.
        if (!account || account->ticket().empty() || account->ticket() != request.ticket()) {
            response.set_result(1);
            response.set_sub_code(1);
        } else if (account->login_result() != 0) {
            response.set_result(1);
            response.set_sub_code(account->login_result());
        } else if (!mayPlay()) {
            response.set_result(2);
            response.set_sub_code(privilege_protos::NOPRIVILEGE);
        } else if (banned()) {
            response.set_result(2);
            response.set_sub_code(privilege_protos::NOROOM);
        } else if (target && target->go_live_status() != 0) {
            // Only a room listed in the scenario can have a status of its own; an unlisted one
            // falls through to result 3.
            response.set_result(target->go_live_status());
            response.set_sub_code(target->go_live_sub_code());
        } else if (!target ||
                   (target->push_url().empty() && target->preferred_push_url().empty())) {
            response.set_result(3);
        } else {
            response.set_result(0);
            // One of the two addresses is enough to get here, so the other may be empty.
            response.set_push_url(target->push_url());
            response.set_preferred_push_url(target->preferred_push_url());
        }
        response.set_result(resultFor(kind, response.result()));
        reply(session, frame, kind, response);
        return;
    }
    case key(castrel_wire::CMD_SESSION, castrel_wire::SUBCMD_LOGOUT): {
        castrel_wire::LogoutReq request;
        if (!parse(request))
            return;
        log_.write(who + " logout uuid=" + request.uuid());
        // Returns the session to its state before login, including the room, so broadcasts to that
        // room no longer reach it. The connection stays open and can log in again.
        session.uuid.clear();
        session.signedIn = false;
        session.tcpAccess = false;
        session.room.clear();
        return; // no reply: the client expects none
    }
    case key(castrel_wire::CMD_SESSION, castrel_wire::SUBCMD_CHANNEL_BAN_LIST): {
        castrel_wire::ChannelBanListReq request;
        if (!parse(request))
            return;
        log_.write(who + " banList" + mutedNote);
        if (muted)
            return;
        castrel_wire::ChannelBanListRsp response;
        response.set_result(resultFor(kind, 0));
        // The list is filled in even when the result is overridden to an error.
        for (int id : scenario_.banned_room_ids())
            response.add_roomids(id);
        reply(session, frame, kind, response);
        return;
    }
    case key(castrel_wire::CMD_ROOM, castrel_wire::SUBCMD_ENTER_ROOM): {
        castrel_wire::EnterRoomReq request;
        if (!parse(request))
            return;
        log_.write(who + " enterRoom room=" + request.roomid() + " uuid=" + request.uuid() +
                   mutedNote);
        if (muted)
            return;
        castrel_wire::EnterRoomRsp response;
        uint32_t result = 0;
        // Result 1 means that tcpAccess has not succeeded on this connection, 2 that the scenario
        // has no such room.
        if (!session.tcpAccess)
            result = 1;
        else if (!room(request.roomid()))
            result = 2;
        // Unlike in login, the override comes before the state change and so decides it. Code 0
        // puts the session into a room even if it was refused, and any other code leaves it in the
        // room it was in.
        result = resultFor(kind, result);
        if (result == 0)
            session.room = request.roomid();
        response.set_result(result);
        reply(session, frame, kind, response);
        return;
    }
    case key(castrel_wire::CMD_ROOM, castrel_wire::SUBCMD_ROOM_HEARTBEAT): {
        castrel_wire::RoomHeartBeatReq request;
        if (!parse(request))
            return;
        log_.write(who + " roomHeartbeat room=" + request.roomid() + mutedNote);
        if (muted)
            return;
        castrel_wire::RoomHeartBeatRsp response;
        // Succeeds only for the room this connection is in at present, so a heartbeat after moving
        // to another room must name the new one.
        response.set_result(resultFor(kind, session.room == request.roomid() ? 0 : 1));
        reply(session, frame, kind, response);
        return;
    }
    case key(castrel_wire::CMD_HEARTBEAT, castrel_wire::SUBCMD_HEARTBEAT): {
        castrel_wire::HeartBeatReq request;
        if (!parse(request))
            return;
        log_.write(who + " heartbeat uuid=" + request.uuid() + mutedNote);
        if (muted)
            return;
        castrel_wire::HeartBeatRsp response;
        // Needs no login; a connection that has only just opened gets 0 as well.
        response.set_result(resultFor(kind, 0));
        reply(session, frame, kind, response);
        return;
    }
    case key(gift_protos::CMD_SEND_GIFT, gift_protos::SUBCMD_GET_GIFT_TYPE): {
        gift_protos::GetGiftCfgReq request;
        if (!parse(request))
            return;
        log_.write(who + " giftConfig uuid=" + request.uuid() +
                   " clientType=" + std::to_string(request.client_type()) + mutedNote);
        if (muted)
            return;
        gift_protos::GetGiftCfgRsp response;
        response.set_result(resultFor(kind, 0));
        // Read from the scenario on each request, so a list replaced by setGifts shows up in the
        // next answer.
        for (const auto &gift : scenario_.gifts()) {
            auto *info = response.add_gifts();
            info->set_gift_id(gift.gift_id());
            info->set_gift_name(gift.gift_name());
        }
        reply(session, frame, kind, response);
        return;
    }
    }
}

// Builds the data of one broadcast item. Raw bytes win over everything else; otherwise the type
// chooses the message. With a stamp of 123 and the text hi, a chat item gets the nick 123, the
// uuid viewer-123 and the text 123hi.
std::string PlatformServer::itemData(const castrel_server::BroadcastItemSpec &item,
                                     const std::string &roomId, const std::string &stamp)
{
    if (!item.raw().empty())
        return item.raw();
    const std::string nick = stamp.empty() ? item.nick() : stamp;
    // The stamp leads the text, which follows it as given.
    const std::string text = stamp.empty() ? item.text() : stamp + item.text();
    switch (item.type()) {
    case broadcast_protos::BusinessType_PublicChat: {
        chat_protos::PublicChatNotify notify;
        notify.set_roomid(roomId);
        notify.set_uuid("viewer-" + nick);
        notify.set_nick(nick);
        notify.mutable_info()->set_chat_type(chat_protos::ChatType_Word);
        notify.mutable_info()->set_text_msg(text);
        return notify.SerializeAsString();
    }
    case broadcast_protos::BusinessType_FreeGift: {
        gift_protos::NotifyFreeGift notify;
        notify.set_from_uuid("viewer-" + nick);
        notify.set_from_nick(nick);
        notify.set_to_uuid("artist");
        notify.set_to_nick("artist");
        notify.set_roomid(roomId);
        // This message holds the gift id as a number, so text that does not start with digits
        // becomes 0. The paid gift below keeps the id as text.
        notify.set_gift_id(uint32_t(std::strtoul(item.gift_id().c_str(), nullptr, 10)));
        notify.set_gift_cnt(item.count());
        return notify.SerializeAsString();
    }
    case broadcast_protos::BusinessType_PaidGift: {
        gift_protos::GiftNotyInfo notify;
        notify.set_roomid(roomId);
        notify.set_gift_id(item.gift_id());
        notify.set_gift_cnt(item.count());
        notify.set_from_uuid("viewer-" + nick);
        notify.set_from_nick(nick);
        notify.set_to_uuid("artist");
        notify.set_to_nick("artist");
        notify.set_consume(0);
        notify.set_sessid("session");
        notify.set_hits(item.hits());
        return notify.SerializeAsString();
    }
    default:
        // Other types have no message built for them; the text itself goes out as the data.
        return text;
    }
}

// The first batch is sent before this returns. The count covers the sessions in the room at this
// moment, and 0 is an ordinary answer and not an error.
std::string PlatformServer::broadcast(const castrel_server::ControlCommand &command)
{
    int recipients = 0;
    for (const auto &entry : sessions_)
        if (entry.second->room == command.room())
            ++recipients;
    // Later batches run after the caller's command is gone, so they share a copy on the heap.
    sendBatches(std::make_shared<castrel_server::ControlCommand>(command), 0,
                std::chrono::steady_clock::now());
    return "{\"ok\":true,\"recipients\":" + std::to_string(recipients) + "}";
}

// Sends the batch numbered index and arranges the next one, until repeat batches are out. A repeat
// of 0 or 1 sends a single batch.
void PlatformServer::sendBatches(std::shared_ptr<castrel_server::ControlCommand> command,
                                 uint32_t index, std::chrono::steady_clock::time_point start)
{
    // Taken afresh for each batch from the steady clock, in nanoseconds. Subtracting it from a
    // later reading gives the delay, but only on the same machine, since that clock has no common
    // starting point.
    std::string stamp;
    if (command->stamp())
        stamp = std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
    broadcast_protos::BroadcastNotify notify;
    notify.set_channel("room");
    notify.set_roomid(command->room());
    // The items are rebuilt for every batch because the stamp inside them changes.
    for (const auto &item : command->items()) {
        auto *out = notify.add_items();
        out->set_business_type(item.type());
        out->set_data(itemData(item, command->room(), stamp));
    }
    Frame frame;
    frame.kind = Frame::Push;
    frame.command = castrel_wire::CMD_BROADCAST;
    frame.subCommand = castrel_wire::SUBCMD_BROADCAST_PUSH;
    frame.payload = notify.SerializeAsString();
    // Returning here also gives up the remaining repeats, since the next batch is arranged only
    // further down.
    if (frame.payload.size() > Frame::MaxPayload) {
        log_.write("broadcast batch too large; dropped");
        return;
    }
    // Looked up again for every batch, so a client that enters the room between two batches gets
    // the later ones and one that leaves gets no more.
    for (const auto &entry : sessions_)
        if (entry.second->room == command->room())
            entry.second->send(frame);

    // Repeated batches go out one per turn of the loop (or after a pause), so that writes
    // proceed between them; the log tells when the last one is queued.
    if (index + 1 >= std::max(1u, command->repeat())) {
        // Single broadcasts write no line here; only repeated ones announce that they are done.
        if (command->repeat() > 1)
            log_.write("broadcast " + command->room() + " repeated " +
                       std::to_string(command->repeat()) + " times");
        return;
    }
    // Everything is captured by value because this call has returned before the next batch runs.
    auto next = [this, command, index, start] {
        sendBatches(command, index + 1, start);
    };
    // Posting, and not calling directly, also keeps a large repeat count from nesting ever deeper
    // on the stack.
    if (command->interval_us() == 0) {
        asio::post(io_, next);
        return;
    }
    // Batch n goes out at start + n intervals, so the pace does not drift with the time each
    // send takes.
    auto timer = std::make_shared<asio::steady_timer>(
        io_, start + std::chrono::microseconds(uint64_t(command->interval_us()) * (index + 1)));
    // The handler holds the timer, which would otherwise be destroyed on return and cancel the
    // wait. With an interval of 500, batch 3 is due 1500 microseconds after start; a time already
    // past fires at once, so late batches catch up. The cast makes the product 64 bits wide.
    timer->async_wait([timer, next](const std::error_code &) { next(); });
}

// Handles one control line and returns its one-line JSON answer. Errors come back as an answer
// too, so a bad command does not end the control connection.
std::string PlatformServer::control(const std::string &line)
{
    castrel_server::ControlCommand command;
    google::protobuf::util::JsonParseOptions options;
    // A misspelt field is reported as an error instead of being silently dropped.
    options.ignore_unknown_fields = false;
    const auto status = google::protobuf::util::JsonStringToMessage(line, &command, options);
    if (!status.ok())
        return jsonError("bad command: " + std::string(status.message()));
    log_.write("control " + command.op() + (command.kind().empty() ? "" : " " + command.kind()));

    const std::string &op = command.op();
    if (op == "broadcast")
        return broadcast(command);
    if (op == "drop") {
        // The matches are collected first, so closing does not happen while the map is being
        // walked, and the copied pointers keep the sessions alive meanwhile. A command without a
        // uuid selects every client.
        std::vector<std::shared_ptr<ServerSession>> victims;
        for (const auto &entry : sessions_)
            if (command.uuid().empty() || entry.second->uuid == command.uuid())
                victims.push_back(entry.second);
        for (const auto &session : victims)
            session->close("dropped by control");
        return "{\"ok\":true,\"dropped\":" + std::to_string(victims.size()) + "}";
    }
    if (op == "mute" || op == "unmute") {
        if (command.kind().empty())
            return jsonError("kind missing");
        // The kind has to be one of the names kindOf returns to have an effect; other names are
        // stored and match no request. Muting a kind twice changes nothing.
        if (op == "mute")
            muted_.insert(command.kind());
        else
            muted_.erase(command.kind());
        return "{\"ok\":true}";
    }
    if (op == "setReplyCode") {
        (*scenario_.mutable_reply_codes())[command.kind()] = command.code();
        return "{\"ok\":true}";
    }
    // Removes the reply code, the raw reply and the dropAfter mark together. Muting is separate
    // and is ended only by unmute.
    if (op == "clearReplyCode") {
        scenario_.mutable_reply_codes()->erase(command.kind());
        rawReplies_.erase(command.kind());
        dropAfter_.erase(command.kind());
        return "{\"ok\":true}";
    }
    if (op == "dropAfter") {
        if (command.kind().empty())
            return jsonError("kind missing");
        // Stays in force for every later reply of this kind, on all connections, until
        // clearReplyCode.
        dropAfter_.insert(command.kind());
        return "{\"ok\":true}";
    }
    if (op == "setRawReply") {
        // The bytes are sent as they stand, so a client can be given a payload that does not
        // parse. A later setRawReply for the same kind replaces them.
        rawReplies_[command.kind()] = command.raw();
        return "{\"ok\":true}";
    }
    // Replaces the whole list; gifts left out of the command are gone.
    if (op == "setGifts") {
        *scenario_.mutable_gifts() = command.gifts();
        return "{\"ok\":true}";
    }
    if (op == "status") {
        // Counts sessions that are in some room. The clients figure is the size of the map, so a
        // connection just closed is included until its posted removal has run.
        int inRoom = 0;
        for (const auto &entry : sessions_)
            if (!entry.second->room.empty())
                ++inRoom;
        return "{\"ok\":true,\"clients\":" + std::to_string(sessions_.size()) +
               ",\"inRoom\":" + std::to_string(inRoom) + "}";
    }
    return jsonError("unknown op '" + op + "'");
}
