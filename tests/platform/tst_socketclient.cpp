// The chat connection against the real platform server on loopback.
#include "chat.pb.h"
#include "gift.pb.h"
#include "platform/socket/BroadcastService.h"
#include "platform/socket/FrameDecoder.h"
#include "platform/socket/HeartBeatService.h"
#include "platform/socket/LoginService.h"
#include "platform/socket/ReplyParser.h"
#include "platform/socket/RoomHeartBeatService.h"
#include "platform/socket/RoomService.h"
#include "platform/socket/SocketClient.h"
#include "platform/socket/SocketStatus.h"
#include "support/CallbackInbox.h"
#include "support/PlatformServerProcess.h"
#include "support/RefusingLoopbackPort.h"
#include "wire.pb.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

// One broadcast message reduced to plain values, so that the test can compare it after the
// callback has ended without touching the message object.
struct Item
{
    int type = 0;
    std::string text; // chat text, gift id or "null"
};

// Builds a request for the gift list whose completion pushes into the inbox. The lambda holds a
// copy of the inbox, and what it pushes shows up in the caller's. The tests neither delete the
// packet nor touch it once TrySendRequest() has it, so a timeout of its own must be set before
// that.
RequestPacket *giftConfigPacket(CallbackInbox<BaseResponse> inbox)
{
    gift_protos::GetGiftCfgReq request;
    request.set_uuid("90001");
    request.set_client_type(0);
    return new RequestPacket(
        "getGiftConfig", gift_protos::CMD_SEND_GIFT, gift_protos::SUBCMD_GET_GIFT_TYPE, request,
        true, [inbox](const BaseResponse &response) { inbox.push(response); },
        parseReply<gift_protos::GetGiftCfgRsp>);
}

// Folds a response into one number: the server's result if a reply was parsed, 9999 if there is no
// data. A refused login gives 3, a timeout 9999, so a missing reply cannot pass for success. Tests
// that care why the data is missing check GetCode() themselves.
unsigned resultOf(const BaseResponse &response)
{
    return response.GetData() ? response.GetCode() : 9999;
}

} // namespace

// The client is reached through static calls, so its connection and callbacks are shared by all
// tests here: init() sets them up and cleanup() takes them down around each one. Results arrive by
// callback and are collected in inboxes, on which the test thread waits.
class tst_SocketClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void serverDropReportsNoConnection();
    void failedConnectIsReported();
    void closeIsQuietFlushesAndEndsWaitingRequests();
    void chatSignInAndRoomEntry();
    void requestWithoutReplyTimesOut();
    void unparsableReplyIsBadReply();
    void replyUnderAnotherCommandIsIgnored_data();
    void replyUnderAnotherCommandIsIgnored();
    void broadcastBatchArrivesInOrder();
    void heartbeatTimeoutReportsNoConnection();
    void roomHeartbeatTimeoutReportsNoConnection();
    void sendsFromInsideCallbacks();
    void closeWhileBroadcastsRun();
    void oversizedFrameDropsConnection();

private:
    bool connectClient();
    bool enterRoom(const std::string &room = "1001");

    // Started once for all tests, so a mute or a prepared reply stays in force until cleanup()
    // lifts it.
    PlatformServerProcess server_;
    // Codes from the socket close callback, for the current test only.
    CallbackInbox<int> closeCodes_;
};

void tst_SocketClient::initTestCase()
{
    QVERIFY(server_.start());
}

void tst_SocketClient::init()
{
    SocketOptions options;
    options.connectTimeoutMs = 3000;
    options.requestTimeoutMs = 3000;
    SocketClient::SetOptions(server_.socketOptions(options));
    // Must come before the callback is set: the lambda copies the inbox as it is at that moment,
    // and the old one may still hold codes from the test before.
    closeCodes_ = CallbackInbox<int>();
    SocketClient::SetSocketCloseCallBack([codes = closeCodes_](int code) { codes.push(code); });
}

// Runs after a failed test too. The callbacks are taken away before the close, so that they are no
// longer registered when the connection ends.
void tst_SocketClient::cleanup()
{
    SocketClient::SetSocketCloseCallBack(nullptr);
    BroadcastService().AddBroadcastCallback("room", nullptr);
    SocketClient::Close();
    // The kinds that tests here mute or give a raw reply; a new one has to be added to this list.
    for (const char *kind : {"heartbeat", "roomHeartbeat", "giftConfig"}) {
        server_.unmute(QString::fromLatin1(kind));
        server_.clearReply(QString::fromLatin1(kind));
    }
}

