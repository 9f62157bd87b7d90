#include "app/ObsManager.h"
#include "base/AppSettings.h"
#include "base/MessageHandler.h"
#include "chat.pb.h"
#include "gift.pb.h"
#include "session/ChatSession.h"
#include "session/GiftNames.h"
#include "session/PlatformRequests.h"
#include "session/RoomChannelsDialog.h"
#include "session/SessionData.h"
#include "studio/mainwindow.h"
#include "studio/output/BasicOutputHandler.h"
#include "studio/overlay/BulletScreen.h"
#include "support/AlertResponder.h"
#include "support/KnownScene.h"
#include "support/MainWindowFixture.h"
#include "support/NginxProcess.h"
#include "support/ObsManagerTestMain.h"
#include "support/PlatformServerProcess.h"
#include "support/RefusingLoopbackPort.h"
#include "support/StreamRecording.h"
#include "support/TcpRelay.h"
#include "support/TestConfigRoot.h"
#include "ui_mainwindow.h"
#include "wire.pb.h"

#include <QComboBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <obs.hpp>

#include <atomic>
#include <memory>
#include <thread>

#include <unistd.h>

namespace {

QJsonObject room(const QString &id, const QString &pushUrl, const QString &preferred = QString(),
                 int status = 0, int subCode = 0)
{
    QJsonObject room{{"roomid", id}, {"pushUrl", pushUrl}, {"preferredPushUrl", preferred}};
    if (status != 0) {
        room["goLiveStatus"] = status;
        room["goLiveSubCode"] = subCode;
    }
    return room;
}

// The stream names carry the push key: it must never be logged.
const QString pushKey = QStringLiteral("pk-7f3a9c");

// The push address the service holds: server and stream name.
QString serviceUrl(mainwindow *window)
{
    OBSDataAutoRelease settings = obs_service_get_settings(window->StreamService());
    const QString key = QString::fromUtf8(obs_data_get_string(settings, "key"));
    return QString::fromUtf8(obs_data_get_string(settings, "server")) +
           (key.isEmpty() ? QString() : QLatin1Char('/') + key);
}

} // namespace

// One engine per process: the window goes live several times against one local platform.
class TestGoLive : public QObject
{
    Q_OBJECT

    TestConfigRoot root;
    MainWindowFixture fixture;
    NginxProcess nginx;
    PlatformServerProcess server;
    mainwindow *window = nullptr;
    RefusingLoopbackPort refusing;
    const quint16 dead = refusing.port();
    QStringList bullets;
    // Starts of the window's stream output, as the engine reports them.
    std::atomic<int> liveStarts{0};
    std::unique_ptr<OBSSignal> startWatch;
    QTemporaryFile stderrFile;
    int savedStderr = -1;

    QPushButton *startButton() const { return window->form->startLiveBtn; }
    int logCount(const QString &text) const { return server.requestLog().filter(text).size(); }
    // The sample scenario with the rooms of these tests; the host may play in every one.
    QByteArray scenario()
    {
        QJsonObject scenario =
            QJsonDocument::fromJson(PlatformServerProcess::sampleScenario()).object();
        QJsonArray rooms{
            // The preferred address is refused: one silent restart to the first one.
            room("1001", nginx.rtmpUrl(pushKey),
                 QStringLiteral("rtmp://127.0.0.1:%1/live/%2-pref").arg(dead).arg(pushKey)),
            room("1002", nginx.rtmpUrl("1002")),
            room("4400", QStringLiteral("rtmp://127.0.0.1:%1/live/first").arg(dead),
                 QStringLiteral("rtmp://127.0.0.1:%1/live/second").arg(dead)),
        };
        const QList<QPair<int, int>> failures{{1, 3},  {1, 6},  {1, 8},  {1, 99}, {2, 3}, {2, 7},
                                              {2, 10}, {2, 11}, {2, 14}, {2, 99}, {3, 0}, {7, 0}};
        for (const auto &failure : failures)
            rooms.append(room(QStringLiteral("9%1%2")
                                  .arg(failure.first)
                                  .arg(failure.second, 2, 10, QLatin1Char('0')),
                              nginx.rtmpUrl("never"), QString(), failure.first, failure.second));
        scenario["rooms"] = rooms;

        QJsonArray accounts = scenario["accounts"].toArray();
        QJsonObject host = accounts.at(0).toObject();
        QJsonArray privileges = host["privileges"].toArray();
        for (const QJsonValue &value : rooms) {
            const QString id = value.toObject()["roomid"].toString();
            privileges.append(QJsonObject{{"roomid", id},
                                          {"roomName", id},
                                          {"sociatyid", "guild-1"},
                                          {"sociatyName", "一号公会"},
                                          {"privilege", 2}});
        }
        host["privileges"] = privileges;
        accounts[0] = host;
        scenario["accounts"] = accounts;
        return QJsonDocument(scenario).toJson();
    }

