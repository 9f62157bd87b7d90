/*
 * Runs the guest's chat session on top of the socket library's services. The usual path is
 * connect, sign in, the connection step that follows an accepted sign-in, then room entry,
 * heartbeats and gift configuration. An accepted sign-in stores its account in the shared
 * chatSessionAccount, guarded by its mutex; the heartbeats and the gift request take their uuid
 * from there, so they have to be started after it. Each operation wraps the caller's callback in a
 * handler that turns the library's response into a status and a text.
 */
#include "session/ChatSession.h"

#include "base/AppSettings.h"
#include "login.pb.h"
#include "platform/socket/BroadcastService.h"
#include "platform/socket/HeartBeatService.h"
#include "platform/socket/LoginService.h"
#include "platform/socket/RoomHeartBeatService.h"
#include "platform/socket/RoomService.h"
#include "platform/socket/SocketClient.h"
#include "platform/socket/SocketStatus.h"
#include "session/GiftConfigService.h"
#include "session/PlatformTexts.h"
#include "session/SessionData.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QThreadPool>
#include <QtDebug>

namespace {

// The library's service objects of the chat session; they hold no state of their own but the
// heartbeats' schedules, which only the GUI thread starts and stops.
struct ChatServices
{
    LoginService login;
    RoomService room;
    BroadcastService broadcast;
    HeartBeatService heartBeat;
    RoomHeartBeatService roomHeartBeat;
    GiftConfigService giftConfig;
};

// Built on first use and shared by all operations, so the heartbeat that is stopped is the same
// object that was started.
ChatServices &services()
{
    static ChatServices instance;
    return instance;
}

// Returns a copy taken under the lock, so callers pass it on without holding the mutex. After
// sessionLogout it is empty.
std::string chatSessionUuid()
{
    QMutexLocker locker(&chatSessionAccountMutex);
    return chatSessionAccount.uuid;
}

// A status for a request that got no usable reply; never 0.
int noReplyStatus(const BaseResponse &response)
{
    // Code 0 without a usable message would look like success to the caller, so it becomes 1001;
    // another code, such as 1002, passes unchanged.
    return response.GetCode() != 0 ? int(response.GetCode()) : SocketStatus::NoConnection;
}

// A reply whose only content is its result: (0, "") or (result, failureText); no reply counts as
// a failure too.
void reportResult(const BaseResponse &response, const char *what, const std::string &failureText,
                  const StatusCallback &callback)
{
    // A message with code 0 gives (0, ""), a message with code 5 gives (5, failureText), and no
    // message with code 0 gives (1001, failureText).
    const int status = response.GetData() ? int(response.GetCode()) : noReplyStatus(response);
    if (status != 0)
        qDebug() << what << "failed: status" << status;
    if (callback)
        callback(status, status == 0 ? std::string() : failureText);
}

// The first IPv4 address of the host, in dotted text; empty when there is none.
std::string resolveIpv4(const QString &host)
{
    // A failed lookup yields an empty list and falls through to the empty result. IPv6 addresses
    // are skipped because SocketClient::Connect accepts only IPv4 text.
    for (const QHostAddress &address : QHostInfo::fromName(host).addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address.toString().toStdString();
    }
    return std::string();
}

} // namespace

void connectServer(std::function<void()> onConnected, SocketCloseCallback onFailed)
{
    const AppSettings &settings = AppSettings::instance();
    const QString host = settings.value(QStringLiteral("Chat/Host"));
    const int port = settings.intValue(QStringLiteral("Chat/Port"), 8081);
    const std::string address = resolveIpv4(host);
    if (address.empty()) {
        qWarning() << "chat server: cannot resolve" << host;
        // On this path onFailed is called directly and not registered as the close callback, since
        // no connection attempt follows that could report through it.
        if (onFailed) {
            // Like every other result, off the calling (GUI) thread.
            QThreadPool::globalInstance()->start(
                [onFailed] { onFailed(SocketStatus::NoConnection); });
        }
        return;
    }
    // Registered before Connect because a failed attempt is reported only through the close
    // callback, on the library's thread; registering afterwards could miss it.
    if (onFailed)
        setSocketCloseCallback(onFailed);
    SocketClient::Connect(address, static_cast<unsigned short>(port), std::move(onConnected));
}

bool ensureConnected(const StatusCallback &callback)
{
    // This is only a snapshot: the connection can be lost right after a true result, so callers
    // still have to handle a failing request.
    if (SocketClient::IsConnected())
        return true;
    if (callback)
        callback(SocketStatus::NoConnection, PlatformTexts::connectionProblem);
    return false;
}

void setSocketCloseCallback(SocketCloseCallback callback)
{
    // An empty function must not be wrapped: the lambda below would count as a valid callback and
    // throw std::bad_function_call when the connection is lost.
    if (!callback) {
        SocketClient::SetSocketCloseCallBack(nullptr);
        return;
    }
    SocketClient::SetSocketCloseCallBack([callback](int code) { callback(code); });
}

AccountInfo guestAccount(AccountInfo account)
{
    // Only the four fields set here change; whatever else the passed record carries, such as its
    // uuid or HeadPic, stays.
    account.Username = "youke";
    account.Password =
        AppSettings::instance().value(QStringLiteral("Chat/GuestPassword")).toStdString();
    account.AccountType = 8;
    account.isguest = true;
    return account;
}

