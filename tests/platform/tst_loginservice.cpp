// LoginService's synchronous requests against the real platform server (sample scenario).
#include "platform/socket/LoginService.h"
#include "platform/socket/SocketClient.h"
#include "platform/socket/SocketStatus.h"
#include "support/PlatformServerProcess.h"

#include <QtTest>

#include <memory>
#include <thread>

namespace {

struct Outcome
{
    // The default of -1 matches no status the tests expect, so a call whose callback never ran
    // fails the status check instead of passing as 0.
    int status = -1;
    // Owned here in both modes of run. It stays null when no callback came, so tests check the
    // status or calledBeforeReturn before they read it.
    std::unique_ptr<BizResponse> record;
    bool calledBeforeReturn = false;
};

// Runs one call the way the program does, on a thread of its own, and checks that the callback
// ran on that thread before the call returned. takeRecord: the receiver releases the record.
template<class Call> Outcome run(Call call, bool takeRecord)
{
    // The worker writes this local by reference. That works because join comes before the return,
    // and join also makes the writes visible to the test thread.
    Outcome outcome;
    std::thread worker([&] {
        // Still false while the call is on the stack. A callback delivered after the call has
        // returned would find it true and leave calledBeforeReturn false.
        bool returned = false;
        const auto callerThread = std::this_thread::get_id();
        call([&](int status, BizResponse *record) {
            outcome.status = status;
            outcome.calledBeforeReturn = !returned && std::this_thread::get_id() == callerThread;
            // With takeRecord false the record stays the service's, so the callback copies it
            // before returning; taking that pointer over would release the record twice. With
            // true, the pointer itself is kept and freed with the Outcome.
            outcome.record.reset(takeRecord ? record : new BizResponse(*record));
        });
        returned = true;
    });
    worker.join();
    return outcome;
}

// Signs in with the fourth argument false, which the server logs as guest=0, and takes the record
// over.
Outcome signIn(const std::string &user, const std::string &password, int type)
{
    // The arguments are captured by reference, which is enough because run joins its thread before
    // it returns.
    return run(
        [&](auto callback) {
            LoginService().GetInfoWithPwd(user, password, type, false, callback);
        },
        true);
}

} // namespace

class tst_LoginService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void passwordSignIn_data();
    void passwordSignIn();
    void signInFillsHostRecord();
    void ticketSignIn();
    void channelBanList();
    void phoneCode();
    void goToLive_data();
    void goToLive();
    void noServerOrNoReplyIsNoConnection();
    void secretsStayOutOfTheLog();

private:
    // One server process serves all tests of the class, so a mute or raw reply set in one test
    // lasts until it is undone.
    PlatformServerProcess server_;
};

void tst_LoginService::initTestCase()
{
    // A failure here makes Qt Test skip the test functions, so none of them runs without a server.
    QVERIFY(server_.start());
}

void tst_LoginService::init()
{
    // Qt Test calls init before each test function and each data row. Setting the options afresh
    // undoes the shorter time-outs and the missing server that noServerOrNoReplyIsNoConnection
    // sets.
    SocketOptions options;
    options.requestTimeoutMs = 3000;
    SocketClient::SetOptions(server_.socketOptions(options));
}

void tst_LoginService::passwordSignIn_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("type");
    // Status is what the callback receives, result is the code inside the token reply. They
    // differ: a banned account gives status 1 with result 6.
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("result");
    QTest::newRow("host") << "host01"
                          << "castrel123" << 8 << 0 << 0;
    QTest::newRow("phone and SMS code") << "13800000000"
                                        << "123456" << 6 << 0 << 0;
    QTest::newRow("wrong password") << "host01"
                                    << "nope" << 8 << 1 << 3;
    QTest::newRow("unknown account") << "nobody"
                                     << "castrel123" << 8 << 1 << 3;
    QTest::newRow("wrong SMS code") << "13800000000"
                                    << "654321" << 6 << 1 << 3;
    QTest::newRow("banned") << "banned01"
                            << "castrel123" << 8 << 1 << 6;
    // The password is accepted, so result is 0, yet the status is 2. Code that looked at result
    // alone would take this account for a host.
    QTest::newRow("not a host") << "viewer01"
                                << "castrel123" << 11 << 2 << 0;
}

