// The live chat connection against the local platform server.
#include "SessionTestSupport.h"

#include "base/AppSettings.h"
#include "base/MessageHandler.h"
#include "chat.pb.h"
#include "platform/socket/SocketClient.h"
#include "session/ChatSession.h"
#include "session/GiftNames.h"
#include "session/SessionData.h"
#include "support/PlatformServerProcess.h"
#include "support/RefusingLoopbackPort.h"
#include "support/TestConfigRoot.h"

#include <QDir>
#include <QtConcurrent>
#include <QtTest>

#include <thread>

namespace {

// Expected both when a request is made without a connection and when a sign-in gets no answer.
const std::string connectionProblem = "服务端连接出现问题，请稍后重试";

// A flat copy of one broadcast item. The callback receives a bare pointer, so the needed values
// are taken out while it runs and the message is not used afterwards.
struct Broadcast
{
    int type;
    bool hasMessage;
    std::string chatText;
    bool onGuiThread;
};

struct CloseReport
{
    int status;
    bool onGuiThread;
};

// The counterpart of collect() for callbacks that deliver a status without a text.
SocketCloseCallback collectClose(const CallbackInbox<CloseReport> &inbox)
{
    return [inbox](const int &status) {
        inbox.push(CloseReport{status, onGuiThread()});
    };
}

// Ends the chat session the way the studio does.
void endSession()
{
    // An empty function removes a callback. Both go before the logout, so that closing the
    // connection is not reported to the inbox of a test that has ended. Also called by init(),
    // when there may be no session at all.
    setSocketCloseCallback(SocketCloseCallback());
    addRoomBroadcastCallback(BroadcastCallback());
    sessionLogout();
    stopHeartBeat();
    stopRoomHeartBeat();
}

// True only if the connected callback ran in time, ran off the GUI thread and left the client
// connected. The pushed value is the thread check, so it has to be false.
bool connectChat()
{
    CallbackInbox<bool> connected;
    connectServer([connected] { connected.push(onGuiThread()); });
    return connected.waitFor(1) && !connected.at(0) && SocketClient::IsConnected();
}

StatusReply signInGuest()
{
    CallbackInbox<StatusReply> inbox;
    sessionLogin(guestAccount(), collect(inbox));
    // When nothing arrives, the stand-by reply has status -100 and claims the GUI thread, so it
    // fails both the status check and the thread check of the calling test.
    return inbox.waitFor(1) ? inbox.at(0) : StatusReply{-100, "no result", true};
}

StatusReply enter(const std::string &room)
{
    CallbackInbox<StatusReply> inbox;
    enterRoom(room, collect(inbox));
    return inbox.waitFor(1) ? inbox.at(0) : StatusReply{-100, "no result", true};
}

} // namespace

class tst_ChatSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void notConnectedIs1001Synchronously();
    void guestSignIn_data();
    void guestSignIn();
    void sessionLogoutEndsTheSession();
    void enterRoom_data();
    void enterRoom();
    void broadcastBatchesInOrder();
    void giftConfig();
    void removedCloseCallbackReportsNothing();
    void heartBeatTimeoutIs1001();
    void roomHeartBeatTimeoutIs1001();
    void connectFailureIsReported();
    void secretsStayOutOfTheLogs();

private:
    void setChatServer(const QString &host, quint16 port);

    // One server process serves all tests. Its request log keeps growing and its muted or changed
    // replies last until they are taken back, which cleanup() does.
    PlatformServerProcess server_;
};

void tst_ChatSession::setChatServer(const QString &host, quint16 port)
{
    AppSettings::instance().setValue("Chat/Host", host);
    AppSettings::instance().setValue("Chat/Port", QString::number(port));
}

void tst_ChatSession::initTestCase()
{
    // The server has to run first, because the socket options below and the port used in init()
    // come from it.
    QVERIFY(server_.start());
    AppSettings::instance().setValue("Chat/GuestPassword", "888888");
    SocketOptions options;
    options.connectTimeoutMs = 2000;
    // Several tests mute a reply and wait for the resulting time-out, so a short limit keeps the
    // whole run quick.
    options.requestTimeoutMs = 1500;
    SocketClient::SetOptions(server_.socketOptions(options));
    // Short heartbeats, so that an unanswered one shows soon.
    setChatHeartBeatIntervals(std::chrono::milliseconds(200), std::chrono::milliseconds(200));
}

void tst_ChatSession::init()
{
    // Set anew before each test, because connectFailureIsReported() points the settings elsewhere.
    setChatServer("localhost", server_.port()); // resolved to its first IPv4 address
    endSession();
}

