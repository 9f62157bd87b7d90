/*
 * Turns platform replies into session data and a message for the host. Apart from the avatar
 * download, a request first makes sure that a server is set, then gives the socket library its
 * arguments and a lambda or the adapter itself. The sign-in and go-live adapters fill the shared
 * session variables first and call the callback last, so the callback finds them complete. The
 * lambdas capture by reference, which holds only because the library answers before its call
 * returns.
 */
#include "session/PlatformRequests.h"

#include "base/AppSettings.h"
#include "base/PostToGuiThread.h"
#include "platform/socket/BizResponse.h"
#include "platform/socket/LoginService.h"
#include "platform/socket/SocketClient.h"
#include "platform/socket/SocketStatus.h"
#include "session/PlatformTexts.h"
#include "session/SessionData.h"

#include <QtDebug>

#include <memory>

namespace {

LoginService &loginService()
{
    // Built by the first request that needs it; when several pool threads arrive together, C++
    // lets one build it while the others wait.
    static LoginService service;
    return service;
}

// The platform server of the requests comes from the settings unless it has been set already.
void ensureRequestServer()
{
    SocketOptions options = SocketClient::Options();
    // A host that is already set wins, so once a request has filled it in, later changes of the
    // settings do not reach the requests.
    if (!options.requestHost.empty())
        return;
    const AppSettings &settings = AppSettings::instance();
    options.requestHost = settings.value(QStringLiteral("Platform/Host")).toStdString();
    options.requestPort = uint16_t(settings.intValue(QStringLiteral("Platform/Port")));
    SocketClient::SetOptions(options);
}

// Writes one debug line, such as "going live failed: status 2, detail 3 (text)". The detail is the
// token result for a sign-in, the sub-code for going live and 0 for the other requests; response
// may be null.
void logFailure(const char *request, int status, const BizResponse *response, int detail)
{
    QString line = QStringLiteral("%1 failed: status %2, detail %3")
                       .arg(QLatin1String(request))
                       .arg(status)
                       .arg(detail);
    // Formatted apart from the finished line, so a "%1" inside the platform's text is not taken
    // for a placeholder.
    if (response && !response->errorText.empty())
        line += QStringLiteral(" (%1)").arg(QString::fromStdString(response->errorText));
    qDebug().noquote() << line;
}

// Both sign-ins; they differ only in the text of an unexplained refusal.
void handleLoginResponse(const char *request, int status, BizResponse *rawResponse,
                         AccountInfo &account, const StatusCallback &callback,
                         const std::string &otherRefusal)
{
    // Owns the record from here on, so it is freed on every way out of the function.
    std::unique_ptr<BizResponse> response(rawResponse);
    std::string message;
    if (status == 0 && response) {
        const login_protos::GetTokenRsp &token = response->tokenRsp;
        account.uuid = token.uuid();
        account.Nickname = token.nick_name();
        account.token = token.token();
        account.AccessToken = token.tick_token();
        // Has to come before the copy below: otherwise loggedInAccount, and the record the login
        // window saves from it, would keep a password the host did not ask to remember.
        if (!account.isrememberpwd)
            account.Password.clear();
        loggedInAccount = account;

        // Set before the loop, which compares the guild of each artist room with it.
        artistRoom = response->artistInfoRsp.has_info() ? response->artistInfoRsp.info().room()
                                                        : std::string();
        // Emptied first, so a second sign-in does not add its rooms to those of the first.
        roomList.clear();
        for (const privilege_protos::PrivilegeData &data : response->privilegeRsp.data()) {
            if (data.privilege() != privilege_protos::ARTIST)
                continue;
            RoomInfo room{data.roomid(), data.room_name(), data.sociatyid(), data.sociaty_name(),
                          int(data.privilege())};
            // Of several rooms that fit, the last one wins. The length counts bytes: "1234" fits,
            // "12345" does not. The test must precede the move below, which may empty the room's
            // strings.
            if (room.sociatyid == artistRoom && room.roomid.size() < 5)
                preferredRoomId = room.roomid;
            roomList.push_back(std::move(room));
        }
    } else if (status == 0) {
        // Status 0 always comes with a record; without one there is nothing to sign in with.
        status = SocketStatus::BadReply;
        message = PlatformTexts::connectionProblem;
    } else if (status == 1) {
        // The record may be missing here; result 0 then selects otherRefusal.
        message = PlatformTexts::accountRefusal(response ? int(response->tokenRsp.result()) : 0,
                                                otherRefusal);
    } else if (status == 2) {
        message = "您还未成为Kuvo的主播，请先在网站上申请成为主播";
    } else {
        message = PlatformTexts::connectionProblem;
    }
    // Placed after the branches because status may have become BadReply there, which is logged and
    // passed on like any other failure.
    if (status != 0)
        logFailure(request, status, response.get(),
                   response ? int(response->tokenRsp.result()) : 0);
    if (callback)
        callback(status, message);
}

} // namespace

void handlePasswordLoginResponse(int status, BizResponse *response, AccountInfo &account,
                                 const StatusCallback &callback)
{
    handleLoginResponse("password sign-in", status, response, account, callback,
                        PlatformTexts::signInFailed);
}

