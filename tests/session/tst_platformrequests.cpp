// The platform requests and the session data they fill, against the local platform server.
#include "SessionTestSupport.h"

#include "base/AppSettings.h"
#include "persona.pb.h"
#include "platform/socket/SocketClient.h"
#include "session/SessionData.h"
#include "support/NginxProcess.h"
#include "support/PlatformServerProcess.h"

#include <QtConcurrent>
#include <QtTest>

namespace {

// Drives sign-in, go-live, ban-list, phone-code and avatar requests and checks the reply status,
// text and delivering thread, plus the globals they leave behind. scenario() builds the accounts
// and rooms once for a single server process, and the data tables refer back to the same ids.
// Requests run on the global thread pool through onPool or runOnPool, which block the test thread
// until the task reports back; the tests then read globals such as roomList, artistRoom and
// defaultPushUrl directly. Those globals carry over from one test to the next, whereas cleanup()
// takes back the mutes and replaced replies on the server.
const std::string connectionProblem = "服务端连接出现问题，请稍后重试";

// The login result is folded into the name, uuid and ticket, so a data row can address the account
// by number: result 3 gives user refused3, uuid 30003 and ticket ticket-30003. The account is
// marked as an artist, so a refusal comes from loginResult and not from the account being no host.
QJsonObject refusedAccount(int result)
{
    const QString id = QString::number(30000 + result);
    return QJsonObject{{"username", QString("refused%1").arg(result)},
                       {"password", "castrel123"},
                       {"uuid", id},
                       {"ticket", "ticket-" + id},
                       {"artist", true},
                       {"loginResult", result}};
}

// The token and ticket are derived from the uuid, so tests can spell them out without a lookup:
// host02 with uuid 40002 gets token-40002 and ticket-40002.
QJsonObject hostAccount(const QString &name, const QString &uuid, const QString &artistRoom,
                        const QJsonArray &privileges)
{
    return QJsonObject{{"username", name},
                       {"password", "castrel123"},
                       {"uuid", uuid},
                       {"nickname", "nick " + name},
                       {"token", "token-" + uuid},
                       {"ticket", "ticket-" + uuid},
                       {"artist", true},
                       {"artistRoom", artistRoom},
                       {"privileges", privileges}};
}

// Rooms 5101.. answer going live with a status and sub-code; 5120 has only the first push
// address, 5121 both, 5122 none.
const QList<QPair<int, int>> goLiveAnswers = {{1, 3},  {1, 6},  {1, 8},  {1, 2}, {2, 3}, {2, 7},
                                              {2, 10}, {2, 14}, {2, 11}, {2, 4}, {5, 0}};

// Extends the sample scenario, which supplies accounts the tests also use, such as host01. The
// last argument holds the banned room ids that the ban-list test expects back, 5 and 7.
QByteArray scenario()
{
    QJsonArray accounts{refusedAccount(3), refusedAccount(5), refusedAccount(6), refusedAccount(8)};
    // Each privilege tests one part of the room rules: 1234 qualifies fully, 56789 has a longer
    // id, 4321 has privilege 1, and 77 is short but belongs to another guild than the artist
    // room's.
    accounts.append(hostAccount("host02", "40002", "guild-9",
                                {privilege("1234", "guild-9", 2), privilege("56789", "guild-9", 2),
                                 privilege("4321", "guild-9", 1), privilege("77", "guild-8", 2)}));
    accounts.append(hostAccount("host03", "40003", "guild-1", {privilege("1001", "guild-1", 1)}));
    QJsonArray livePrivileges, rooms;
    // The list index fixes the room id, and goToLive_data() repeats the same 5101 + i. Entry 4,
    // {2, 3}, becomes room 5105. Inserting an entry in the middle shifts the later rooms and needs
    // a text at the same position there.
    for (int i = 0; i < goLiveAnswers.size(); ++i) {
        const QString id = QString::number(5101 + i);
        livePrivileges.append(privilege(id, "guild-5", 2));
        rooms.append(QJsonObject{{"roomid", id},
                                 {"pushUrl", "rtmp://127.0.0.1/live/" + id},
                                 {"goLiveStatus", goLiveAnswers.at(i).first},
                                 {"goLiveSubCode", goLiveAnswers.at(i).second}});
    }
    // live01 gets privilege 2 on these rooms as well. They carry no goLiveStatus, so the outcome
    // depends on their push addresses alone.
    for (const char *id : {"5120", "5121", "5122"})
        livePrivileges.append(privilege(id, "guild-5", 2));
    rooms.append(QJsonObject{{"roomid", "5120"}, {"pushUrl", "rtmp://127.0.0.1/live/5120"}});
    rooms.append(QJsonObject{{"roomid", "5121"},
                             {"pushUrl", "rtmp://127.0.0.1/live/5121"},
                             {"preferredPushUrl", "rtmp://127.0.0.1/fast/5121"}});
    rooms.append(QJsonObject{{"roomid", "5122"}});
    accounts.append(hostAccount("live01", "50001", "guild-5", livePrivileges));
    return extendedScenario(PlatformServerProcess::sampleScenario(), accounts, rooms, {5, 7});
}

// Runs a request on the global pool as the program does and returns what its callback got;
// the callback must have run exactly once before the task returned. The GUI thread waits
// without QFuture::waitForFinished, which may run a task that has not started on the waiting
// thread itself.
template<class Task> StatusReply onPool(Task task)
{
    // The pool task works on copies of both inboxes while this thread reads the originals, so the
    // helper relies on copies of an inbox sharing their contents.
    CallbackInbox<StatusReply> inbox;
    CallbackInbox<std::size_t> callsAtReturn;
    // mutable is needed because the sign-in tasks change their captured account when called; a
    // const copy of such a task could not be invoked.
    QtConcurrent::run([=]() mutable {
        task(collect(inbox));
        // The count is taken on the pool thread right after the task returns. A callback that
        // arrives later would leave 0 here and be reported, even if it had reached the inbox by
        // the time this thread looks.
        callsAtReturn.push(inbox.size());
    });
    // A function that returns a value cannot use QVERIFY, which leaves by a bare return. The
    // failure is encoded instead: no test expects status -100, and the true flag also fails the
    // thread checks.
    if (!callsAtReturn.waitFor(1) || callsAtReturn.at(0) != 1)
        return StatusReply{-100, "not called once before returning", true};
    return inbox.at(0);
}

// Runs a task on the global pool and waits until it has returned.
template<class Task> void runOnPool(Task task)
{
    CallbackInbox<bool> done;
    QtConcurrent::run([=] {
        task();
        done.push(true);
    });
    QVERIFY(done.waitFor(1));
}

// The sign-ins fill the pool task's own copy of the record.
StatusReply passwordSignIn(AccountInfo account)
{
    // The request writes into its account argument, hence the mutable lambda. The caller's record
    // stays unchanged, which is why tests read the signed-in user from currentUserSnapshot().
    return onPool([account](const StatusCallback &callback) mutable {
        requestPasswordLogin(account, callback);
    });
}

StatusReply ticketSignIn(AccountInfo account)
{
    return onPool([account](const StatusCallback &callback) mutable {
        requestTicketLogin(account, callback);
    });
}

AccountInfo passwordAccount(const std::string &user, const std::string &password = "castrel123",
                            bool remember = false)
{
    AccountInfo account;
    account.AccountType = 8;
    account.Username = user;
    account.Password = password;
    account.isrememberpwd = remember;
    return account;
}

// Username and Password stay unset: a ticket sign-in identifies the user by uuid, and the ticket
// travels in AccessToken.
AccountInfo ticketAccount(const std::string &uuid, const std::string &ticket)
{
    AccountInfo account;
    account.AccountType = 8;
    account.uuid = uuid;
    account.AccessToken = ticket;
    return account;
}

// Reduces the global roomList to its ids in list order, so one comparison covers both which rooms
// were kept and their sequence.
std::vector<std::string> roomIds()
{
    std::vector<std::string> ids;
    for (const RoomInfo &room : roomList)
        ids.push_back(room.roomid);
    return ids;
}

} // namespace