void tst_ChatSession::cleanup()
{
    endSession();
    // Covers each request kind that a test here mutes or gives a code. A kind left out would carry
    // its changed reply into the next test.
    for (const char *kind :
         {"login", "tcpAccess", "enterRoom", "heartbeat", "roomHeartbeat", "giftConfig"}) {
        server_.unmute(kind);
        server_.clearReply(kind);
    }
}

void tst_ChatSession::notConnectedIs1001Synchronously()
{
    QVERIFY(!SocketClient::IsConnected());
    // The log also holds sign-ins from other tests, so the count is compared before and after
    // instead of being expected to be zero.
    const int loginsBefore = server_.requestLog().filter("login user=youke").size();
    CallbackInbox<StatusReply> inbox;
    std::size_t callsAtReturn = 0;
    bool sameThread = false;
    // Calls from a thread of its own, so that "same thread" is told apart from both the GUI thread
    // and the library's threads. The locals captured by reference outlive it because of the join.
    std::thread caller([&] {
        const auto callerThread = std::this_thread::get_id();
        sessionLogin(guestAccount(), [&](const int &status, const std::string &message) {
            sameThread = std::this_thread::get_id() == callerThread;
            collect(inbox)(status, message);
        });
        // Counted directly after the call returns: 1 means that the callback had already run
        // inside sessionLogin.
        callsAtReturn = inbox.size();
    });
    caller.join();
    QCOMPARE(callsAtReturn, std::size_t(1));
    QVERIFY(sameThread);
    QCOMPARE(inbox.at(0).status, 1001);
    QCOMPARE(inbox.at(0).message, connectionProblem);
    QCOMPARE(server_.requestLog().filter("login user=youke").size(), loginsBefore);
}

void tst_ChatSession::guestSignIn_data()
{
    QTest::addColumn<QString>("kind"); // request kind given a reply code, or muted
    QTest::addColumn<int>("code");     // -1: muted
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    const QString problem = QString::fromStdString(connectionProblem);
    QTest::newRow("result 0") << "" << 0 << 0 << "";
    // Code 4 from the server counts as success, just like 0; the other codes are passed on as the
    // status with their own text.
    QTest::newRow("result 4") << "login" << 4 << 0 << "";
    QTest::newRow("result 3") << "login" << 3 << 3 << "账号或密码错误";
    QTest::newRow("result 5") << "login" << 5 << 5 << "登录失败，请稍后重试";
    QTest::newRow("result 8") << "login" << 8 << 8 << "您的账号已被封禁";
    QTest::newRow("no reply") << "login" << -1 << 1001 << problem;
    // Signing in takes two requests, "login" and then "tcpAccess". A refusal in the second keeps
    // its code 2 but shows the general connection text.
    QTest::newRow("connection step refused") << "tcpAccess" << 2 << 2 << problem;
    QTest::newRow("connection step no reply") << "tcpAccess" << -1 << 1001 << problem;
}

void tst_ChatSession::guestSignIn()
{
    QFETCH(QString, kind);
    QFETCH(int, code);
    QFETCH(int, status);
    QFETCH(QString, message);
    // The server is prepared before connecting, so the changed reply is in force for the first
    // request. An empty kind leaves it answering normally.
    if (code < 0)
        QVERIFY(server_.mute(kind));
    else if (!kind.isEmpty())
        QVERIFY(server_.setReplyCode(kind, code));

    QVERIFY(connectChat());
    const StatusReply reply = signInGuest();
    QCOMPARE(reply.status, status);
    QCOMPARE(QString::fromStdString(reply.message), message);
    QVERIFY(!reply.onGuiThread);
    if (status == 0) {
        QVERIFY(server_.waitForLog("tcpAccess uuid=90001"));
        // The account is shared with the threads that handle replies, so it is read under its
        // mutex. The locker lets go at the end of the block, also when a comparison fails and
        // returns early.
        QMutexLocker locker(&chatSessionAccountMutex);
        QCOMPARE(chatSessionAccount.uuid, std::string("90001"));
        QCOMPARE(chatSessionAccount.Nickname, std::string("游客"));
        QCOMPARE(chatSessionAccount.token, std::string("token-guest"));
        QVERIFY(chatSessionAccount.isguest);
        QCOMPARE(chatSessionAccount.AccountType, 8);
    }
}