// Connect() only starts the attempt, success comes through the callback. False means that no
// callback came in time or that the connection was already gone again.
bool tst_SocketClient::connectClient()
{
    // Captured by value below, so a callback that comes after the wait was given up does not touch
    // a dead local.
    CallbackInbox<bool> connected;
    SocketClient::Connect("127.0.0.1", server_.port(), [connected] { connected.push(true); });
    return connected.waitFor(1) && SocketClient::IsConnected();
}

// Takes the whole road into a room: connect, sign in, open the chat session, enter. Each step
// waits for the reply to the one before, and the first failure ends it with false.
bool tst_SocketClient::enterRoom(const std::string &room)
{
    if (!connectClient())
        return false;
    // Shared by the three requests, so the waits count up (1, 2, 3) while the replies are read at
    // 0, 1 and 2.
    CallbackInbox<BaseResponse> replies;
    auto collect = [replies](const BaseResponse &response) {
        replies.push(response);
    };
    LoginService().Login("youke", "888888", 8, true, collect);
    if (!replies.waitFor(1) || resultOf(replies.at(0)) != 0)
        return false;
    // The server logs a uuid and a token for this step, yet neither is passed here: the login must
    // have been answered first.
    LoginService().StartTcpConnection(collect);
    if (!replies.waitFor(2) || resultOf(replies.at(1)) != 0)
        return false;
    RoomService().EnterRoom(room, collect);
    return replies.waitFor(3) && resultOf(replies.at(2)) == 0;
}

void tst_SocketClient::serverDropReportsNoConnection()
{
    QVERIFY(connectClient());
    // Our side stands before the server has accepted; a reply shows the server holds the
    // connection it is to drop.
    CallbackInbox<BaseResponse> login;
    LoginService().Login("youke", "888888", 8, true,
                         [login](const BaseResponse &response) { login.push(response); });
    QVERIFY(login.waitFor(1));
    // The count must be exactly one, the connection made by this test.
    QCOMPARE(server_.control({{"op", "drop"}}).value("dropped").toInt(), 1);
    QVERIFY(closeCodes_.waitFor(1));
    QCOMPARE(closeCodes_.at(0), SocketStatus::NoConnection);
    QVERIFY(!SocketClient::IsConnected());
}

// Covers two ways to fail. A refused port still returns 0, as the attempt was started, and the
// failure follows through the close callback; an unusable address returns -1 and is reported
// through that callback as well.
void tst_SocketClient::failedConnectIsReported()
{
    const RefusingLoopbackPort refusing;
    CallbackInbox<bool> connected;
    QCOMPARE(
        SocketClient::Connect("127.0.0.1", refusing.port(), [connected] { connected.push(true); }),
        0);
    QVERIFY(closeCodes_.waitFor(1));
    QCOMPARE(closeCodes_.at(0), SocketStatus::NoConnection);
    QCOMPARE(SocketClient::Connect("not an address", server_.port(), nullptr), -1);
    // The count includes the code from the refused port, so 2 means one report for each attempt.
    QVERIFY(closeCodes_.waitFor(2));
    QCOMPARE(connected.size(), std::size_t(0));
}

void tst_SocketClient::closeIsQuietFlushesAndEndsWaitingRequests()
{
    QVERIFY(connectClient());
    // Without a reply the request is still waiting when the close comes.
    QVERIFY(server_.mute("giftConfig"));
    CallbackInbox<BaseResponse> replies;
    SocketClient::TrySendRequest(giftConfigPacket(replies));
    // Shows that the request has reached the server, so the close ends one that awaits its reply,
    // not one still queued.
    QVERIFY(server_.waitForLog("giftConfig uuid=90001 clientType=0 (muted)"));
    LoginService().Logout(); // one-way, so only its queue holds it when the close comes
    SocketClient::Close();
    QVERIFY(replies.waitFor(1));
    QCOMPARE(replies.at(0).GetCode(), unsigned(SocketStatus::NoConnection));
    QVERIFY(!replies.at(0).GetData());
    // The frame sent before the close still went out.
    QVERIFY(server_.waitForLog("logout uuid="));
    // Not connected at all: the completion still runs once, with 1001.
    SocketClient::TrySendRequest(giftConfigPacket(replies));
    QVERIFY(replies.waitFor(2));
    QCOMPARE(replies.at(1).GetCode(), unsigned(SocketStatus::NoConnection));
    // The program's own close is not a lost connection: the close callback stays silent.
    QVERIFY(!closeCodes_.waitFor(1, 300ms));
}

