/*
 * Account requests take two paths here. Login, Logout and StartTcpConnection wrap a protobuf
 * message in a RequestPacket and give it to SocketClient, which completes it later; the
 * synchronous requests open a RequestChannel of their own, make their calls one after another on
 * it and fill a BizResponse that deliver() hands over. The chat path shares the session in
 * ClientRegistry: the parse function of Login stores uuid and token, and StartTcpConnection and
 * Logout read them, so Login comes first. The synchronous path neither reads nor changes that
 * session.
 */
#include "platform/socket/LoginService.h"

#include "platform/socket/ClientRegistry.h"
#include "platform/socket/HttpDownloadService.h"
#include "platform/socket/ReplyParser.h"
#include "platform/socket/RequestChannel.h"
#include "platform/socket/SocketClient.h"
#include "platform/socket/SocketStatus.h"
#include "wire.pb.h"

#include <memory>

namespace {

// Read this straight after the failed open() or call(), because the next call() resets the
// bad-reply flag. Only a reply that did not parse sets that flag, so a request that could not be
// serialized also ends as NoConnection, with the reason in errorText.
int failureStatus(const RequestChannel &channel, BizResponse &record)
{
    record.errorText = channel.error();
    return channel.badReply() ? SocketStatus::BadReply : SocketStatus::NoConnection;
}

// Chat and synchronous sign-in both decide through this function, so they accept the same results:
// 0 and 4 pass, 1 is refused.
bool signedIn(uint32_t result)
{
    return result == 0 || result == 4;
}

// After the token step: the artist information and the room privileges of the uuid.
int fetchHostRecord(RequestChannel &channel, const std::string &uuid, BizResponse &record)
{
    persona_protos::GetArtistInfoReq artistRequest;
    artistRequest.set_artist_id(uuid);
    if (!channel.call(persona_protos::CMD_PERSONA, persona_protos::SUBCMD_GET_ARTIST_INFO,
                      artistRequest, record.artistInfoRsp))
        return failureStatus(channel, record);
    // The uuid signed in but has no usable artist record. privilegeRsp stays unfilled in this
    // case, while tokenRsp keeps what the caller stored.
    if (record.artistInfoRsp.result() != 0)
        return 2;
    privilege_protos::QueryUUIDPrivilegeReq privilegeRequest;
    privilegeRequest.set_uuid(uuid);
    if (!channel.call(privilege_protos::CMD_PRIVILEGE,
                      privilege_protos::SUBCMD_USER_ALL_ROOMAUTHORITY, privilegeRequest,
                      record.privilegeRsp))
        return failureStatus(channel, record);
    // 2 is a refusal by the server; a broken exchange has already returned 1001 or 1002 above, so
    // the receiver can tell them apart.
    return record.privilegeRsp.result() == 0 ? 0 : 2;
}

// Hands the record of a synchronous request over; receiverOwns says whether the receiver
// releases it.
void deliver(const LoginService::BizCallback &callback, int status,
             std::unique_ptr<BizResponse> record, bool receiverOwns)
{
    // Without a callback nobody can take the record, so the unique_ptr frees it here even when
    // receiverOwns is true.
    if (!callback)
        return;
    if (receiverOwns) {
        callback(status, record.release());
    } else {
        // The record is freed when this function returns, so the receiver must copy what it wants
        // to keep during the callback.
        callback(status, record.get());
    }
}

// Shared by Login and GetInfoWithPwd, so both sign-ins send the same fields.
login_protos::GetTokenReq tokenRequest(const std::string &user, const std::string &password,
                                       int type, bool guest)
{
    login_protos::GetTokenReq request;
    request.set_login_type(uint32_t(type));
    request.set_account_name(user);
    request.set_auth_data(std::string());
    request.set_is_tourist(guest ? 1 : 0);
    request.set_password(password);
    return request;
}

} // namespace