void tst_ChatSession::sessionLogoutEndsTheSession()
{
    QVERIFY(connectChat());
    QCOMPARE(signInGuest().status, 0);
    // Our connection's number in the server's log, from the sign-in it just answered.
    const QStringList signIns = server_.requestLog().filter(" tcpAccess uuid=90001");
    QVERIFY(!signIns.isEmpty());
    // Picks the connection number out of the newest sign-in line, for example "#12", and adds a
    // space so that a search for "#1 " does not also find "#12 ".
    const QString connection =
        QRegularExpression(" (#\\d+) ").match(signIns.last()).captured(1) + ' ';
    // Without a match only the added space is left, size 1, and the searches below would hit
    // almost any line. The shortest real number, "#1 ", has size 3.
    QVERIFY(connection.size() > 2);
    sessionLogout();
    QVERIFY(!SocketClient::IsConnected());
    // The server sees the connection end, and the sign-out queued just before the close came
    // first.
    QVERIFY(server_.waitForLog(connection + "closed ("));
    QVERIFY2(!server_.requestLog().filter(connection + "logout uuid=90001").isEmpty(),
             qPrintable(server_.requestLog().filter(connection).join('\n')));
    QMutexLocker locker(&chatSessionAccountMutex);
    QVERIFY(chatSessionAccount.isEmpty());
    QCOMPARE(chatSessionAccount.AccountType, 12);
}

void tst_ChatSession::enterRoom_data()
{
    QTest::addColumn<int>("code"); // 0: normal, -1: muted, else the reply's result
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("entered") << 0 << 0 << "";
    // Refusal and silence share one text here and differ only in the status, whereas a sign-in
    // without an answer shows the connection text.
    QTest::newRow("refused") << 3 << 3 << "进房失败";
    QTest::newRow("no reply") << -1 << 1001 << "进房失败";
}

void tst_ChatSession::enterRoom()
{
    QFETCH(int, code);
    QFETCH(int, status);
    QFETCH(QString, message);
    if (code < 0)
        QVERIFY(server_.mute("enterRoom"));
    else if (code > 0)
        QVERIFY(server_.setReplyCode("enterRoom", code));
    // Entering a room comes after connecting and signing in, and each step is checked so that a
    // failure shows where it happened.
    QVERIFY(connectChat());
    QCOMPARE(signInGuest().status, 0);
    const StatusReply reply = enter("1001");
    QCOMPARE(reply.status, status);
    QCOMPARE(QString::fromStdString(reply.message), message);
    QVERIFY(!reply.onGuiThread);
}

void tst_ChatSession::broadcastBatchesInOrder()
{
    QVERIFY(connectChat());
    QCOMPARE(signInGuest().status, 0);
    QCOMPARE(enter("1001").status, 0);
    CallbackInbox<Broadcast> inbox;
    addRoomBroadcastCallback(
        [inbox](const broadcast_protos::BusinessType &type, google::protobuf::Message *message) {
            // The cast gives null for a gift message and also for a null message, so chatText
            // stays empty in both cases and hasMessage tells them apart.
            const auto *chat = dynamic_cast<chat_protos::PublicChatNotify *>(message);
            inbox.push(Broadcast{int(type), message != nullptr,
                                 chat ? chat->info().text_msg() : std::string(), onGuiThread()});
        });

    // Four items in one batch and a fifth in another. In the raw item, 0a announces field 1 with a
    // length, and ff says that more length bytes follow, but the data ends there, so decoding must
    // fail.
    QVERIFY(
        server_.broadcast("1001", {PlatformServerProcess::chatItem("viewer", "first"),
                                   PlatformServerProcess::giftItem(2, "1", "viewer", 3),
                                   PlatformServerProcess::giftItem(3, "14", "viewer", 1),
                                   PlatformServerProcess::rawItem(1, QByteArray("\x0a\xff", 2))}));
    QVERIFY(server_.broadcast("1001", {PlatformServerProcess::chatItem("viewer", "second")}));
    QVERIFY(inbox.waitFor(5));
    const std::vector<Broadcast> got = inbox.values();
    QCOMPARE(got.size(), std::size_t(5));
    // The undecodable item keeps its type 1 and its place as the fourth. The fifth arriving after
    // it shows that one bad item does not stop later ones.
    const int types[] = {1, 2, 3, 1, 1};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(got[i].type, types[i]);
        QVERIFY(!got[i].onGuiThread);
    }
    QCOMPARE(got[0].chatText, std::string("first"));
    QVERIFY(got[1].hasMessage && got[2].hasMessage);
    QVERIFY(!got[3].hasMessage); // did not decode: passed on as null
    QCOMPARE(got[4].chatText, std::string("second"));
}

