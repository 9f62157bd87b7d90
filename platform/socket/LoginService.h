#pragma once

#include "platform/socket/BaseResponse.h"
#include "platform/socket/BizResponse.h"

#include <functional>
#include <string>

// Sign-in and account requests. The object holds no state; any number may exist.
//
// Chat-connection calls (Login, Logout, StartTcpConnection) go over SocketClient's connection and
// call back on the library's thread. Their BaseResponse carries the reply's result as code and
// the reply message, or SocketStatus::NoConnection / BadReply with no message.
//
// Synchronous calls (GetInfoWithPwd, GetInfoWithoutPwd, GetChannelBanList, GetPhoneCode,
// GoToLive) open a connection of their own to SocketOptions::requestHost/requestPort, and call
// the function on the calling thread before they return, with a status and a record that is never
// null. Status SocketStatus::NoConnection (1001) means no server or no reply in time,
// SocketStatus::BadReply (1002) a reply that did not parse. Do not call them on the GUI thread.
class LoginService
{
public:
    using ResponseCallback = std::function<void(const BaseResponse &response)>;
    using BizCallback = std::function<void(int status, BizResponse *response)>;
    using AvatarCallback = std::function<void(int status, const char *data, int length)>;

    // Chat sign-in; the reply message is a login_protos::GetTokenRsp (result 0 or 4: signed in).
    void Login(const std::string &user, const std::string &password, int type, bool guest,
               ResponseCallback callback);
    // Signs the chat session out; expects no reply.
    void Logout();
    // The connection step after a successful Login; the reply message is a
    // castrel_wire::TcpAccessRsp (result 0: done).
    void StartTcpConnection(ResponseCallback callback);

    // Password (or phone number and SMS code) sign-in. Status 0 signed in as a host, 1 refused
    // (tokenRsp.result() tells why), 2 signed in but not a host. The receiver releases the
    // record.
    void GetInfoWithPwd(const std::string &user, const std::string &password, int type, bool guest,
                        BizCallback callback);
    // Ticket sign-in with the uuid and ticket of an earlier sign-in; statuses as GetInfoWithPwd.
    void GetInfoWithoutPwd(const std::string &uuid, const std::string &ticket,
                           BizCallback callback);
    // Status 0 with bannedRoomIds; the record stays the library's.
    void GetChannelBanList(BizCallback callback);
    // Status 0: a code was sent to the phone; the record stays the library's.
    void GetPhoneCode(const std::string &phone, BizCallback callback);
    // Status 0 with the two push addresses, 1 the account step failed, 2 refused, 3 no push
    // address (subCode tells why for 1 and 2). The receiver releases the record.
    void GoToLive(const std::string &roomId, const std::string &uuid, const std::string &ticket,
                  BizCallback callback);

    // Downloads a picture (HttpDownloadService rules, bodies up to 2 MiB) and calls back before
    // returning with the HTTP status and the body; anything but 200 comes with no bytes.
    void GetAvatarData(const std::string &url, AvatarCallback callback);
};
