// The main window's live chat session: connection, guest sign-in, room entry, reconnects and the
// overlay lines of room broadcasts.

#include "studio/mainwindow.h"

#include "base/LogThrottle.h"
#include "base/PostToGuiThread.h"
#include "chat.pb.h"
#include "gift.pb.h"
#include "session/ChatSession.h"
#include "session/GiftNames.h"
#include "session/SessionData.h"
#include "studio/overlay/BulletScreen.h"
#include "studio/overlay/BulletSettings.h"
#include "widgets/alertdialog.h"

#include <QDebug>
#include <QMutexLocker>

namespace {

// The number of the live chat session whose callbacks still count (0: none): LiveState's
// chatSession(), for the broadcast callback on the socket library's threads.
std::atomic<quint64> currentChatSession{0};

// Broadcast byte fields are UTF-8 text up to their first zero byte.
QString broadcastText(const std::string &bytes)
{
    return QString::fromUtf8(bytes.c_str());
}

// Each broadcast item gets its debug line; items that do not decode (a server sending garbage)
// get one line per kind and interval, with how many were held back.
void logBroadcast(const QString &line, bool decoded)
{
    int heldBack = 0;
    if (decoded)
        qDebug().noquote() << line;
    else if (logThrottle().admit(QStringLiteral("undecodable ") + line, heldBack))
        qDebug().noquote()
            << QStringLiteral("%1，内容无法解析（另有 %2 条同类未记录）").arg(line).arg(heldBack);
}

} // namespace

// ================================================================================================
// The live chat session
// ================================================================================================

void mainwindow::endChatSession()
{
    // Callbacks of the ended session are dropped from here on.
    live.closeChatSession();
    currentChatSession = 0;
    {
        QMutexLocker locker(&guestAccountMutex);
        guestAccount.clear();
    }
    setSocketCloseCallback(nullptr);
    sessionLogout();
    stopHeartBeat();
    stopRoomHeartBeat();
}

void mainwindow::connectChatServer(bool reconnecting)
{
    // One session at a time: a new stream start or reconnect replaces the running one.
    if (live.chatSessionOpen())
        endChatSession();
    const quint64 session = live.openChatSession(reconnecting);
    currentChatSession = session;
    QPointer<mainwindow> self(this);
    // A chat server that refuses or never answers counts as a lost connection, so the reconnect
    // attempts and finally the host's alert follow instead of a silent "connecting" for ever.
    connectServer(
        [self, session] {
            postToGuiThread([self, session] {
                if (self)
                    self->onChatServerConnected(session);
            });
        },
        [self, session](const int &status) {
            postToGuiThread([self, session, status] {
                if (self)
                    self->onChatSocketClosed(session, status);
            });
        });
}

void mainwindow::onChatServerConnected(quint64 session)
{
    if (session != live.chatSession())
        return;
    QPointer<mainwindow> self(this);
    setSocketCloseCallback([self, session](const int &status) {
        postToGuiThread([self, session, status] {
            if (self)
                self->onChatSocketClosed(session, status);
        });
    });
    AccountInfo account;
    {
        QMutexLocker locker(&guestAccountMutex);
        guestAccount = ::guestAccount(guestAccount);
        account = guestAccount;
    }
    const ChatStepCallback signedIn =
        chatStep(session, QStringLiteral("游客登录失败"), &mainwindow::onGuestSignedIn);
    sessionLogin(account, [signedIn](const int &status, const std::string &message) {
        qDebug().noquote() << QStringLiteral("登陆返回 code = %1 , %2")
                                  .arg(status)
                                  .arg(QString::fromLocal8Bit(message.c_str()));
        signedIn(status, message);
    });
}

mainwindow::ChatStepCallback mainwindow::chatStep(quint64 session, const QString &failureLine,
                                                  void (mainwindow::*next)(quint64))
{
    QPointer<mainwindow> self(this);
    return [self, session, failureLine, next](const int &status, const std::string &) {
        if (status != 0)
            qDebug().noquote() << failureLine;
        postToGuiThread([self, session, status, next] {
            if (!self || session != self->live.chatSession())
                return;
            if (status != 0)
                self->ReconnectChatServer();
            else
                (self.data()->*next)(session);
        });
    };
}