void tst_ChatSession::giftConfig()
{
    QVERIFY(connectChat());
    QCOMPARE(signInGuest().status, 0);
    CallbackInbox<StatusReply> inbox;
    requestGiftConfig(collect(inbox));
    QVERIFY(inbox.waitFor(1));
    QCOMPARE(inbox.at(0).status, 0);
    QVERIFY(inbox.at(0).message.empty());
    QVERIFY(!inbox.at(0).onGuiThread);
    QVERIFY(server_.waitForLog("giftConfig uuid=90001"));
    // The name comes from the configuration just fetched, so the list must be stored by the time
    // the callback reports 0.
    QCOMPARE(giftNameById(14), QStringLiteral("跑车"));

    QVERIFY(server_.setReplyCode("giftConfig", 3));
    // The same inbox takes the second result, hence the wait for two and the index 1. After the
    // refusal the names from the first fetch must still be there.
    requestGiftConfig(collect(inbox));
    QVERIFY(inbox.waitFor(2));
    QCOMPARE(inbox.at(1).status, 3);
    QCOMPARE(inbox.at(1).message, std::string("获取礼物配置失败"));
    QCOMPARE(giftNameById(14), QStringLiteral("跑车"));
}

void tst_ChatSession::removedCloseCallbackReportsNothing()
{
    QVERIFY(connectChat());
    CallbackInbox<CloseReport> removed;
    setSocketCloseCallback(collectClose(removed));
    setSocketCloseCallback(SocketCloseCallback());
    QVERIFY(server_.drop());
    // Keeps checking while events are processed, because the client notices the dropped connection
    // only some time after the server has cut it.
    QTRY_VERIFY(!SocketClient::IsConnected());

    // The library reports one loss after another on its thread: once a later loss has reached
    // its handler, the earlier one would have reached the removed one.
    QVERIFY(connectChat());
    CallbackInbox<CloseReport> current;
    setSocketCloseCallback(collectClose(current));
    QVERIFY(server_.drop());
    QVERIFY(current.waitFor(1));
    QCOMPARE(current.at(0).status, 1001);
    QVERIFY(!current.at(0).onGuiThread);
    QCOMPARE(removed.size(), std::size_t(0));
}

void tst_ChatSession::heartBeatTimeoutIs1001()
{
    QVERIFY(connectChat());
    CallbackInbox<CloseReport> closed;
    // Set before the sign-in and the heartbeats, so that no report can come before there is
    // someone to receive it.
    setSocketCloseCallback(collectClose(closed));
    QCOMPARE(signInGuest().status, 0);
    startHeartBeat();
    QVERIFY(server_.waitForLog("heartbeat uuid=90001"));
    // Muted only after a heartbeat has reached the server, so the report comes from a running
    // heartbeat that stops being answered.
    QVERIFY(server_.mute("heartbeat"));
    QVERIFY(closed.waitFor(1));
    QCOMPARE(closed.at(0).status, 1001);
    QVERIFY(!closed.at(0).onGuiThread);
}

void tst_ChatSession::roomHeartBeatTimeoutIs1001()
{
    QVERIFY(connectChat());
    QCOMPARE(signInGuest().status, 0);
    QCOMPARE(enter("1001").status, 0);
    CallbackInbox<StatusReply> inbox;
    // Failures of the room heartbeat go to the callback given here, not to the close callback that
    // the connection heartbeat uses.
    startRoomHeartBeat("1001", collect(inbox));
    QVERIFY(server_.waitForLog("roomHeartbeat room=1001"));
    QCOMPARE(inbox.size(), std::size_t(0)); // answered beats report nothing
    QVERIFY(server_.mute("roomHeartbeat"));
    QVERIFY(inbox.waitFor(1));
    QCOMPARE(inbox.at(0).status, 1001);
    QVERIFY(!inbox.at(0).onGuiThread);
}

void tst_ChatSession::connectFailureIsReported()
{
    // Lives through the whole loop, so its port stays a refusing one while the first case uses it.
    const RefusingLoopbackPort refusing;
    for (const auto &[host, port] : {std::pair<QString, quint16>{"127.0.0.1", refusing.port()},
                                     std::pair<QString, quint16>{"", server_.port()}}) {
        setChatServer(host, port);
        CallbackInbox<bool> connected;
        CallbackInbox<CloseReport> failed;
        connectServer([connected] { connected.push(true); }, collectClose(failed));
        QVERIFY2(failed.waitFor(1), qPrintable(host));
        QCOMPARE(failed.at(0).status, 1001);
        QVERIFY(!failed.at(0).onGuiThread);
        // Only the failure callback may run. Checked after the failure has arrived, when the
        // attempt is over.
        QCOMPARE(connected.size(), std::size_t(0));
        QVERIFY(!SocketClient::IsConnected());
    }
}