class tst_PlatformRequests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void signIn_data();
    void signIn();
    void signInFillsSessionData();
    void preferredRoomRules();
    void artistInfoAbsentLeavesArtistRoomEmpty();
    void goToLive_data();
    void goToLive();
    void goToLiveStoresPushAddresses();
    void channelBanListAppendsOnTheGuiThread();
    void phoneCode_data();
    void phoneCode();
    void avatarData();

private:
    // One process serves all tests, so a mute or a replaced reply would reach later tests if
    // cleanup() did not undo it.
    PlatformServerProcess server_;
};

void tst_PlatformRequests::initTestCase()
{
    // Registration makes the type known to Qt's meta-type system by name, which the next check
    // confirms by looking it up as a string.
    qRegisterMetaType<RoomInfo>();
    QVERIFY(QMetaType::type("RoomInfo") != QMetaType::UnknownType);
    // The server must be running before its address is written to the settings, because host() and
    // port() are read from the started process. Both settings must be in place before the first
    // request.
    QVERIFY(server_.start(scenario()));
    // The requests find the server through the settings.
    AppSettings::instance().setValue("Platform/Host", server_.host());
    AppSettings::instance().setValue("Platform/Port", QString::number(server_.port()));
}

void tst_PlatformRequests::init()
{
    // Qt Test calls this before each data row too, so every row starts with the same options. The
    // short request timeout bounds how long the muted rows wait for an answer that does not come.
    SocketOptions options; // no request server: taken from the settings at the first request
    options.connectTimeoutMs = 2000;
    options.requestTimeoutMs = 1500;
    SocketClient::SetOptions(options);
}