    void signIn() { QCOMPARE(MainWindowFixture::signInSampleHost(), 0); }

    // The window is live: its stream output started and the window took the start.
    bool waitLive()
    {
        return QTest::qWaitFor(
            [this] {
                return !window->live.streamStarting && window->IsStreamActive() &&
                       startButton()->text() == QStringLiteral("停止直播");
            },
            30000);
    }

    // Waits until the chat session has entered the room n times in all.
    bool waitForRoomEntries(int n) const
    {
        return QTest::qWaitFor([&] { return logCount("enterRoom room=") >= n; }, 20000);
    }

private slots:
    void initTestCase()
    {
        // The program's own logging: Qt messages into the log files, the engine's to stderr,
        // which goes to a file here for the secrets check.
        qInstallMessageHandler(messageHandler);
        installEngineLogHandler();
        QVERIFY(stderrFile.open());
        fflush(stderr);
        savedStderr = dup(2);
        dup2(stderrFile.handle(), 2);
        QVERIFY(nginx.start());
        QVERIFY(server.start(scenario()));
        SocketOptions options;
        options.requestTimeoutMs = 3000;
        server.serveTheProgram(options);
        setChatHeartBeatIntervals(std::chrono::milliseconds(500), std::chrono::milliseconds(500));

        window = fixture.open(MainWindowFixture::AfterSignIn, [this] { signIn(); });
        QVERIFY(window);
        QVERIFY(window->outputHandler);

        startWatch = std::make_unique<OBSSignal>(
            obs_output_get_signal_handler(window->outputHandler->streamOutput), "start",
            [](void *data, calldata_t *) { ++*static_cast<std::atomic<int> *>(data); },
            &liveStarts);

        // A small picture keeps the encoders cheap; the output size no longer follows the screen.
        config_t *profile = window->ProfileConfig();
        config_set_int(profile, "Video", "OutputCType", 1);
        for (const char *key : {"BaseCX", "OutputCX"})
            config_set_uint(profile, "Video", key, 640);
        for (const char *key : {"BaseCY", "OutputCY"})
            config_set_uint(profile, "Video", key, 360);
        QCOMPARE(window->ApplyVideoSettings(), 0);

        window->bulletObserver = [this](const QString &line) {
            bullets << line;
        };
    }

    void cleanupTestCase()
    {
        startWatch.reset();
        fixture.close();
        qInstallMessageHandler(nullptr);
        fflush(stderr);
        dup2(savedStderr, 2);
    }

    void broadcastLines_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("message"); // serialised; empty: no message
        QTest::addColumn<QString>("line");

        chat_protos::PublicChatNotify chat;
        chat.set_roomid("2001"); // chat lines are not filtered by room
        chat.set_uuid("1");
        chat.set_nick(std::string("小明\0tail", 10));
        chat.mutable_info()->set_text_msg("你好");
        QTest::newRow("chat from any room")
            << 1 << QByteArray::fromStdString(chat.SerializeAsString()) << "小明：你好";
        // Placeholders in a viewer's nickname or words are text like any other.
        chat.set_nick("A%2");
        chat.mutable_info()->set_text_msg("%1B");
        QTest::newRow("chat, % in nickname and text")
            << 1 << QByteArray::fromStdString(chat.SerializeAsString()) << "A%2：%1B";
        QTest::newRow("chat without message") << 1 << QByteArray() << QString();

        gift_protos::NotifyFreeGift free;
        free.set_from_uuid("1");
        free.set_from_nick("阿花");
        free.set_to_uuid("2");
        free.set_to_nick("主播");
        free.set_roomid("1001");
        free.set_gift_id(1);
        free.set_gift_cnt(3);
        QTest::newRow("free gift")
            << 2 << QByteArray::fromStdString(free.SerializeAsString()) << "阿花 送出 玫瑰 x3";
        // Placeholders in a viewer's nickname or a gift's name are text like any other.
        free.set_from_nick("A%1B%3");
        free.set_gift_id(77); // "%2花%1", see broadcastLines()
        free.set_gift_cnt(5);
        QTest::newRow("free gift, % in nickname and gift name")
            << 2 << QByteArray::fromStdString(free.SerializeAsString()) << "A%1B%3 送出 %2花%1 x5";
        free.set_roomid("10011");
        QTest::newRow("free gift, another room")
            << 2 << QByteArray::fromStdString(free.SerializeAsString()) << QString();