void tst_ChatSession::secretsStayOutOfTheLogs()
{
    // Has to exist before logDir() is asked for, so that the log files land in the temporary root.
    // The message handler comes last, once the directory is there.
    TestConfigRoot root;
    QVERIFY(QDir().mkpath(logDir()));
    qInstallMessageHandler(messageHandler);

    // The host signs in (also wrongly), goes live, and the chat session runs with a failure.
    auto onPool = [](auto task) {
        // Runs one request on a pool thread and waits for its result, so the callers below read
        // like plain calls. The lambda is mutable because the tasks change their own copy of the
        // account.
        CallbackInbox<StatusReply> inbox;
        QtConcurrent::run([=]() mutable { task(collect(inbox)); });
        return inbox.waitFor(1) ? inbox.at(0) : StatusReply{-100, "no result", true};
    };
    AccountInfo host;
    host.AccountType = 8;
    host.Username = "host01";
    host.Password = "castrel123";
    QCOMPARE(
        onPool([host](const StatusCallback &cb) mutable { requestPasswordLogin(host, cb); }).status,
        0);
    AccountInfo wrong = host;
    wrong.Password = "castrel123-wrong";
    QCOMPARE(onPool([wrong](const StatusCallback &cb) mutable {
                 requestPasswordLogin(wrong, cb);
             }).status,
             1);
    // Taken after the failed attempt: the ticket login below succeeds only if the wrong password
    // did not spoil the stored user.
    AccountInfo ticket = currentUserSnapshot();
    QCOMPARE(onPool([ticket](const StatusCallback &cb) mutable {
                 requestTicketLogin(ticket, cb);
             }).status,
             0);
    QCOMPARE(onPool([](const StatusCallback &cb) {
                 requestGoToLive("1001", "10001", "ticket-10001", cb);
             }).status,
             0);
    // Confirms that a push address with the searched-for parts really was received; otherwise its
    // absence from the logs would prove nothing.
    QCOMPARE(defaultPushUrl, std::string("rtmp://127.0.0.1:1935/live/1001"));
    QCOMPARE(onPool([](const StatusCallback &cb) {
                 requestGoToLive("3001", "10001", "ticket-10001", cb);
             }).status,
             2);

    QVERIFY(connectChat());
    QCOMPARE(signInGuest().status, 0);
    startHeartBeat();
    QCOMPARE(enter("1001").status, 0);
    // Muted on purpose, so that the failure path writes its log lines as well. The muted sign-in
    // further down does the same for the login request.
    QVERIFY(server_.mute("roomHeartbeat"));
    CallbackInbox<StatusReply> roomBeat;
    startRoomHeartBeat("1001", collect(roomBeat));
    QVERIFY(roomBeat.waitFor(1));
    CallbackInbox<StatusReply> gifts;
    requestGiftConfig(collect(gifts));
    QVERIFY(gifts.waitFor(1));
    endSession();
    QVERIFY(server_.mute("login"));
    QVERIFY(connectChat());
    QCOMPARE(signInGuest().status, 1001);
    endSession();
    // Put back only after the last endSession(), so that messages from shutting down are captured
    // too, and before the files are read.
    qInstallMessageHandler(nullptr);

    QStringList lines = server_.requestLog();
    for (const char *name : {"debug.log", "warning.log", "critical.log", "fatal.log"}) {
        QFile file(logDir() + "/" + name);
        // A level that had no message may have no file, so a file that does not open is skipped.
        if (file.open(QIODevice::ReadOnly))
            lines += QString::fromUtf8(file.readAll()).split('\n');
    }
    QVERIFY(lines.filter("sign-in failed").size() >= 1); // the check below has log lines to look at
    for (const char *secret : {"castrel123", "ticket-10001", "token-10001", "888888", "token-guest",
                               "ticket-guest", "rtmp://", "/live/1001"}) {
        const QStringList found = lines.filter(QLatin1String(secret));
        // Matches parts of lines, so the correct password also finds the wrong one, which begins
        // with it. A failure prints the lines concerned.
        QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
    }
}

QTEST_MAIN(tst_ChatSession)
#include "tst_chatsession.moc"