void LoginService::Login(const std::string &user, const std::string &password, int type, bool guest,
                         ResponseCallback callback)
{
    // The chat session's uuid and token serve the connection step, room entry and logout.
    auto parse = [](const std::string &payload, BaseResponse &response) {
        // An undecodable payload leaves the stored session as it was; the 0 makes SocketClient
        // report BadReply.
        if (!parseReply<login_protos::GetTokenRsp>(payload, response))
            return 0;
        // The cast relies on parseReply having just stored a GetTokenRsp in the response, so the
        // two types must change together.
        const auto *reply = static_cast<login_protos::GetTokenRsp *>(response.GetData());
        // SocketClient runs the parse function before the completion, so the session is already
        // set when the completion runs and it may call StartTcpConnection directly. A refused
        // sign-in does not touch an earlier session.
        if (signedIn(reply->result()))
            ClientRegistry::instance().setSession(reply->uuid(), reply->token());
        // 1 means decoded, not signed in: a refusal still reaches the callback with its result as
        // the code.
        return 1;
    };
    SocketClient::TrySendRequest(new RequestPacket(
        "login", login_protos::CMD_LOGIN, login_protos::SUBCMD_GET_TOKEN,
        tokenRequest(user, password, type, guest), true, std::move(callback), parse));
}

void LoginService::Logout()
{
    castrel_wire::LogoutReq request;
    request.set_uuid(ClientRegistry::instance().sessionUuid());
    // Clear the session only after its uuid is in the request, or the logout would name nobody. It
    // is cleared whether or not the request can be sent.
    ClientRegistry::instance().setSession(std::string(), std::string());
    SocketClient::TrySendRequest(new RequestPacket("logout", castrel_wire::CMD_SESSION,
                                                   castrel_wire::SUBCMD_LOGOUT, request, false,
                                                   nullptr, nullptr));
}

void LoginService::StartTcpConnection(ResponseCallback callback)
{
    castrel_wire::TcpAccessReq request;
    // The session is read at the time of the call, so call this from the completion of Login or
    // later.
    request.set_uuid(ClientRegistry::instance().sessionUuid());
    request.set_token(ClientRegistry::instance().sessionToken());
    SocketClient::TrySendRequest(new RequestPacket(
        "tcpAccess", login_protos::CMD_LOGIN, login_protos::SUBCMD_TCPACCESS, request, true,
        std::move(callback), parseReply<castrel_wire::TcpAccessRsp>));
}

void LoginService::GetInfoWithPwd(const std::string &user, const std::string &password, int type,
                                  bool guest, BizCallback callback)
{
    auto record = std::make_unique<BizResponse>();
    RequestChannel channel(SocketClient::Options());
    int status;
    // The call is tried only when open() succeeded, and either failure leaves its text in the
    // channel for failureStatus. The later steps reuse this connection and the uuid from the token
    // reply.
    if (!channel.open() ||
        !channel.call(login_protos::CMD_LOGIN, login_protos::SUBCMD_GET_TOKEN,
                      tokenRequest(user, password, type, guest), record->tokenRsp))
        status = failureStatus(channel, *record);
    else if (!signedIn(record->tokenRsp.result()))
        status = 1;
    else
        status = fetchHostRecord(channel, record->tokenRsp.uuid(), *record);
    deliver(callback, status, std::move(record), true);
}

void LoginService::GetInfoWithoutPwd(const std::string &uuid, const std::string &ticket,
                                     BizCallback callback)
{
    auto record = std::make_unique<BizResponse>();
    RequestChannel channel(SocketClient::Options());
    login_protos::QueryTokenReq request;
    request.set_tick_token(ticket);
    request.set_uuid(uuid);
    login_protos::QueryTokenRsp reply;
    int status;
    if (!channel.open() ||
        !channel.call(login_protos::CMD_LOGIN, login_protos::SUBCMD_QUERY_TOKEN, request, reply)) {
        status = failureStatus(channel, *record);
    } else if (reply.result() != 0) {
        // The refusal's reason travels in the token reply's result, as with a password.
        record->tokenRsp.set_result(reply.result());
        status = 1;
    } else if (!reply.has_token_rsp()) {
        // A zero result without the nested token message gives no uuid to go on with, so it counts
        // as a bad reply.
        record->errorText = "ticket reply without token";
        status = SocketStatus::BadReply;
    } else {
        // The nested reply has a result of its own that must pass too: outer 0 with inner 4 goes
        // on to the host record, outer 0 with inner 1 gives status 1.
        record->tokenRsp = reply.token_rsp();
        status = signedIn(record->tokenRsp.result())
                     ? fetchHostRecord(channel, record->tokenRsp.uuid(), *record)
                     : 1;
    }
    deliver(callback, status, std::move(record), true);
}