void handleTicketLoginResponse(int status, BizResponse *response, AccountInfo &account,
                               const StatusCallback &callback)
{
    handleLoginResponse("ticket sign-in", status, response, account, callback,
                        "token已失效，请重新登录");
}

void handleChannelBanListResponse(int status, BizResponse *response)
{
    if (status != 0 || !response) {
        logFailure("channel ban list", status, response, 0);
        return;
    }
    // The ban list arrives beside the sign-in; the GUI thread owns bannedRoomIds.
    postToGuiThread([ids = response->bannedRoomIds] {
        // The ids were copied into the task, so it does not depend on the library's record.
        // Duplicates are not removed: two sign-ins that both bring room 7 leave 7 in the list
        // twice, which makes no difference to the room chooser's membership test.
        bannedRoomIds.insert(bannedRoomIds.end(), ids.begin(), ids.end());
    });
}

void handlePhoneCodeResponse(int status, BizResponse *response, const StatusCallback &callback)
{
    if (status != 0)
        logFailure("SMS code", status, response, 0);
    if (callback)
        callback(status, status == 0 ? std::string("验证码已发送") : std::string("获取验证码失败"));
}

void handleGoToLiveResponse(int status, BizResponse *rawResponse, const StatusCallback &callback)
{
    std::unique_ptr<BizResponse> response(rawResponse);
    // Read up front for both the switch and the log line; a missing record counts as sub-code 0,
    // which leads to the general texts.
    const int subCode = response ? response->subCode : 0;
    std::string message;
    switch (status) {
    case 0:
        if (response) {
            defaultPushUrl = response->pushUrl;
            preferredPushUrl = response->preferredPushUrl;
        } else {
            // Without a record there is no push address to stream to, so the result becomes a
            // failure before the log line and the callback see it.
            status = SocketStatus::BadReply;
            message = PlatformTexts::connectionProblem;
        }
        break;
    case 1:
        message = PlatformTexts::accountRefusal(subCode);
        break;
    case 2:
        // The same sub-code means different things under different statuses: 3 is a wrong password
        // under status 1 but an occupied room here, so the status has to be decided first.
        switch (subCode) {
        case privilege_protos::SOMEONEPLAYING:
            message = "已经有其他主播在直播啦，请稍后再试";
            break;
        case privilege_protos::NOROOM:
            message = "房间已被封禁，请联系管理员";
            break;
        case privilege_protos::ARTIST_BANNED:
        case privilege_protos::USER_BANNED:
            message = "您已被封禁";
            break;
        case privilege_protos::ALREADY_PLAYING:
            message = "您已在其他房间直播了";
            break;
        default:
            message = "上麦失败";
        }
        break;
    case 3:
        message = "获取推流地址失败，请稍后重试";
        break;
    default:
        message = PlatformTexts::connectionProblem;
    }
    if (status != 0)
        logFailure("going live", status, response.get(), subCode);
    if (callback)
        callback(status, message);
}

// A failed download is not logged: the avatar shows the placeholder, which says enough.
void handleAvatarDataResponse(int, const char *data, int length, const AvatarCallback &callback)
{
    // The status plays no part; the bytes alone decide. QByteArray copies them, so the callback
    // may keep them after the library's buffer is gone.
    if (callback)
        callback(data && length > 0 ? QByteArray(data, length) : QByteArray());
}

void requestPasswordLogin(AccountInfo &account, const StatusCallback &callback)
{
    ensureRequestServer();
    // The account is read for the request and written by the adapter within the same call, so it
    // must outlive the call.
    loginService().GetInfoWithPwd(account.Username, account.Password, account.AccountType, false,
                                  [&](int status, BizResponse *response) {
                                      handlePasswordLoginResponse(status, response, account,
                                                                  callback);
                                  });
}

void requestTicketLogin(AccountInfo &account, const StatusCallback &callback)
{
    ensureRequestServer();
    // Both values come from an earlier successful sign-in, where handleLoginResponse stored them
    // in the account.
    loginService().GetInfoWithoutPwd(
        account.uuid, account.AccessToken, [&](int status, BizResponse *response) {
            handleTicketLoginResponse(status, response, account, callback);
        });
}

void requestChannelBanList()
{
    ensureRequestServer();
    // The adapter needs no captured values, so it is passed without a lambda.
    loginService().GetChannelBanList(handleChannelBanListResponse);
}

void requestPhoneCode(const std::string &phone, const StatusCallback &callback)
{
    ensureRequestServer();
    loginService().GetPhoneCode(phone, [&](int status, BizResponse *response) {
        handlePhoneCodeResponse(status, response, callback);
    });
}

void requestGoToLive(const std::string &roomId, const std::string &uuid, const std::string &ticket,
                     const StatusCallback &callback)
{
    ensureRequestServer();
    loginService().GoToLive(roomId, uuid, ticket, [&](int status, BizResponse *response) {
        handleGoToLiveResponse(status, response, callback);
    });
}

void requestAvatarData(const std::string &url, const AvatarCallback &callback)
{
    // Uses a service object of its own and skips ensureRequestServer, as the address comes from
    // the caller and not from the server setting.
    LoginService().GetAvatarData(url, [&](int status, const char *data, int length) {
        handleAvatarDataResponse(status, data, length, callback);
    });
}