void tst_LoginService::passwordSignIn()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(int, type);
    QFETCH(int, status);
    QFETCH(int, result);
    const Outcome outcome = signIn(user.toStdString(), password.toStdString(), type);
    // Comes first because a failed QVERIFY leaves the function, so the record is not dereferenced
    // when no callback ran.
    QVERIFY(outcome.calledBeforeReturn);
    QCOMPARE(outcome.status, status);
    // The cast is needed because QCOMPARE wants both sides to have the same type.
    QCOMPARE(int(outcome.record->tokenRsp.result()), result);
}

void tst_LoginService::signInFillsHostRecord()
{
    const Outcome outcome = signIn("host01", "castrel123", 8);
    // Only the callback can turn the initial -1 into 0, so passing this line also means that a
    // record is there.
    QCOMPARE(outcome.status, 0);
    const BizResponse &record = *outcome.record;
    QCOMPARE(record.tokenRsp.uuid(), std::string("10001"));
    QCOMPARE(record.tokenRsp.nick_name(), std::string("主播小K"));
    QCOMPARE(record.tokenRsp.token(), std::string("token-10001"));
    QCOMPARE(record.tokenRsp.tick_token(), std::string("ticket-10001"));
    QCOMPARE(record.artistInfoRsp.info().room(), std::string("guild-1"));
    // Guards the indexes 0 and 3 used below. The record combines token, artist and privilege
    // replies, so one sign-in has to fill all three.
    QCOMPARE(record.privilegeRsp.data_size(), 4);
    QCOMPARE(record.privilegeRsp.data(0).roomid(), std::string("1001"));
    QCOMPARE(record.privilegeRsp.data(3).privilege(), 1u);
}

void tst_LoginService::ticketSignIn()
{
    // Signs in with a saved ticket in place of a password; the record is taken over as in signIn.
    auto withTicket = [](const std::string &uuid, const std::string &ticket) {
        return run([&](auto callback) { LoginService().GetInfoWithoutPwd(uuid, ticket, callback); },
                   true);
    };
    const Outcome good = withTicket("10001", "ticket-10001");
    QVERIFY(good.calledBeforeReturn);
    QCOMPARE(good.status, 0);
    QCOMPARE(good.record->tokenRsp.tick_token(), std::string("ticket-10001"));
    QCOMPARE(good.record->privilegeRsp.data_size(), 4);

    // Same account, outdated ticket: the call still hands over a record, whose non-zero result
    // shows the refusal. The test does not fix which code that is.
    const Outcome stale = withTicket("10001", "ticket-old");
    QCOMPARE(stale.status, 1);
    QVERIFY(stale.record->tokenRsp.result() != 0);
}

void tst_LoginService::channelBanList()
{
    // False because this call keeps its record; the test compares a copy made inside the callback.
    const Outcome outcome =
        run([](auto callback) { LoginService().GetChannelBanList(callback); }, false);
    QVERIFY(outcome.calledBeforeReturn);
    QCOMPARE(outcome.status, 0);
    QCOMPARE(outcome.record->bannedRoomIds, std::vector<int>{2001});
}

void tst_LoginService::phoneCode()
{
    // Only the status is wanted, so the copied record is freed with the temporary Outcome.
    auto code = [](const std::string &phone) {
        return run([&](auto callback) { LoginService().GetPhoneCode(phone, callback); }, false)
            .status;
    };
    QCOMPARE(code("13800000000"), 0);
    // Any non-zero status passes, since the exact code is not part of what is checked.
    QVERIFY(code("13900000000") != 0);
}