void tst_PlatformRequests::cleanup()
{
    // Runs after each data row, even one that failed. Without it, the "password no reply" row
    // would leave "login" muted for the tests that follow. A kind that a new test mutes or
    // overrides has to be added to this list.
    for (const char *kind :
         {"login", "queryToken", "goLive", "banList", "phoneCode", "artistInfo"}) {
        server_.unmute(kind);
        server_.clearReply(kind);
    }
}

// Password and ticket sign-ins share one table because most outcomes match. Result 5 differs: the
// password path reports a failed login, the ticket path an expired token. Status 1 is a refusal, 2
// an account that is no host, and 1001 a request without an answer.
void tst_PlatformRequests::signIn_data()
{
    QTest::addColumn<bool>("ticket");
    QTest::addColumn<QString>("user"); // user name, or uuid for a ticket
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("mute"); // request kind left unanswered
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    const QString wrong = "账号或密码错误", banned = "您的账号已被封禁",
                  notHost = "您还未成为Kuvo的主播，请先在网站上申请成为主播",
                  problem = QString::fromStdString(connectionProblem);
    QTest::newRow("password ok") << false << "host01"
                                 << "castrel123"
                                 << "" << 0 << "";
    QTest::newRow("password wrong") << false << "host01"
                                    << "nope"
                                    << "" << 1 << wrong;
    QTest::newRow("password result 3") << false << "refused3"
                                       << "castrel123"
                                       << "" << 1 << wrong;
    QTest::newRow("password result 5") << false << "refused5"
                                       << "castrel123"
                                       << "" << 1 << "登录失败，请稍后重试";
    QTest::newRow("password result 6") << false << "refused6"
                                       << "castrel123"
                                       << "" << 1 << banned;
    QTest::newRow("password result 8") << false << "refused8"
                                       << "castrel123"
                                       << "" << 1 << banned;
    QTest::newRow("password not a host") << false << "viewer01"
                                         << "castrel123"
                                         << "" << 2 << notHost;
    QTest::newRow("password no reply") << false << "host01"
                                       << "castrel123"
                                       << "login" << 1001 << problem;

    QTest::newRow("ticket ok") << true << "10001"
                               << "ticket-10001"
                               << "" << 0 << "";
    QTest::newRow("ticket result 3") << true << "30003"
                                     << "ticket-30003"
                                     << "" << 1 << wrong;
    QTest::newRow("ticket result 5") << true << "30005"
                                     << "ticket-30005"
                                     << "" << 1 << "token已失效，请重新登录";
    // The account exists but the ticket does not match, and the user sees the same text as for
    // result 5.
    QTest::newRow("ticket stale") << true << "10001"
                                  << "ticket-old"
                                  << "" << 1 << "token已失效，请重新登录";
    QTest::newRow("ticket result 8") << true << "30008"
                                     << "ticket-30008"
                                     << "" << 1 << banned;
    QTest::newRow("ticket not a host") << true << "20001"
                                       << "ticket-20001"
                                       << "" << 2 << notHost;
    QTest::newRow("ticket no reply") << true << "10001"
                                     << "ticket-10001"
                                     << "queryToken" << 1001 << problem;
}