        gift_protos::GiftNotyInfo paid;
        paid.set_from_uuid("1");
        paid.set_to_uuid("2");
        paid.set_to_nick("主播");
        paid.set_consume(10);
        paid.set_sessid("s");
        paid.set_roomid("1001");
        paid.set_from_nick("大壮");
        paid.set_gift_id("5abc");
        paid.set_gift_cnt(2);
        QTest::newRow("paid gift without hits")
            << 3 << QByteArray::fromStdString(paid.SerializeAsString()) << QString();
        paid.set_hits(0);
        QTest::newRow("paid gift, hits 0")
            << 3 << QByteArray::fromStdString(paid.SerializeAsString()) << QString();
        paid.set_hits(1);
        QTest::newRow("paid gift, id read up to its digits")
            << 3 << QByteArray::fromStdString(paid.SerializeAsString()) << "大壮 送出 泰迪熊 x2";
        paid.set_gift_id("abc");
        QTest::newRow("paid gift, id no number: gift 0")
            << 3 << QByteArray::fromStdString(paid.SerializeAsString()) << "大壮 送出 棒棒糖 x2";
        paid.set_from_nick("%2%3%1");
        paid.set_gift_id("77");
        QTest::newRow("paid gift, % in nickname and gift name")
            << 3 << QByteArray::fromStdString(paid.SerializeAsString()) << "%2%3%1 送出 %2花%1 x2";
        paid.set_roomid("1002");
        QTest::newRow("paid gift, another room")
            << 3 << QByteArray::fromStdString(paid.SerializeAsString()) << QString();
        QTest::newRow("other business type")
            << 4 << QByteArray::fromStdString(chat.SerializeAsString()) << QString();
    }

    void broadcastLines()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, message);
        QFETCH(QString, line);
        gift_protos::GetGiftCfgRsp gifts;
        gifts.set_result(0);
        gifts.add_gifts()->set_gift_id("77");
        gifts.mutable_gifts(0)->set_gift_name("%2花%1");
        rebuildGiftNames(gifts); // the built-in names and this one
        std::unique_ptr<google::protobuf::Message> decoded;
        if (!message.isEmpty()) {
            if (type == 1)
                decoded.reset(new chat_protos::PublicChatNotify);
            else if (type == 2)
                decoded.reset(new gift_protos::NotifyFreeGift);
            else if (type == 3)
                decoded.reset(new gift_protos::GiftNotyInfo);
            else
                decoded.reset(new chat_protos::PublicChatNotify);
            QVERIFY(decoded->ParseFromString(message.toStdString()));
        }
        QCOMPARE(mainwindow::BroadcastLine(type, decoded.get(), "1001"), line);
    }

    void goLiveFailures_data()
    {
        QTest::addColumn<QString>("roomId");
        QTest::addColumn<QString>("message");
        QTest::newRow("1/3") << "9103"
                             << "账号或密码错误";
        QTest::newRow("1/6") << "9106"
                             << "您的账号已被封禁";
        QTest::newRow("1/8") << "9108"
                             << "您的账号已被封禁";
        QTest::newRow("1/other") << "9199"
                                 << "登录失败，请稍后重试";
        QTest::newRow("2/3") << "9203"
                             << "已经有其他主播在直播啦，请稍后再试";
        QTest::newRow("2/7") << "9207"
                             << "房间已被封禁，请联系管理员";
        QTest::newRow("2/10") << "9210"
                              << "您已被封禁";
        QTest::newRow("2/14") << "9214"
                              << "您已被封禁";
        QTest::newRow("2/11") << "9211"
                              << "您已在其他房间直播了";
        QTest::newRow("2/other") << "9299"
                                 << "上麦失败";
        QTest::newRow("3") << "9300"
                           << "获取推流地址失败，请稍后重试";
        QTest::newRow("other") << "9700"
                               << "服务端连接出现问题，请稍后重试";
    }

    void goLiveFailures()
    {
        QFETCH(QString, roomId);
        QFETCH(QString, message);
        AlertResponder alerts(AlertResponder::Confirm);
        const QString before = serviceUrl(window);
        window->GoToLive(roomId.toStdString());
        QCOMPARE(startButton()->text(), QStringLiteral("正在连接"));
        QVERIFY(!startButton()->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(alerts.count(), 1, 10000);
        QCOMPARE(alerts.last().message, message);
        QVERIFY(alerts.last().cancelShown);
        QCOMPARE(startButton()->text(), QStringLiteral("开始直播"));
        QVERIFY(startButton()->isEnabled());
        QVERIFY(window->isVisible());
        QVERIFY(!window->IsStreamActive());
        QCOMPARE(serviceUrl(window), before);
        QVERIFY(liveRoomIdCopy().empty());
    }

    // A success without any push address is a failure: the stream never goes to the address the
    // service held before.
    void goLiveWithoutPushAddress()
    {
        castrel_wire::GoLiveRsp reply;
        reply.set_result(0);
        QVERIFY(server.setRawReply("goLive", QByteArray::fromStdString(reply.SerializeAsString())));
        AlertResponder alerts(AlertResponder::Confirm);
        const QString before = serviceUrl(window);
        window->GoToLive("1002");
        QTRY_COMPARE_WITH_TIMEOUT(alerts.count(), 1, 10000);
        QVERIFY(server.clearReply("goLive"));
        QCOMPARE(alerts.last().message, QStringLiteral("获取推流地址失败，请稍后重试"));
        QCOMPARE(serviceUrl(window), before);
        QVERIFY(!window->IsStreamActive());
        QVERIFY(startButton()->isEnabled());
    }

    // 1001 (no answer in time) offers the way back to the login window.
    void goLiveNoConnectionReturnsToLogin()
    {
        QVERIFY(server.mute("goLive"));
        AlertResponder alerts(AlertResponder::Confirm);
        window->GoToLive("1002");
        QTRY_COMPARE_WITH_TIMEOUT(alerts.count(), 1, 15000);
        QVERIFY(server.unmute("goLive"));
        QCOMPARE(alerts.last().message, QStringLiteral("服务端连接出现问题，请稍后重试"));
        QVERIFY(!window->isVisible());
        QVERIFY(currentUserSnapshot().uuid.empty());
        QVERIFY(App()->GetLoginWindow());
        QCOMPARE(startButton()->text(), QStringLiteral("开始直播"));

        signIn();
        App()->OpenMainWindow();
        QVERIFY(window->isVisible());
    }

    // A logout while the request is in flight: the late success does not go live.
    void logoutDuringGoLive()
    {
        QVERIFY(server.mute("goLive"));
        AlertResponder alerts(AlertResponder::Confirm);
        window->GoToLive("1002");
        window->logoutActionTriggered();
        QCOMPARE(alerts.last().message, QStringLiteral("您确定要注销么？"));
        QVERIFY(!window->isVisible());
        QCOMPARE(startButton()->text(), QStringLiteral("开始直播"));
        QVERIFY(server.unmute("goLive"));
        QTest::qWait(4000); // longer than the request's time-out
        QCOMPARE(alerts.count(), 1);
        QVERIFY(!window->IsStreamActive());
        QVERIFY(liveRoomIdCopy().empty());

        signIn();
        App()->OpenMainWindow();
    }

    // Both addresses refused: two silent restarts to the first address, 1 s and then 3 s apart
    // while the button says so, then the code's message.
    void restartsThenAlert()
    {
        AlertResponder alerts(AlertResponder::Confirm);
        QElapsedTimer clock;
        clock.start();
        window->GoToLive("4400");
        QTRY_COMPARE_WITH_TIMEOUT(startButton()->text(), QStringLiteral("正在重连"), 15000);
        QVERIFY(startButton()->isEnabled()); // the host may stop meanwhile
        QTRY_COMPARE_WITH_TIMEOUT(alerts.count(), 1, 30000);
        QVERIFY2(clock.elapsed() >= 4000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(alerts.last().message, QStringLiteral("连接推流服务器失败"));
        QCOMPARE(serviceUrl(window), QStringLiteral("rtmp://127.0.0.1:%1/live/first").arg(dead));
        QCOMPARE(window->live.streamRestartCount, 0);
        QCOMPARE(startButton()->text(), QStringLiteral("开始直播"));
        QVERIFY(startButton()->isEnabled());
        // The room stays the live room after a final stop.
        QCOMPARE(liveRoomIdCopy(), std::string("4400"));
        setLiveRoomId(std::string());
    }

    void stopQuestionClosesWithTheStream_data()
    {
        QTest::addColumn<QString>("roomId");
        QTest::addColumn<QString>("askedIn"); // "restart wait", "live" or "reconnect wait"
        QTest::addColumn<QString>("endMessage");
        // The last restart fails.
        QTest::newRow("restarts fail") << "4400"
                                       << "restart wait"
                                       << "连接推流服务器失败";
        // The ingest drops the stream.
        QTest::newRow("ingest drops") << "1002"
                                      << "live"
                                      << "您已与服务端断开连接";
        // After "重连": the platform does not answer the go-live (the way back to sign-in).
        QTest::newRow("go-live fails") << "1002"
                                       << "reconnect wait"
                                       << "服务端连接出现问题，请稍后重试";
    }

    // The host presses the start button and "您正在直播，是否停止？" waits in its own modal loop
    // while the stream ends by itself: the question closes before the end's alert shows, without
    // running its stop.
    void stopQuestionClosesWithTheStream()
    {
        QFETCH(QString, roomId);
        QFETCH(QString, askedIn);
        QFETCH(QString, endMessage);
        const QString stopQuestion = QStringLiteral("您正在直播，是否停止？");
        AlertResponder alerts(AlertResponder::Cancel); // the end's alert: declined
        if (askedIn == QLatin1String("reconnect wait"))
            alerts.queue(AlertResponder::Confirm); // "重连"
        alerts.queue(AlertResponder::Ignore);      // the question: nobody answers it
        QPointer<alertdialog> question;
        bool questionShownAtEnd = false;
        bool questionEnded = false;
        bool questionTimedOut = false;
        obs_output_t *output = window->outputHandler->streamOutput;
        const auto drop = [output] {
            std::thread([output] {
                obs_output_signal_stop(output, OBS_OUTPUT_DISCONNECTED);
            }).join();
        };
        alerts.onAlert([&](alertdialog *alert) {
            if (alert->message() != stopQuestion) {
                questionShownAtEnd = question && question->isVisible();
                return;
            }
            question = alert;
            if (askedIn == QLatin1String("live"))
                QTimer::singleShot(500, alert, drop);
            // Frees the test when the question is left standing.
            QTimer::singleShot(30000, alert, [&questionTimedOut, alert] {
                questionTimedOut = true;
                alert->reject();
            });
            alert->exec();
            questionEnded = true;
        });

        const auto delays = window->live.reconnectDelays;
        window->GoToLive(roomId.toStdString());
        if (askedIn == QLatin1String("restart wait")) {
            QTRY_COMPARE_WITH_TIMEOUT(startButton()->text(), QStringLiteral("正在重连"), 15000);
        } else {
            QVERIFY(waitLive());
        }
        if (askedIn == QLatin1String("reconnect wait")) {
            // Time for the host to press before the go-live is asked again.
            window->live.reconnectDelays = {std::chrono::seconds(5)};
            QVERIFY(server.mute("goLive"));
            drop();
            QTRY_COMPARE_WITH_TIMEOUT(startButton()->text(), QStringLiteral("正在重连"), 15000);
        }
        QTimer::singleShot(0, startButton(), &QPushButton::click);
        QTRY_VERIFY_WITH_TIMEOUT(questionEnded, 60000);
        window->live.reconnectDelays = delays;
        QVERIFY(server.unmute("goLive"));
        QVERIFY(!questionTimedOut);
        QVERIFY(!questionShownAtEnd);
        QVERIFY(alerts.count() >= 2);
        QCOMPARE(alerts.alerts().at(alerts.count() - 2).message, stopQuestion);
        QCOMPARE(alerts.last().message, endMessage);
        QCOMPARE(startButton()->text(), QStringLiteral("开始直播"));
        QTRY_VERIFY_WITH_TIMEOUT(!window->IsStreamActive(), 15000);
        // The stop did not run: it would have cleared the live room.
        QCOMPARE(liveRoomIdCopy(), roomId.toStdString());
        setLiveRoomId(std::string());
    }

    void stopCodeMessages_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("bad path") << -1 << "无效的推流地址";
        QTest::newRow("connect failed") << -2 << "连接推流服务器失败";
        QTest::newRow("invalid stream") << -3 << "非法的流";
        QTest::newRow("error") << -4 << "推流发生异常";
        QTest::newRow("unsupported") << -6 << "推流发生异常";
        QTest::newRow("no space") << -7 << "推流发生异常";
        // libobs 29: an encoder error, not a lost server.
        QTest::newRow("encode error") << -8 << "推流发生异常";
        QTest::newRow("unknown") << -42 << "推流发生异常";
    }

    // The restarts are used up: the stop shows the code's message and resets the button.
    void stopCodeMessages()
    {
        QFETCH(int, code);
        QFETCH(QString, message);
        AlertResponder alerts(AlertResponder::Confirm);
        window->live.hostWantsLive = true;
        window->live.streamRestartCount = 2;
        QMetaObject::invokeMethod(window, "StreamingStop", Qt::DirectConnection, Q_ARG(int, code));
        // The failed output is closed first; the message follows the close.
        QTRY_COMPARE(alerts.count(), 1);
        QCOMPARE(alerts.last().message, message);
        QCOMPARE(window->live.streamRestartCount, 0);
        QCOMPARE(startButton()->text(), QStringLiteral("开始直播"));
    }

    void disconnectedOffersReconnect()
    {
        AlertResponder alerts(AlertResponder::Cancel);
        window->live.hostWantsLive = true;
        QMetaObject::invokeMethod(window, "StreamingStop", Qt::DirectConnection, Q_ARG(int, -5));
        QTRY_COMPARE(alerts.count(), 1);
        QCOMPARE(alerts.last().message, QStringLiteral("您已与服务端断开连接"));
        QCOMPARE(alerts.last().confirmText, QStringLiteral("重连"));
        QVERIFY(!window->live.hostWantsLive);
    }

    // The ingest drops the live stream (-5, raised on the output's own thread) and the host
    // answers "重连" the moment the alert shows: the same room is asked for again and the stream
    // really arrives at the ingest again.
    void reconnectPressedAtOnce()
    {
        // "重连" at once; anything else asked is declined, and the stop at the end confirmed.
        AlertResponder alerts(AlertResponder::Cancel);
        alerts.queue(AlertResponder::Confirm);
        window->GoToLive("1002");
        QVERIFY(waitLive());
        QVERIFY(nginx.receivesLive("1002"));
        const int requests = logCount("goLive uuid=10001 room=1002");
        const int starts = liveStarts;

        obs_output_t *output = window->outputHandler->streamOutput;
        std::thread([output] { obs_output_signal_stop(output, OBS_OUTPUT_DISCONNECTED); }).join();
        QTRY_COMPARE_WITH_TIMEOUT(alerts.count(), 1, 15000);
        QCOMPARE(alerts.last().message, QStringLiteral("您已与服务端断开连接"));
        QCOMPARE(alerts.last().confirmText, QStringLiteral("重连"));
        QTRY_VERIFY_WITH_TIMEOUT(logCount("goLive uuid=10001 room=1002") > requests, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(liveStarts > starts, 30000);
        QVERIFY(waitLive());
        QVERIFY(nginx.receivesLive("1002"));
        QCOMPARE(alerts.count(), 1);

        alerts.queue(AlertResponder::Confirm);
        window->on_startLiveBtn_clicked(); // stop, confirmed
        QTRY_COMPARE_WITH_TIMEOUT(startButton()->text(), QStringLiteral("开始直播"), 15000);
        QVERIFY(!window->IsStreamActive());
        QCOMPARE(alerts.count(), 2);
    }

    // The host's side of the connection drops while the ingest's side stays open for a while (a
    // relay in front of nginx), and the host answers "重连" at once: the ingest would refuse a
    // second publisher of the stream it still holds, so the program waits before it connects
    // again. The ingest holds the stream for less than that wait here: the first connection after
    // the drop carries the stream (one made at once would be refused, and only a restart would
    // bring the stream back), and the scene is in what nginx recorded after the reconnect.
    void reconnectAfterUnseenDrop()
    {
        QTemporaryDir files;
        KnownScene known(QSize(640, 360));
        QVERIFY(known.makeFiles(files.path()));
        const OBSScene scene = window->CurrentScene();
        known.addTo(scene);
        TcpRelay relay(nginx.rtmpPort());
        QVERIFY(relay.start());
        castrel_wire::GoLiveRsp reply;
        reply.set_result(0);
        reply.set_push_url(
            QStringLiteral("rtmp://127.0.0.1:%1/live/1003").arg(relay.port()).toStdString());
        QVERIFY(server.setRawReply("goLive", QByteArray::fromStdString(reply.SerializeAsString())));

        AlertResponder alerts(AlertResponder::Cancel);
        alerts.queue(AlertResponder::Confirm); // "重连" at once
        window->GoToLive("1002");
        QVERIFY(waitLive());
        const int starts = liveStarts;
        QTest::qWait(1000);

        auto said = [&alerts] {
            QStringList messages;
            for (const AlertResponder::Alert &alert : alerts.alerts())
                messages << alert.message;
            return messages.join(QLatin1Char('|'));
        };
        const int connections = relay.accepted();
        relay.dropClients(600);
        QTRY_VERIFY_WITH_TIMEOUT(alerts.count() > 0, 15000);
        QCOMPARE(said(), QStringLiteral("您已与服务端断开连接"));
        QCOMPARE(startButton()->text(), QStringLiteral("正在重连"));
        QTRY_VERIFY_WITH_TIMEOUT(liveStarts > starts, 30000);
        QVERIFY(waitLive());
        QCOMPARE(relay.accepted() - connections, 1);
        QCOMPARE(window->live.streamRestartCount, 0);
        QTest::qWait(3000);
        QCOMPARE(said(), QStringLiteral("您已与服务端断开连接")); // no failure after the reconnect
        QVERIFY(server.clearReply("goLive"));

        alerts.queue(AlertResponder::Confirm);
        window->on_startLiveBtn_clicked(); // stop, confirmed
        QTRY_COMPARE_WITH_TIMEOUT(startButton()->text(), QStringLiteral("开始直播"), 15000);
        for (obs_sceneitem_t *item : mainwindow::SceneItemsOf(scene))
            obs_sceneitem_remove(item);

        // Each publish of the stream starts the recording afresh: it holds the stream after the
        // reconnect.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(nginx.recordingPath("1003")).size() > 0, 10000);
        const StreamRecording recording(nginx.recordingPath("1003"));
        QVERIFY2(recording.isValid(), qPrintable(recording.error()));
        const QStringList faults = known.frameFaults(recording.frameAt(1.5));
        QVERIFY2(faults.isEmpty(), qPrintable(KnownScene::summary(faults)));
    }

    // Chat failures in a row: three silent new sessions, then the host is asked; a room entry
    // re-arms them. One lost connection (socket closed and heartbeat timed out) counts once.
    void chatReconnects()
    {
        AlertResponder alerts(AlertResponder::Confirm);
        const int entries = logCount("enterRoom room=");
        setLiveRoomId("1002");
        window->live.hostWantsLive = true;
        QMetaObject::invokeMethod(window, "StreamingStart", Qt::DirectConnection);
        QVERIFY(waitForRoomEntries(entries + 1));
        QTRY_COMPARE(window->live.chatReconnectCount, 0);

        QVERIFY(server.setReplyCode("enterRoom", 5));
        // The alert's "重连" finds the room open again.
        alerts.onAlert([this](alertdialog *) { server.clearReply("enterRoom"); });
        QVERIFY(server.drop("90001"));
        QTRY_COMPARE_WITH_TIMEOUT(alerts.count(), 1, 30000);
        QCOMPARE(alerts.last().message, QStringLiteral("连接弹幕服务器失败，请重连！"));
        QCOMPARE(alerts.last().confirmText, QStringLiteral("重连"));
        // The first entry, three refused ones, and the one after "重连".
        QVERIFY(waitForRoomEntries(entries + 5));
        QTRY_COMPARE(window->live.chatReconnectCount, 0);

        // Re-armed: the next loss reconnects silently.
        QVERIFY(server.drop("90001"));
        QVERIFY(waitForRoomEntries(entries + 6));
        QTest::qWait(1500);
        QCOMPARE(alerts.count(), 1);
        QCOMPARE(logCount("enterRoom room="), entries + 6);
        QMetaObject::invokeMethod(window, "StreamingStop", Qt::DirectConnection, Q_ARG(int, 0));
        setLiveRoomId(std::string());
    }

    // A chat server that refuses the connection is a loss like any other: three silent attempts,
    // then the host is asked.
    void chatServerRefused()
    {
        AlertResponder alerts(AlertResponder::Cancel);
        AppSettings::instance().setValue("Chat/Port", QString::number(dead));
        setLiveRoomId("1002");
        window->live.hostWantsLive = true;
        QMetaObject::invokeMethod(window, "StreamingStart", Qt::DirectConnection);
        QTRY_COMPARE_WITH_TIMEOUT(alerts.count(), 1, 30000);
        QCOMPARE(alerts.last().message, QStringLiteral("连接弹幕服务器失败，请重连！"));
        AppSettings::instance().setValue("Chat/Port", QString::number(server.port()));
        QMetaObject::invokeMethod(window, "StreamingStop", Qt::DirectConnection, Q_ARG(int, 0));
        setLiveRoomId(std::string());
        window->live.chatReconnectCount = 0;
    }

    // The main road: choose a room, go live, chat lines on the overlay, stop.
    void endToEnd()
    {
        AlertResponder alerts(AlertResponder::Confirm);
        bullets.clear();
        // Cancelling the chooser changes nothing.
        RoomChannelsDialog::setExecHook(
            [](RoomChannelsDialog *chooser) { chooser->cancelButton()->click(); });
        QTest::mouseClick(startButton(), Qt::LeftButton);
        QCOMPARE(startButton()->text(), QStringLiteral("开始直播"));
        QVERIFY(startButton()->isEnabled());

        QString offered;
        RoomChannelsDialog::setExecHook([&offered](RoomChannelsDialog *chooser) {
            QComboBox *rooms = chooser->comboBox();
            for (int i = 0; i < rooms->count(); ++i) {
                if (rooms->itemData(i).value<RoomInfo>().roomid == "1001")
                    rooms->setCurrentIndex(i);
                offered += rooms->itemText(i) + '\n';
            }
            chooser->confirmButton()->click();
        });
        QTest::mouseClick(startButton(), Qt::LeftButton);
        RoomChannelsDialog::setExecHook(nullptr);
        QVERIFY2(offered.contains("ID: 1001"), qPrintable(offered));
        QCOMPARE(startButton()->text(), QStringLiteral("正在连接"));
        QVERIFY(!startButton()->isEnabled());
        QVERIFY(server.waitForLog("goLive uuid=10001 room=1001 ticket=***"));

        // The refused preferred address costs one silent restart.
        QTRY_COMPARE_WITH_TIMEOUT(startButton()->text(), QStringLiteral("停止直播"), 30000);
        QVERIFY(window->IsStreamActive());
        QCOMPARE(serviceUrl(window), nginx.rtmpUrl(pushKey));
        QCOMPARE(alerts.count(), 0);

        QString seen;
        QVERIFY2(nginx.receivesLive(pushKey, &seen), qPrintable(seen));

        QVERIFY(server.waitForLog("login user=youke type=8 guest=1"));
        QVERIFY(server.waitForLog("enterRoom room=1001"));
        QVERIFY(server.waitForLog("roomHeartbeat room=1001"));
        QVERIFY(server.waitForLog("heartbeat uuid=90001"));
        QTRY_COMPARE(window->live.chatReconnectCount, 0);

        QVERIFY(
            server.broadcast("1001", {PlatformServerProcess::chatItem("观众甲", "主播好"),
                                      PlatformServerProcess::giftItem(2, "1", "观众乙", 2),
                                      PlatformServerProcess::giftItem(3, "14", "观众丙", 1, 0),
                                      PlatformServerProcess::giftItem(3, "15", "观众丁", 1, 1)}));
        QVERIFY(server.broadcast("1002", {PlatformServerProcess::giftItem(2, "1", "别的房间", 9)}));
        QTRY_COMPARE(bullets.size(), 3);
        QCOMPARE(bullets,
                 QStringList({"观众甲：主播好", "观众乙 送出 玫瑰花 x2", "观众丁 送出 火箭 x1"}));

        // One lost chat connection: one new session, no line twice.
        const int entries = logCount("enterRoom room=1001");
        QVERIFY(server.drop("90001"));
        QVERIFY(waitForRoomEntries(logCount("enterRoom room=") + 1));
        QTRY_COMPARE(window->live.chatReconnectCount, 0);
        QVERIFY(server.broadcast("1001", {PlatformServerProcess::chatItem("观众甲", "又来了")}));
        QTRY_COMPARE(bullets.size(), 4);
        QTest::qWait(1000);
        QCOMPARE(bullets.size(), 4);
        QCOMPARE(logCount("enterRoom room=1001"), entries + 1);

        // Stop and confirm.
        const int logouts = logCount(" logout ");
        QTest::mouseClick(startButton(), Qt::LeftButton);
        QCOMPARE(alerts.last().message, QStringLiteral("您正在直播，是否停止？"));
        QTRY_COMPARE_WITH_TIMEOUT(startButton()->text(), QStringLiteral("开始直播"), 15000);
        QTRY_VERIFY(!window->IsStreamActive());
        QVERIFY(liveRoomIdCopy().empty());
        // The silent restart of this go-live is not carried into the next one.
        QCOMPARE(window->live.streamRestartCount, 0);
        QVERIFY(QTest::qWaitFor([&] { return logCount(" logout ") > logouts; }, 10000));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(nginx.recordingPath(pushKey)).size() > 0, 10000);
        QCOMPARE(alerts.count(), 1);
    }

    // No push key, ticket, token or password in any log or output of the program.
    void noSecretsLogged()
    {
        fflush(stderr);
        QStringList texts;
        QFile engineOutput(stderrFile.fileName());
        QVERIFY(engineOutput.open(QIODevice::ReadOnly));
        texts << QString::fromUtf8(engineOutput.readAll());
        QVERIFY(texts.last().contains(QStringLiteral("rtmp://127.0.0.1")));
        QDirIterator files(logDir(), QDir::Files, QDirIterator::Subdirectories);
        int logFiles = 0;
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            texts << QString::fromUtf8(file.readAll());
            ++logFiles;
        }
        QVERIFY(logFiles > 0);
        const QString all = texts.join('\n');
        QVERIFY(all.contains(QStringLiteral("开播成功")));
        for (const QString &secret :
             {pushKey, QStringLiteral("ticket-10001"), QStringLiteral("token-10001"),
              QStringLiteral("castrel123"), QStringLiteral("ticket-guest"),
              QStringLiteral("token-guest"), QStringLiteral("888888")})
            QVERIFY2(!all.contains(secret), qPrintable(secret));
    }
};

CASTREL_TEST_MAIN(TestGoLive)

#include "tst_golive.moc"