void tst_SocketClient::chatSignInAndRoomEntry()
{
    QVERIFY(connectClient());
    CallbackInbox<BaseResponse> replies;
    auto collect = [replies](const BaseResponse &response) {
        replies.push(response);
    };
    LoginService().Login("youke", "wrong", 8, true, collect);
    QVERIFY(replies.waitFor(1));
    // A refusal is an ordinary reply with data: resultOf() gives the server's 3, not 9999.
    QCOMPARE(resultOf(replies.at(0)), 3u);

    // Connects and signs in anew with an inbox of its own, so replies still holds one entry and
    // the next wait is for 2.
    QVERIFY(enterRoom("1001"));
    RoomService().EnterRoom("9999", collect);
    QVERIFY(replies.waitFor(2));
    QCOMPARE(resultOf(replies.at(1)), 2u);

    const QStringList log = server_.requestLog();
    // At least two: the refused sign-in and the one inside enterRoom(). Both passwords must be
    // masked.
    QVERIFY(log.filter(QStringLiteral("login user=youke type=8 guest=1 password=***")).size() >= 2);
    QVERIFY(log.filter(QStringLiteral("888888")).isEmpty());
    QVERIFY(!log.filter(QStringLiteral("tcpAccess uuid=90001 token=***")).isEmpty());
}

void tst_SocketClient::requestWithoutReplyTimesOut()
{
    QVERIFY(connectClient());
    QVERIFY(server_.mute("giftConfig"));
    CallbackInbox<BaseResponse> replies;
    RequestPacket *packet = giftConfigPacket(replies);
    // Overrides the 3000 ms set in init() for this packet alone.
    packet->SetTimeoutMs(300);
    SocketClient::TrySendRequest(packet);
    QVERIFY(replies.waitFor(1));
    // The same code as for a lost connection, so only the IsConnected() check below tells the two
    // apart.
    QCOMPARE(replies.at(0).GetCode(), unsigned(SocketStatus::NoConnection));
    QVERIFY(!replies.at(0).GetData());
    // The connection itself is fine.
    QVERIFY(SocketClient::IsConnected());
}

void tst_SocketClient::unparsableReplyIsBadReply()
{
    QVERIFY(connectClient());
    // The length is given explicitly; the bytes do not parse as the expected reply.
    QVERIFY(server_.setRawReply("giftConfig", QByteArray("\xff\xff\xff", 3)));
    CallbackInbox<BaseResponse> replies;
    SocketClient::TrySendRequest(giftConfigPacket(replies));
    QVERIFY(replies.waitFor(1));
    // Differs from the timeout's code: a reply did arrive, but could not be read.
    QCOMPARE(replies.at(0).GetCode(), unsigned(SocketStatus::BadReply));
    QVERIFY(!replies.at(0).GetData());
}

void tst_SocketClient::replyUnderAnotherCommandIsIgnored_data()
{
    QTest::addColumn<int>("commandShift");
    QTest::addColumn<int>("subCommandShift");
    QTest::addColumn<bool>("taken");
    // The control row: it proves that the handmade reply is accepted when the numbers match, so
    // the other two rows fail on the shifted number alone.
    QTest::newRow("the request's command") << 0 << 0 << true;
    QTest::newRow("another command") << 1 << 0 << false;
    QTest::newRow("another sub-command") << 0 << 1 << false;
}

// A server that answers with the request's sequence number under another command: that is no
// reply to the request, which times out, and the connection stays.
void tst_SocketClient::replyUnderAnotherCommandIsIgnored()
{
    QFETCH(int, commandShift);
    QFETCH(int, subCommandShift);
    QFETCH(bool, taken);
    // Plays the server on this thread. No event loop runs meanwhile, so each step uses the
    // blocking waitFor calls.
    QTcpServer fake;
    QVERIFY(fake.listen(QHostAddress::LocalHost, 0));
    CallbackInbox<bool> connected;
    SocketClient::Connect("127.0.0.1", fake.serverPort(), [connected] { connected.push(true); });
    QVERIFY(fake.waitForNewConnection(5000));
    QTcpSocket *peer = fake.nextPendingConnection();
    QVERIFY(connected.waitFor(1));

    CallbackInbox<BaseResponse> replies;
    RequestPacket *packet = giftConfigPacket(replies);
    // Two of the three rows have to wait this timeout out.
    packet->SetTimeoutMs(500);
    SocketClient::TrySendRequest(packet);
    FrameDecoder decoder;
    Frame request;
    FrameDecoder::Status status;
    // TCP may deliver the frame in pieces: bytes are added until the decoder has a whole frame or
    // reports something other than NeedMore.
    while ((status = decoder.next(request)) == FrameDecoder::Status::NeedMore) {
        QVERIFY(peer->waitForReadyRead(5000));
        const QByteArray bytes = peer->readAll();
        decoder.append(bytes.constData(), std::size_t(bytes.size()));
    }
    QCOMPARE(status, FrameDecoder::Status::FrameReady);

    gift_protos::GetGiftCfgRsp answer;
    answer.set_result(0);
    Frame reply;
    reply.kind = Frame::Reply;
    // Right in every row, so the sequence number alone would match the reply to the request.
    reply.sequence = request.sequence;
    reply.command = uint16_t(request.command + commandShift);
    reply.subCommand = uint16_t(request.subCommand + subCommandShift);
    reply.payload = answer.SerializeAsString();
    const std::string bytes = reply.encode();
    peer->write(bytes.data(), qint64(bytes.size()));
    QVERIFY(peer->waitForBytesWritten(5000));

    // One completion comes in every row, from the reply or from the timeout.
    QVERIFY(replies.waitFor(1));
    QCOMPARE(resultOf(replies.at(0)), taken ? 0u : 9999u);
    if (!taken)
        QCOMPARE(replies.at(0).GetCode(), unsigned(SocketStatus::NoConnection));
    QVERIFY(SocketClient::IsConnected());
}