void tst_LoginService::goToLive_data()
{
    QTest::addColumn<QString>("room");
    QTest::addColumn<QString>("ticket");
    QTest::addColumn<int>("status");
    // Needed beside the status: the last two rows both end in status 2 and differ only in subCode,
    // 7 for the banned room and 1 for the missing privilege.
    QTest::addColumn<int>("subCode");
    // Filled only on success; the refused rows expect an empty string, so no address may be left
    // in the record.
    QTest::addColumn<QString>("pushUrl");
    QTest::newRow("own room") << "1001"
                              << "ticket-10001" << 0 << 0 << "rtmp://127.0.0.1:1935/live/1001";
    QTest::newRow("wrong ticket") << "1001"
                                  << "ticket-old" << 1 << 1 << "";
    QTest::newRow("banned room (NOROOM)") << "2001"
                                          << "ticket-10001" << 2 << 7 << "";
    QTest::newRow("no artist privilege") << "3001"
                                         << "ticket-10001" << 2 << 1 << "";
}

void tst_LoginService::goToLive()
{
    QFETCH(QString, room);
    QFETCH(QString, ticket);
    QFETCH(int, status);
    QFETCH(int, subCode);
    QFETCH(QString, pushUrl);
    const Outcome outcome = run(
        [&](auto callback) {
            LoginService().GoToLive(room.toStdString(), "10001", ticket.toStdString(), callback);
        },
        true);
    // Checked before the record is read, for the same reason as in passwordSignIn.
    QVERIFY(outcome.calledBeforeReturn);
    QCOMPARE(outcome.status, status);
    QCOMPARE(outcome.record->subCode, subCode);
    QCOMPARE(QString::fromStdString(outcome.record->pushUrl), pushUrl);
}

void tst_LoginService::noServerOrNoReplyIsNoConnection()
{
    // These options do not pass through server_.socketOptions, so they carry no server to send
    // requests to.
    SocketOptions options;
    options.connectTimeoutMs = 1000;
    SocketClient::SetOptions(options); // no request server at all
    QCOMPARE(signIn("host01", "castrel123", 8).status, SocketStatus::NoConnection);

    // Short, so that the muted request below fails after about 300 ms instead of 3 seconds.
    options.requestTimeoutMs = 300;
    SocketClient::SetOptions(server_.socketOptions(options));
    // Silences just one of the replies a sign-in collects. The sign-in as a whole must then report
    // NoConnection, even though the server still answers the login itself.
    QVERIFY(server_.mute("artistInfo"));
    const Outcome silent = signIn("host01", "castrel123", 8);
    // Undone before the comparisons, because a failing QCOMPARE returns at once and would leave
    // the server mute for later tests.
    QVERIFY(server_.unmute("artistInfo"));
    QCOMPARE(silent.status, SocketStatus::NoConnection);
    QVERIFY(silent.calledBeforeReturn);

    // The garbled reply must arrive in time to be judged: the other tests' time-out again.
    init();
    QVERIFY(server_.setRawReply("goLive", QByteArray("\x08", 1))); // truncated
    const Outcome garbled = run(
        [](auto callback) { LoginService().GoToLive("1001", "10001", "ticket-10001", callback); },
        true);
    // Cleared before the comparison for the same reason as the unmute above.
    QVERIFY(server_.clearReply("goLive"));
    QCOMPARE(garbled.status, SocketStatus::BadReply);
}

void tst_LoginService::secretsStayOutOfTheLog()
{
    // The outcomes are ignored here; the three calls only make the server log one request of each
    // kind that carries a secret.
    signIn("host01", "castrel123", 8);
    run([](auto callback) { LoginService().GetInfoWithoutPwd("10001", "ticket-10001", callback); },
        true);
    run([](auto callback) { LoginService().GoToLive("1001", "10001", "ticket-10001", callback); },
        true);
    // Joined into one string so that the absence checks below search the whole log at once.
    const QString log = server_.requestLog().join(QLatin1Char('\n'));
    QVERIFY(log.contains(QStringLiteral("login user=host01 type=8 guest=0 password=***")));
    QVERIFY(log.contains(QStringLiteral("queryToken uuid=10001 ticket=***")));
    QVERIFY(log.contains(QStringLiteral("goLive uuid=10001 room=1001 ticket=***")));
    // Searches for the bare value, so a leak under another label or in another line is caught too.
    QVERIFY(!log.contains(QStringLiteral("castrel123")));
    QVERIFY(!log.contains(QStringLiteral("ticket-10001")));
}

QTEST_GUILESS_MAIN(tst_LoginService)
#include "tst_loginservice.moc"