void tst_PlatformRequests::signIn()
{
    QFETCH(bool, ticket);
    QFETCH(QString, user);
    QFETCH(QString, secret);
    QFETCH(QString, mute);
    QFETCH(int, status);
    QFETCH(QString, message);
    if (!mute.isEmpty())
        QVERIFY(server_.mute(mute));
    const StatusReply reply =
        ticket ? ticketSignIn(ticketAccount(user.toStdString(), secret.toStdString()))
               : passwordSignIn(passwordAccount(user.toStdString(), secret.toStdString()));
    QCOMPARE(reply.status, status);
    QCOMPARE(QString::fromStdString(reply.message), message);
    // The callback is expected on the pool thread that ran the request, so a caller that touches
    // widgets from it has to switch threads itself.
    QVERIFY(!reply.onGuiThread);
}

void tst_PlatformRequests::signInFillsSessionData()
{
    // remember is false here, so the password must be missing from the stored record although it
    // was sent; the second sign-in below sets the flag and expects it to be kept.
    QCOMPARE(passwordSignIn(passwordAccount("host01")).status, 0);
    const AccountInfo signedIn = currentUserSnapshot();
    QCOMPARE(signedIn.uuid, std::string("10001"));
    QCOMPARE(signedIn.Nickname, std::string("主播小K"));
    QCOMPARE(signedIn.token, std::string("token-10001"));
    QCOMPARE(signedIn.AccessToken, std::string("ticket-10001"));
    QCOMPARE(signedIn.Username, std::string("host01"));
    QVERIFY(signedIn.Password.empty());
    QCOMPARE(artistRoom, std::string("guild-1"));
    // Privilege 2 only, in the platform's order; "1002" is the later short room of guild-1.
    QCOMPARE(roomIds(), (std::vector<std::string>{"1001", "1002", "2001"}));
    QCOMPARE(roomList.at(0).room_name, std::string("小K的直播间"));
    QCOMPARE(roomList.at(2).sociaty_name, std::string("二号公会"));
    QCOMPARE(roomList.at(2).privilege, 2);
    // Both 1001 and 1002 are short rooms of the artist's guild, and the later one wins. Room 2001
    // comes after them but belongs to another guild.
    QCOMPARE(preferredRoomId, std::string("1002"));

    QCOMPARE(passwordSignIn(passwordAccount("host01", "castrel123", true)).status, 0);
    QCOMPARE(currentUserSnapshot().Password, std::string("castrel123"));

    // A refused sign-in leaves the session data as they were.
    QCOMPARE(passwordSignIn(passwordAccount("host01", "nope")).status, 1);
    QCOMPARE(currentUserSnapshot().uuid, std::string("10001"));
    QCOMPARE(roomList.size(), size_t(3));
}

void tst_PlatformRequests::preferredRoomRules()
{
    QCOMPARE(passwordSignIn(passwordAccount("host02")).status, 0);
    // "56789" is five bytes: listed, not preferred; "4321" has privilege 1: neither.
    QCOMPARE(roomIds(), (std::vector<std::string>{"1234", "56789", "77"}));
    // Room 77 is listed last and has a short id, so a rule that ignored the guild would have
    // picked it. Its guild-8 differs from the artist room guild-9, which leaves 1234.
    QCOMPARE(preferredRoomId, std::string("1234"));
    QCOMPARE(artistRoom, std::string("guild-9"));

    // Only privilege-1 rooms: the list is empty and the preferred room stays.
    QCOMPARE(passwordSignIn(passwordAccount("host03")).status, 0);
    // This half depends on the host02 sign-in above: it shows that roomList is replaced while
    // preferredRoomId keeps its earlier value.
    QVERIFY(roomList.empty());
    QCOMPARE(preferredRoomId, std::string("1234"));
}