// Each broadcast sent must arrive as one callback, with its items in the order given. Types 1, 2
// and 3 carry a chat text, a free gift and a paid gift.
void tst_SocketClient::broadcastBatchArrivesInOrder()
{
    QVERIFY(enterRoom());
    CallbackInbox<std::vector<Item>> batches;
    BroadcastService().AddBroadcastCallback("room", [batches](const BroadcastResponse &response) {
        std::vector<Item> items;
        for (BroadcastMessage *message : response.GetMessages()) {
            // The text stays "null" if no cast below matches; a dynamic_cast of a null pointer
            // yields null, so missing data needs no check of its own.
            Item item{int(message->GetBusinessType()), "null"};
            if (auto *chat = dynamic_cast<chat_protos::PublicChatNotify *>(message->GetData()))
                item.text = chat->info().text_msg();
            else if (auto *free = dynamic_cast<gift_protos::NotifyFreeGift *>(message->GetData()))
                item.text = std::to_string(free->gift_id());
            else if (auto *paid = dynamic_cast<gift_protos::GiftNotyInfo *>(message->GetData()))
                item.text = paid->gift_id();
            items.push_back(item);
        }
        batches.push(items);
    });
    QVERIFY(server_.broadcast("1001", {PlatformServerProcess::chatItem("a", "你好"),
                                       PlatformServerProcess::giftItem(2, "3", "b", 1),
                                       PlatformServerProcess::giftItem(3, "42", "c", 2)}));
    // The first item does not parse and the last has an unknown type. Both still arrive with their
    // type but without data, and the good one between them is not lost.
    QVERIFY(server_.broadcast("1001", {PlatformServerProcess::rawItem(1, "\x0a\x01"),
                                       PlatformServerProcess::chatItem("d", "after"),
                                       PlatformServerProcess::rawItem(9, "whatever")}));
    // Another room's broadcasts do not reach us.
    QVERIFY(server_.broadcast("1002", {PlatformServerProcess::chatItem("x", "elsewhere")}));
    // Sent after the other room's message, so when this one arrives as the third batch, the other
    // was not delivered ahead of it.
    QVERIFY(server_.broadcast("1001", {PlatformServerProcess::chatItem("e", "last")}));
    QVERIFY(batches.waitFor(3));

    const auto received = batches.values();
    QCOMPARE(received.size(), std::size_t(3));
    const std::vector<std::vector<std::pair<int, std::string>>> expected = {
        {{1, "你好"}, {2, "3"}, {3, "42"}},
        {{1, "null"}, {1, "after"}, {9, "null"}},
        {{1, "last"}},
    };
    for (std::size_t batch = 0; batch < expected.size(); ++batch) {
        // Compared before the loop indexes into the batch.
        QCOMPARE(received[batch].size(), expected[batch].size());
        for (std::size_t i = 0; i < expected[batch].size(); ++i) {
            QCOMPARE(received[batch][i].type, expected[batch][i].first);
            QCOMPARE(received[batch][i].text, expected[batch][i].second);
        }
    }
}

void tst_SocketClient::heartbeatTimeoutReportsNoConnection()
{
    QVERIFY(enterRoom());
    HeartBeatService heartbeat;
    heartbeat.SetInterval(200ms);
    heartbeat.Start("90001");
    QVERIFY(server_.waitForLog("heartbeat uuid=90001"));
    QVERIFY(SocketClient::IsConnected());
    // Muted only after a beat has reached the server, so what ends the connection is a beat left
    // unanswered.
    QVERIFY(server_.mute("heartbeat"));
    QVERIFY(closeCodes_.waitFor(1));
    QCOMPARE(closeCodes_.at(0), SocketStatus::NoConnection);
    QVERIFY(!SocketClient::IsConnected());
    heartbeat.Stop();
}

