#pragma once

#include "session/AccountInfo.h"
#include "session/PlatformRequests.h"

#include "broadcast.pb.h"

#include <chrono>
#include <functional>
#include <string>

class BaseResponse;
class BroadcastResponse;

namespace google::protobuf {
class Message;
}

// The live chat connection: a guest session on the platform's chat server, through which the
// live room's chat lines and gift notices arrive, kept alive by two heartbeats. The studio opens
// it when a stream has started and ends it (clear its guest record, setSocketCloseCallback({}),
// sessionLogout, stopHeartBeat, stopRoomHeartBeat) when the live session stops or before each
// reconnect. None of these operations retries.
//
// Results are (status, message) as in PlatformRequests.h and arrive on a socket-library thread,
// never on the GUI thread (ensureConnected's on the caller's own thread); the caller hands them
// to the GUI thread with postToGuiThread. Status 1001 (SocketStatus::NoConnection): no
// connection (not connected, connection lost, no reply in time, room heartbeat timed out).
//
// Settings: Chat/Host (resolved on the calling thread) and Chat/Port; Chat/GuestPassword is the
// guest record's password (guestAccount).

using BroadcastCallback = std::function<void(const broadcast_protos::BusinessType &type,
                                             google::protobuf::Message *message)>;
using SocketCloseCallback = std::function<void(const int &status)>;

// Resolves the chat server's host name (blocking), takes its first IPv4 address and connects;
// onConnected runs once the connection stands. A name that does not resolve leads to no
// connection attempt. When onFailed is given, it is registered as the close callback for the
// time until the caller registers its own (setSocketCloseCallback, normally in onConnected), so
// it gets 1001 when the name does not resolve, the connection is refused or does not stand in
// time, or it is lost before then; without it such failures are reported to nobody.
void connectServer(std::function<void()> onConnected,
                   SocketCloseCallback onFailed = SocketCloseCallback());

// True when connected; otherwise the callback gets (1001, "服务端连接出现问题，请稍后重试") on the
// calling thread and the result is false.
bool ensureConnected(const StatusCallback &callback);

// The connection-loss handler (1001); an empty function removes it, so nothing is reported.
void setSocketCloseCallback(SocketCloseCallback callback);

// The guest record: the account with Username "youke", Password the setting Chat/GuestPassword,
// AccountType 8 and isguest true.
AccountInfo guestAccount(AccountInfo account = AccountInfo());

// Guest sign-in with a copy of the account's Username, Password, AccountType and isguest, then
// the connection step. Not connected: (1001, "服务端连接出现问题，请稍后重试") before returning.
// Result 0 or 4: chatSessionAccount becomes the account with the reply's uuid, nickname, token
// and ticket, then the connection step reports (0, "") or (its result,
// "服务端连接出现问题，请稍后重试"). Result 3: "账号或密码错误"; 6 and 8: "您的账号已被封禁";
// other: "登录失败，请稍后重试". No reply in time: (1001, "服务端连接出现问题，请稍后重试").
void sessionLogin(const AccountInfo &account, const StatusCallback &callback);
// chatSessionAccount cleared, sign-out sent, connection closed. Heartbeats keep running until
// stopped.
void sessionLogout();
// Enters the room: (0, "") or (result, "进房失败"); no reply in time: (1001, "进房失败").
void enterRoom(const std::string &roomId, const StatusCallback &callback);

// The chat session's heartbeat for chatSessionAccount's uuid. A beat without reply closes the
// connection: the close callback gets 1001.
void startHeartBeat();
void stopHeartBeat();
// The room heartbeat for chatSessionAccount's uuid and the room; the callback gets 1001 when a
// beat goes unanswered (the heartbeat then stops) or the reply's result when the room refuses.
void startRoomHeartBeat(
    const std::string &roomId,
    const std::function<void(const int &status, const std::string &text)> &callback);
void stopRoomHeartBeat();

// Registers the handler of the "room" channel: it is called once per broadcast message, in
// order, with its business type (1 public chat, 2 free gift, 3 paid gift) and its decoded
// message, which may be null and is valid only during the call. A later call replaces it.
void addRoomBroadcastCallback(const BroadcastCallback &callback);
void dispatchRoomBroadcasts(const BroadcastResponse &response, const BroadcastCallback &callback);

// Asks for the gift configuration for chatSessionAccount's uuid; a reply with result 0 rebuilds
// the gift-name table (GiftNames.h) and reports (0, ""), anything else (status,
// "获取礼物配置失败").
void requestGiftConfig(const StatusCallback &callback);

// The result handlers of the operations above.
void handleSessionLoginResponse(const BaseResponse &response, AccountInfo account,
                                const StatusCallback &callback);
void handleTcpConnectionResponse(const BaseResponse &response, const StatusCallback &callback);
void handleEnterRoomResponse(const BaseResponse &response, const StatusCallback &callback);

// Test seam: the two heartbeat intervals (the program keeps the library's 10 s and 5 s).
void setChatHeartBeatIntervals(std::chrono::milliseconds heartBeat,
                               std::chrono::milliseconds roomHeartBeat);