void tst_PlatformRequests::artistInfoAbsentLeavesArtistRoomEmpty()
{
    // The reply reports success but leaves the info message unset. Sign-in must still succeed and
    // fill the rooms, and artistRoom must end up empty even if an earlier test left a guild in it.
    persona_protos::GetArtistInfoRsp withoutInfo;
    withoutInfo.set_result(0);
    QVERIFY(server_.setRawReply("artistInfo",
                                QByteArray::fromStdString(withoutInfo.SerializeAsString())));
    QCOMPARE(passwordSignIn(passwordAccount("host01")).status, 0);
    QVERIFY(artistRoom.empty());
    QCOMPARE(roomList.size(), size_t(3));
}

void tst_PlatformRequests::goToLive_data()
{
    QTest::addColumn<QString>("room");
    QTest::addColumn<QString>("mute");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // Parallel to goLiveAnswers, one text per entry in the same order. The meaning of a sub-code
    // depends on the status: 3 is a wrong account or password under status 1, but another host
    // already live under status 2.
    const QStringList texts = {"账号或密码错误",
                               "您的账号已被封禁",
                               "您的账号已被封禁",
                               "登录失败，请稍后重试",
                               "已经有其他主播在直播啦，请稍后再试",
                               "房间已被封禁，请联系管理员",
                               "您已被封禁",
                               "您已被封禁",
                               "您已在其他房间直播了",
                               "上麦失败",
                               QString::fromStdString(connectionProblem)};
    // Entry 8, {2, 11}, gives room 5109, status 2 and the text about already being live in another
    // room. The server's status is expected to come back unchanged.
    for (int i = 0; i < goLiveAnswers.size(); ++i) {
        const auto [status, subCode] = goLiveAnswers.at(i);
        QTest::addRow("status %d sub-code %d", status, subCode)
            << QString::number(5101 + i) << "" << status << texts.at(i);
    }
    // The server does not refuse room 5122, but it has no push address to hand out, so the request
    // itself has to report status 3.
    QTest::newRow("no push address") << "5122"
                                     << "" << 3 << "获取推流地址失败，请稍后重试";
    QTest::newRow("no reply") << "5121"
                              << "goLive" << 1001 << QString::fromStdString(connectionProblem);
}

void tst_PlatformRequests::goToLive()
{
    QFETCH(QString, room);
    QFETCH(QString, mute);
    QFETCH(int, status);
    QFETCH(QString, message);
    if (!mute.isEmpty())
        QVERIFY(server_.mute(mute));
    const StatusReply reply = onPool([&](const StatusCallback &callback) {
        requestGoToLive(room.toStdString(), "50001", "ticket-50001", callback);
    });
    QCOMPARE(reply.status, status);
    QCOMPARE(QString::fromStdString(reply.message), message);
    QVERIFY(!reply.onGuiThread);
}

void tst_PlatformRequests::goToLiveStoresPushAddresses()
{
    auto goLive = [](const char *room) {
        return onPool([&](const StatusCallback &callback) {
            requestGoToLive(room, "50001", "ticket-50001", callback);
        });
    };
    StatusReply reply = goLive("5121");
    QCOMPARE(reply.status, 0);
    QVERIFY(reply.message.empty());
    QCOMPARE(defaultPushUrl, std::string("rtmp://127.0.0.1/live/5121"));
    QCOMPARE(preferredPushUrl, std::string("rtmp://127.0.0.1/fast/5121"));

    // The order matters: 5121 has just filled preferredPushUrl, so finding it empty after 5120
    // proves that a success overwrites both addresses and does not keep a stale preferred one.
    reply = goLive("5120");
    QCOMPARE(reply.status, 0);
    QCOMPARE(defaultPushUrl, std::string("rtmp://127.0.0.1/live/5120"));
    QVERIFY(preferredPushUrl.empty());

    // A refusal leaves the addresses of the last success.
    QCOMPARE(goLive("5122").status, 3);
    QCOMPARE(defaultPushUrl, std::string("rtmp://127.0.0.1/live/5120"));
}

