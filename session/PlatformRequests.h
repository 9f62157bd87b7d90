#pragma once

#include "session/AccountInfo.h"

#include <QByteArray>

#include <functional>
#include <string>

class BizResponse;

// The platform requests of the sign-in and going live, over the socket library's LoginService.
// Each request function is meant to run on Qt's global thread pool (QtConcurrent::run) and
// returns once its result is delivered: the library calls the result adapter before its call
// returns, and the adapter fills the session data (SessionData.h) and then calls the caller's
// callback, on that thread (never the GUI thread). A caller hands the result to the GUI thread
// with postToGuiThread before it touches widgets, files, the engine or session data that the GUI
// thread reads. No request waits for ever: without a usable answer within the library's
// time-out the status is SocketStatus::NoConnection (1001) or BadReply (1002).
//
// Messages are byte strings in the local 8-bit encoding (UTF-8 on Linux), empty on success.
// The platform server is the settings' Platform/Host and Platform/Port, unless the socket
// library has already been given one (SocketClient::SetOptions).

// (status, message); status 0 is success.
using StatusCallback = std::function<void(const int &status, const std::string &message)>;
using AvatarCallback = std::function<void(const QByteArray &bytes)>;

// Password (or phone number and SMS code) sign-in with the account's Username, Password and
// AccountType. Status 0 signed in: the account (the task's own copy) gets uuid, Nickname, token
// and AccessToken, loses its Password unless isrememberpwd is set, and becomes loggedInAccount;
// artistRoom, roomList and preferredRoomId are refilled. 1 refused: "账号或密码错误" (result 3),
// "您的账号已被封禁" (6, 8), "登录失败，请稍后重试" (other). 2 not a host:
// "您还未成为Kuvo的主播，请先在网站上申请成为主播". Other: "服务端连接出现问题，请稍后重试".
void requestPasswordLogin(AccountInfo &account, const StatusCallback &callback);
// Ticket sign-in with the account's uuid and AccessToken; as above, but a refusal with another
// result reads "token已失效，请重新登录".
void requestTicketLogin(AccountInfo &account, const StatusCallback &callback);
// The channel ban list: a successful reply's room ids are appended to bannedRoomIds on the GUI
// thread (postToGuiThread). No callback.
void requestChannelBanList();
// Sends an SMS code to the phone: (0, "验证码已发送") or (status, "获取验证码失败").
void requestPhoneCode(const std::string &phone, const StatusCallback &callback);
// Asks for the push addresses of the room. Status 0: defaultPushUrl and preferredPushUrl are
// the reply's two addresses (either may be empty). 1, by sub-code: "账号或密码错误" (3),
// "您的账号已被封禁" (6, 8), "登录失败，请稍后重试". 2, by sub-code:
// "已经有其他主播在直播啦，请稍后再试" (3), "房间已被封禁，请联系管理员" (7), "您已被封禁" (10,
// 14), "您已在其他房间直播了" (11), "上麦失败". 3: "获取推流地址失败，请稍后重试". Other, 1001
// included: "服务端连接出现问题，请稍后重试".
void requestGoToLive(const std::string &roomId, const std::string &uuid, const std::string &ticket,
                     const StatusCallback &callback);
// Downloads the picture; the callback gets the bytes, empty when the download failed.
void requestAvatarData(const std::string &url, const AvatarCallback &callback);

// The result adapters of the requests above. The sign-in and go-live adapters release the
// record; the others leave it to the library.
void handlePasswordLoginResponse(int status, BizResponse *response, AccountInfo &account,
                                 const StatusCallback &callback);
void handleTicketLoginResponse(int status, BizResponse *response, AccountInfo &account,
                               const StatusCallback &callback);
void handleChannelBanListResponse(int status, BizResponse *response);
void handlePhoneCodeResponse(int status, BizResponse *response, const StatusCallback &callback);
void handleGoToLiveResponse(int status, BizResponse *response, const StatusCallback &callback);
void handleAvatarDataResponse(int status, const char *data, int length,
                              const AvatarCallback &callback);