void LoginService::GetChannelBanList(BizCallback callback)
{
    auto record = std::make_unique<BizResponse>();
    RequestChannel channel(SocketClient::Options());
    castrel_wire::ChannelBanListReq request;
    castrel_wire::ChannelBanListRsp reply;
    int status;
    if (!channel.open() || !channel.call(castrel_wire::CMD_SESSION,
                                         castrel_wire::SUBCMD_CHANNEL_BAN_LIST, request, reply)) {
        status = failureStatus(channel, *record);
    } else {
        // The server's result becomes the status unchanged, and the ids are copied whatever it is,
        // so receivers check the status first.
        status = int(reply.result());
        record->bannedRoomIds.assign(reply.roomids().begin(), reply.roomids().end());
    }
    deliver(callback, status, std::move(record), false);
}

void LoginService::GetPhoneCode(const std::string &phone, BizCallback callback)
{
    auto record = std::make_unique<BizResponse>();
    RequestChannel channel(SocketClient::Options());
    login_protos::GetPhoneVerifyCodeReq request;
    request.set_phone_number(phone);
    login_protos::GetPhoneVerifyCodeRsp reply;
    int status;
    if (!channel.open() ||
        !channel.call(login_protos::CMD_LOGIN, login_protos::SUBCMD_GET_PHONE_VERIFY_CODE, request,
                      reply))
        status = failureStatus(channel, *record);
    else
        status = int(reply.result());
    // The reply has nothing to store, so the record carries only errorText, and only after a
    // failed exchange.
    deliver(callback, status, std::move(record), false);
}

void LoginService::GoToLive(const std::string &roomId, const std::string &uuid,
                            const std::string &ticket, BizCallback callback)
{
    auto record = std::make_unique<BizResponse>();
    RequestChannel channel(SocketClient::Options());
    castrel_wire::GoLiveReq request;
    request.set_uuid(uuid);
    request.set_roomid(roomId);
    request.set_ticket(ticket);
    castrel_wire::GoLiveRsp reply;
    int status;
    if (!channel.open() ||
        !channel.call(privilege_protos::CMD_PRIVILEGE, privilege_protos::SUBCMD_REQUIRE_GO_LIVE,
                      request, reply)) {
        status = failureStatus(channel, *record);
    } else {
        status = int(reply.result());
        // Copied for refusals as well, since subCode explains statuses 1 and 2.
        record->subCode = int(reply.sub_code());
        record->pushUrl = reply.push_url();
        record->preferredPushUrl = reply.preferred_push_url();
    }
    deliver(callback, status, std::move(record), true);
}

void LoginService::GetAvatarData(const std::string &url, AvatarCallback callback)
{
    // The address asks for a 30x30 picture: a body of megabytes is no avatar and is not read.
    constexpr long long maxAvatarBytes = 2 * 1024 * 1024;
    // Capturing the callback by reference holds because GetUrlData calls back before it returns.
    // The cap of 2,097,152 bytes also keeps the length within int.
    HttpDownloadService(maxAvatarBytes)
        .GetUrlData(url, [&callback](int code, const char *data, unsigned int length, void *) {
            if (!callback)
                return;
            // An error page is dropped: a 404 with a body arrives as 404, null and 0.
            if (code == 200)
                callback(code, data, int(length));
            else
                callback(code, nullptr, 0);
        });
}