void mainwindow::onGuestSignedIn(quint64 session)
{
    startHeartBeat();
    requestGiftConfig([](const int &status, const std::string &message) {
        if (status != 0)
            qDebug().noquote() << QString::fromLocal8Bit(message.c_str());
    });
    const std::string roomId = liveRoomIdCopy();
    if (roomId.empty())
        return;
    enterRoom(roomId,
              chatStep(session, QStringLiteral("游客进房失败"), &mainwindow::onRoomEntered));
}

void mainwindow::onRoomEntered(quint64 session)
{
    live.roomEntered();
    if (bulletScreen)
        bulletScreen->showConnectionResult(true);
    QPointer<mainwindow> self(this);
    startRoomHeartBeat(liveRoomIdCopy(), [self, session](const int &status, const std::string &) {
        if (status != 1001)
            return;
        postToGuiThread([self, session] {
            if (!self || session != self->live.chatSession())
                return;
            qDebug().noquote() << QStringLiteral("房间心跳连接超时");
            self->ReconnectChatServer();
        });
    });
    addRoomBroadcastCallback([self, session](const broadcast_protos::BusinessType &type,
                                             google::protobuf::Message *message) {
        // Lines of an ended session are not shown again by its successor.
        if (session != currentChatSession)
            return;
        const QString line = BroadcastLine(type, message, liveRoomIdCopy());
        if (line.isEmpty() || !bulletsEnabled)
            return;
        postToGuiThread([self, line] {
            if (!self || !self->bulletScreen)
                return;
            self->bulletScreen->addBullet(line);
            if (self->bulletObserver)
                self->bulletObserver(line);
        });
    });
}

void mainwindow::onChatSocketClosed(quint64 session, int status)
{
    // The socket's close and the heartbeat's time-out may both report one loss: only the first
    // report of a session counts.
    if (status != 1001 || session != live.chatSession())
        return;
    qDebug().noquote() << QStringLiteral("socket连接断开");
    ReconnectChatServer();
}

void mainwindow::ReconnectChatServer()
{
    if (live.takeChatReconnect(LiveState::Clock::now())) {
        qDebug().noquote() << QStringLiteral("游客登录失败，连接弹幕服务器失败，正在重连");
        endChatSession();
        connectChatServer(true);
        return;
    }
    qDebug().noquote() << QStringLiteral("游客登录失败，重连弹幕服务器超过3次，请重新登陆！");
    if (bulletScreen)
        bulletScreen->showConnectionResult(false);
    endChatSession();
    alertdialog alert(this);
    alert.showAlertWithButton(
        QStringLiteral("连接弹幕服务器失败，请重连！"), [this] { connectChatServer(); }, nullptr,
        true, QStringLiteral("重连"));
}

QString mainwindow::BroadcastLine(int type, const google::protobuf::Message *message,
                                  const std::string &roomId)
{
    switch (type) {
    case broadcast_protos::BusinessType_PublicChat: {
        const auto *chat = dynamic_cast<const chat_protos::PublicChatNotify *>(message);
        logBroadcast(QStringLiteral("收到聊天广播"), chat);
        if (!chat)
            return QString();
        return QStringLiteral("%1：%2").arg(broadcastText(chat->nick()),
                                            broadcastText(chat->info().text_msg()));
    }
    case broadcast_protos::BusinessType_FreeGift: {
        const auto *gift = dynamic_cast<const gift_protos::NotifyFreeGift *>(message);
        logBroadcast(QStringLiteral("收到免费礼物广播"), gift);
        if (!gift || gift->roomid() != roomId)
            return QString();
        return QStringLiteral("%1 送出 %2 x%3")
            .arg(broadcastText(gift->from_nick()), giftNameById(int(gift->gift_id())),
                 QString::number(gift->gift_cnt()));
    }
    case broadcast_protos::BusinessType_PaidGift: {
        const auto *gift = dynamic_cast<const gift_protos::GiftNotyInfo *>(message);
        logBroadcast(QStringLiteral("收到付费送礼广播"), gift);
        if (!gift || gift->roomid() != roomId || gift->hits() == 0)
            return QString();
        int giftId = 0;
        if (!giftIdFromText(gift->gift_id(), giftId))
            giftId = 0;
        return QStringLiteral("%1 送出 %2 x%3")
            .arg(broadcastText(gift->from_nick()), giftNameById(giftId),
                 QString::number(gift->gift_cnt()));
    }
    default:
        return QString();
    }
}