void sessionLogin(const AccountInfo &account, const StatusCallback &callback)
{
    // ensureConnected has already reported the failure, so returning without another call keeps it
    // to one result.
    if (!ensureConnected(callback))
        return;
    // The reply comes later on the library's thread: the handler works on its own copy.
    services().login.Login(account.Username, account.Password, account.AccountType, account.isguest,
                           [account, callback](const BaseResponse &response) {
                               handleSessionLoginResponse(response, account, callback);
                           });
}

void handleSessionLoginResponse(const BaseResponse &response, AccountInfo account,
                                const StatusCallback &callback)
{
    // The cast gives null both for a response without a message and for a message of another type,
    // so both end in the failure branch.
    const auto *reply = dynamic_cast<const login_protos::GetTokenRsp *>(response.GetData());
    if (!reply) {
        // A missing reply must not leave the caller waiting: it becomes a failure.
        qDebug() << "chat sign-in: no reply, status" << noReplyStatus(response);
        if (callback)
            callback(noReplyStatus(response), PlatformTexts::connectionProblem);
        return;
    }
    const int result = int(reply->result());
    // Results 0 and 4 both count as signed in; any other, such as 3, stops here and leaves
    // chatSessionAccount as it was.
    if (result != 0 && result != 4) {
        qDebug() << "chat sign-in refused: result" << result;
        if (callback)
            callback(result, PlatformTexts::accountRefusal(result));
        return;
    }
    account.uuid = reply->uuid();
    account.Nickname = reply->nick_name();
    account.token = reply->token();
    account.AccessToken = reply->tick_token();
    {
        // The account is stored before the connection step, so a callback that starts the
        // heartbeats on success finds the new uuid. The lock ends before the library is called, so
        // other threads reading the uuid do not wait for that call. If the step fails, the stored
        // account stays.
        QMutexLocker locker(&chatSessionAccountMutex);
        chatSessionAccount = account;
    }
    services().login.StartTcpConnection([callback](const BaseResponse &tcpResponse) {
        handleTcpConnectionResponse(tcpResponse, callback);
    });
}

void handleTcpConnectionResponse(const BaseResponse &response, const StatusCallback &callback)
{
    reportResult(response, "chat connection step", PlatformTexts::connectionProblem, callback);
}

void sessionLogout()
{
    {
        QMutexLocker locker(&chatSessionAccountMutex);
        chatSessionAccount.clear();
    }
    // The sign-out has to go before the close: frames already sent are still written while the
    // connection closes, but a request made afterwards would find no connection.
    services().login.Logout();
    SocketClient::Close();
}

void enterRoom(const std::string &roomId, const StatusCallback &callback)
{
    services().room.EnterRoom(roomId, [callback](const BaseResponse &response) {
        handleEnterRoomResponse(response, callback);
    });
}

void handleEnterRoomResponse(const BaseResponse &response, const StatusCallback &callback)
{
    reportResult(response, "room entry", "进房失败", callback);
}

void startHeartBeat()
{
    // The uuid is read once, at this call. After a new sign-in the heartbeat has to be started
    // again to carry the new one.
    services().heartBeat.Start(chatSessionUuid());
}

void stopHeartBeat()
{
    services().heartBeat.Stop();
}

void startRoomHeartBeat(
    const std::string &roomId,
    const std::function<void(const int &status, const std::string &text)> &callback)
{
    // The wrapper is what makes an empty callback acceptable: the library always gets a callable
    // function, and the test happens when a result arrives.
    services().roomHeartBeat.Start(chatSessionUuid(), roomId,
                                   [callback](int code, const std::string &text) {
                                       if (callback)
                                           callback(code, text);
                                   });
}

void stopRoomHeartBeat()
{
    services().roomHeartBeat.Stop();
}

void addRoomBroadcastCallback(const BroadcastCallback &callback)
{
    // An empty callback is registered too; dispatchRoomBroadcasts then drops the messages.
    services().broadcast.AddBroadcastCallback("room",
                                              [callback](const BroadcastResponse &response) {
                                                  dispatchRoomBroadcasts(response, callback);
                                              });
}

void dispatchRoomBroadcasts(const BroadcastResponse &response, const BroadcastCallback &callback)
{
    if (!callback)
        return;
    for (const BroadcastMessage *message : response.GetMessages()) {
        // A null entry is skipped, but an entry whose data is null is still passed on, so the
        // callback has to test the message pointer.
        if (message)
            callback(message->GetBusinessType(), message->GetData());
    }
}

void requestGiftConfig(const StatusCallback &callback)
{
    // The uuid is read on the calling thread before the request goes out, so a sign-out while
    // waiting does not change what was asked.
    services().giftConfig.getGiftConfig(
        chatSessionUuid(),
        [callback](const BaseResponse &response) { handleGiftConfigResponse(response, callback); });
}

void setChatHeartBeatIntervals(std::chrono::milliseconds heartBeat,
                               std::chrono::milliseconds roomHeartBeat)
{
    services().heartBeat.SetInterval(heartBeat);
    services().roomHeartBeat.SetInterval(roomHeartBeat);
}