// Unlike the plain heartbeat, this one reports a missing reply to its own callback and leaves the
// connection alone.
void tst_SocketClient::roomHeartbeatTimeoutReportsNoConnection()
{
    QVERIFY(enterRoom());
    CallbackInbox<int> codes;
    RoomHeartBeatService roomHeartbeat;
    // Short enough for the 600 ms watch below to span three intervals, in which a service still
    // running would beat again.
    roomHeartbeat.SetInterval(200ms);
    roomHeartbeat.Start("90001", "1001",
                        [codes](int code, const std::string &) { codes.push(code); });
    QVERIFY(server_.waitForLog("roomHeartbeat room=1001"));
    QVERIFY(server_.mute("roomHeartbeat"));
    QVERIFY(codes.waitFor(1));
    QCOMPARE(codes.at(0), SocketStatus::NoConnection);
    // It reports once and stops; the connection stays.
    QVERIFY(!codes.waitFor(2, 600ms));
    QVERIFY(SocketClient::IsConnected());
    // Nothing may reach the close callback, as the connection was never lost.
    QCOMPARE(closeCodes_.size(), std::size_t(0));
}

// Each request is sent from inside the callback of the one before. If sending waited for its reply
// there, the thread that delivers replies could be blocked.
void tst_SocketClient::sendsFromInsideCallbacks()
{
    // Each nested lambda takes its own copy, since the outer ones may be gone by the time the
    // inner ones run.
    CallbackInbox<unsigned> results;
    SocketClient::Connect("127.0.0.1", server_.port(), [results] {
        LoginService().Login("youke", "888888", 8, true, [results](const BaseResponse &login) {
            results.push(resultOf(login));
            LoginService().StartTcpConnection([results](const BaseResponse &access) {
                results.push(resultOf(access));
                RoomService().EnterRoom("1001", [results](const BaseResponse &entry) {
                    results.push(resultOf(entry));
                });
            });
        });
    });
    QVERIFY(results.waitFor(3));
    // The chain goes on whatever a reply says, so success is checked here; a step without data
    // would show as 9999.
    QCOMPARE(results.values(), (std::vector<unsigned>{0, 0, 0}));
}

void tst_SocketClient::closeWhileBroadcastsRun()
{
    QVERIFY(enterRoom());
    // Incremented inside the callback while this thread polls it.
    std::atomic<int> batches{0};
    BroadcastService().AddBroadcastCallback("room", [&batches](const BroadcastResponse &) {
        ++batches;
        std::this_thread::sleep_for(1ms);
    });
    // At 1 ms or more per callback, 500 repeats take at least half a second, so a close after the
    // sixth batch falls among them.
    QJsonObject command{{"op", "broadcast"},
                        {"room", "1001"},
                        {"repeat", 500},
                        {"items", QJsonArray{PlatformServerProcess::chatItem("n", "t")}}};
    QVERIFY(server_.control(command).value("ok").toBool());
    QVERIFY(QTest::qWaitFor([&] { return batches > 5; }, 10000));
    SocketClient::Close(); // while callbacks run on the library's thread
    // The callback refers to the local batches and must not stay registered beyond this test.
    BroadcastService().AddBroadcastCallback("room", nullptr);
    QVERIFY(!SocketClient::IsConnected());
    // The library is still usable afterwards.
    QVERIFY(enterRoom());
}

// The length announced in a header must be enough to drop the connection, before any payload has
// come.
void tst_SocketClient::oversizedFrameDropsConnection()
{
    QTcpServer fake;
    QVERIFY(fake.listen(QHostAddress::LocalHost, 0));
    SocketClient::Connect("127.0.0.1", fake.serverPort(), nullptr);
    QVERIFY(fake.waitForNewConnection(5000));
    QTcpSocket *peer = fake.nextPendingConnection();
    // A header announcing 2 GiB of payload.
    peer->write(QByteArray::fromHex("80000000"
                                    "006a000a"
                                    "00000001"
                                    "02010000"));
    // Only the 16 header bytes are sent; a client that waited for the payload would never report a
    // close.
    QVERIFY(peer->waitForBytesWritten(5000));
    QVERIFY(closeCodes_.waitFor(1));
    QCOMPARE(closeCodes_.at(0), SocketStatus::NoConnection);
}

QTEST_GUILESS_MAIN(tst_SocketClient)
#include "tst_socketclient.moc"