void tst_PlatformRequests::channelBanListAppendsOnTheGuiThread()
{
    // The list only grows during this test, so the exact comparisons below need it to start empty.
    // Another test that requests the ban list earlier would break them.
    QVERIFY(bannedRoomIds.empty());
    runOnPool(requestChannelBanList);
    runOnPool(requestChannelBanList);
    // The ids are appended through the GUI thread's event loop, which stands still while runOnPool
    // blocks. QTRY_COMPARE processes events until both batches have arrived, and repeated ids are
    // kept.
    QTRY_COMPARE(bannedRoomIds, (std::vector<int>{5, 7, 5, 7}));

    // A failed request appends nothing: a later success lands right after the earlier ones.
    QVERIFY(server_.mute("banList"));
    runOnPool(requestChannelBanList);
    // The muted request has already returned here, so it cannot pick up an answer once the server
    // replies again.
    QVERIFY(server_.unmute("banList"));
    runOnPool(requestChannelBanList);
    // Waiting for the size lets the last batch arrive; the full comparison then shows that the
    // failed request left nothing between the batches.
    QTRY_COMPARE(bannedRoomIds.size(), size_t(6));
    QCOMPARE(bannedRoomIds, (std::vector<int>{5, 7, 5, 7, 5, 7}));
}

// A missing answer keeps status 1001, but unlike sign-in and go-live it carries the same text as a
// refused number. Success also has a text here, where the other requests leave it empty.
void tst_PlatformRequests::phoneCode_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("mute");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("sent") << "13800000000"
                          << "" << 0 << "验证码已发送";
    QTest::newRow("unknown phone") << "13900000000"
                                   << "" << 1 << "获取验证码失败";
    QTest::newRow("no reply") << "13800000000"
                              << "phoneCode" << 1001 << "获取验证码失败";
}

void tst_PlatformRequests::phoneCode()
{
    QFETCH(QString, phone);
    QFETCH(QString, mute);
    QFETCH(int, status);
    QFETCH(QString, message);
    if (!mute.isEmpty())
        QVERIFY(server_.mute(mute));
    const StatusReply reply = onPool(
        [&](const StatusCallback &callback) { requestPhoneCode(phone.toStdString(), callback); });
    QCOMPARE(reply.status, status);
    QCOMPARE(QString::fromStdString(reply.message), message);
    QVERIFY(!reply.onGuiThread);
}

void tst_PlatformRequests::avatarData()
{
    NginxProcess nginx;
    QVERIFY(nginx.start());
    // The explicit length is needed because the data contains a zero byte, at which a plain string
    // constructor would stop. The 17 bytes are nine up to and including that zero, seven letters
    // and the literal's closing zero.
    const QByteArray picture("\x89PNG\r\n\x1a\n\0picture", 17);
    QVERIFY(nginx.addFile("avatar/10001.png", picture));

    struct Delivery
    {
        QByteArray bytes;
        bool onGuiThread;
    };
    // requestAvatarData hands over bytes without a status, so it goes through runOnPool with its
    // own inbox. The fallback value has non-empty bytes and a true flag, so it fails the success
    // checks as well as the missing-picture checks.
    auto fetch = [](const QString &url) {
        CallbackInbox<Delivery> inbox;
        runOnPool([url, inbox] {
            requestAvatarData(url.toStdString(), [inbox](const QByteArray &bytes) {
                inbox.push(Delivery{bytes, onGuiThread()});
            });
        });
        return inbox.size() == 1 ? inbox.at(0) : Delivery{"not called once", true};
    };
    Delivery got = fetch(nginx.httpUrl("avatar/10001.png"));
    QCOMPARE(got.bytes, picture);
    QVERIFY(!got.onGuiThread);

    // Two ways to fail: a running server without the file, and an address where no server is
    // expected to listen. In both cases the callback must still run once, with empty bytes.
    for (const QString &missing :
         {nginx.httpUrl("avatar/none.png"), QString("http://127.0.0.1:1/a.png")}) {
        got = fetch(missing);
        QVERIFY2(got.bytes.isEmpty(), qPrintable(missing));
        QVERIFY(!got.onGuiThread);
    }
}

// QTEST_MAIN provides the application object whose event loop the ban-list test depends on. The
// moc output is included below because the Q_OBJECT class is defined in a source file, not in a
// header.
QTEST_MAIN(tst_PlatformRequests)
#include "tst_platformrequests.moc"
