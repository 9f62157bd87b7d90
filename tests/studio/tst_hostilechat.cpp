#include "app/ObsManager.h"
#include "base/MessageHandler.h"
#include "session/ChatSession.h"
#include "session/SessionData.h"
#include "studio/mainwindow.h"
#include "studio/overlay/BulletItem.h"
#include "studio/overlay/BulletScreen.h"
#include "support/AlertResponder.h"
#include "support/MainWindowFixture.h"
#include "support/ObsManagerTestMain.h"
#include "support/PlatformServerProcess.h"
#include "support/TestConfigRoot.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <QTemporaryFile>
#include <QTest>

#include <unistd.h>

// A chat server that turns hostile once the host is live: it floods the room with items that do
// not decode, or admits the room and drops the connection at once, again and again. The host's
// logs stay small and the reconnects come to an end.
class TestHostileChat : public QObject
{
    Q_OBJECT

    TestConfigRoot root;
    MainWindowFixture fixture;
    PlatformServerProcess server;
    mainwindow *window = nullptr;
    QStringList bullets;
    QTemporaryFile stderrFile;
    int savedStderr = -1;

    int roomEntries() const { return server.requestLog().filter("enterRoom room=1001").size(); }

    // The chat road as the stream's start opens it, into room 1001.
    void openChat()
    {
        setLiveRoomId("1001");
        window->live.hostWantsLive = true;
        QMetaObject::invokeMethod(window, "StreamingStart", Qt::DirectConnection);
    }

    void closeChat()
    {
        QMetaObject::invokeMethod(window, "StreamingStop", Qt::DirectConnection, Q_ARG(int, 0));
        setLiveRoomId(std::string());
    }

    qint64 logSize(const QString &name) const
    {
        return QFileInfo(root.appDataDir() + "/logs/" + name).size();
    }
    QString readLog(const QString &name) const
    {
        QFile file(root.appDataDir() + "/logs/" + name);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private slots:
    void initTestCase()
    {
        // The program's logging: Qt messages into the log files, protobuf's reports through
        // its handler (the application object installed it); stderr goes to a file here.
        qInstallMessageHandler(messageHandler);
        QVERIFY(stderrFile.open());
        fflush(stderr);
        savedStderr = dup(2);
        dup2(stderrFile.handle(), 2);

        QVERIFY(server.start());
        server.serveTheProgram();
        window = fixture.open(MainWindowFixture::AfterSignIn,
                              [] { QCOMPARE(MainWindowFixture::signInSampleHost(), 0); });
        QVERIFY(window);
        window->bulletObserver = [this](const QString &line) {
            bullets << line;
        };
    }

    void cleanupTestCase()
    {
        fixture.close();
        qInstallMessageHandler(nullptr);
        fflush(stderr);
        dup2(savedStderr, 2);
    }

    // Thousands of undecodable items of every kind: a few lines in the logs, none per item.
    void undecodableItemsKeepTheLogsSmall()
    {
        openChat();
        QTRY_VERIFY_WITH_TIMEOUT(roomEntries() >= 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(server.requestLog().filter("roomHeartbeat").size() >= 1, 20000);
        fflush(stderr);
        const qint64 debugBefore = logSize("debug.log");
        const qint64 warningBefore = logSize("warning.log");
        const qint64 stderrBefore = stderrFile.size();

        // A field of its own but none of the required ones; and bytes that are no message.
        const QByteArray partial("\x1a\x04nick", 6);
        const QByteArray garbage("\xff\xff\xff\xff\xff", 5);
        QJsonArray items;
        for (int type : {1, 2, 3}) {
            items.append(PlatformServerProcess::rawItem(type, partial));
            items.append(PlatformServerProcess::rawItem(type, garbage));
        }
        const int batches = 2000;
        const QJsonObject reply = server.control(
            {{"op", "broadcast"}, {"room", "1001"}, {"items", items}, {"repeat", batches}});
        QVERIFY(reply.value("ok").toBool());
        QVERIFY(server.waitForLog(QStringLiteral("broadcast 1001 repeated %1 times").arg(batches),
                                  60000));
        // Items are handled in order: the good line after the flood shows it was all read.
        QVERIFY(server.broadcast("1001", {PlatformServerProcess::chatItem("观众", "最后一条")}));
        QTRY_VERIFY_WITH_TIMEOUT(bullets.contains(QStringLiteral("观众：最后一条")), 60000);
        QCOMPARE(roomEntries(), 1); // on the one connection

        // 12000 items: without bounds about 40 bytes each in debug.log and 150 on stderr.
        fflush(stderr);
        QVERIFY2(logSize("debug.log") - debugBefore < 2000,
                 qPrintable(QString::number(logSize("debug.log") - debugBefore)));
        QVERIFY2(logSize("warning.log") - warningBefore < 2000,
                 qPrintable(QString::number(logSize("warning.log") - warningBefore)));
        QVERIFY2(stderrFile.size() - stderrBefore < 2000,
                 qPrintable(QString::number(stderrFile.size() - stderrBefore)));
        // The flood did arrive: the first of each kind was logged.
        QVERIFY(readLog("debug.log").contains(QStringLiteral("收到聊天广播，内容无法解析")));
        QVERIFY(readLog("debug.log").contains(QStringLiteral("收到付费送礼广播，内容无法解析")));
        QVERIFY(readLog("warning.log").contains("protobuf: Can't parse message"));
        closeChat();
    }

    // A viewer's line of 150,000 emoji codes (750 KB) and one of 900 KB of "[": the overlay shows
    // each cut, with its pictures that fit, and they leave like any line while the next lines
    // come in. Unbounded, the first froze the window for minutes in the text layout and the
    // second held the overlay.
    void hugeLinesShowCut()
    {
        const int entries = roomEntries();
        const int heartbeats = server.requestLog().filter("roomHeartbeat").size();
        openChat();
        QTRY_VERIFY_WITH_TIMEOUT(roomEntries() > entries, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(server.requestLog().filter("roomHeartbeat").size() > heartbeats,
                                 20000);
        const QString zan = QStringLiteral("[赞]");
        const QString emojiLine = zan.repeated(150000);
        const QString bracketLine(900000, u'[');
        QVERIFY(server.broadcast("1001", {PlatformServerProcess::chatItem("观众", emojiLine)}));
        QVERIFY(server.broadcast("1001", {PlatformServerProcess::chatItem("观众", bracketLine)}));
        QVERIFY(server.broadcast("1001", {PlatformServerProcess::chatItem("观众", "之后一条")}));
        QTRY_VERIFY_WITH_TIMEOUT(bullets.contains(QStringLiteral("观众：之后一条")), 60000);
        QCOMPARE(bullets.at(bullets.size() - 3), QStringLiteral("观众：") + emojiLine);

        const auto shownLine = [this](const QString &text) -> QPointer<BulletItem> {
            for (BulletItem *item : window->bulletScreen->findChildren<BulletItem *>()) {
                if (item->line() == text)
                    return item;
            }
            return nullptr;
        };
        const QPointer<BulletItem> emoji =
            shownLine(QStringLiteral("观众：") + zan.repeated(12) + QStringLiteral("…"));
        const QPointer<BulletItem> brackets =
            shownLine(QStringLiteral("观众：") + QString(97, u'[') + QStringLiteral("…"));
        const QPointer<BulletItem> after = shownLine(QStringLiteral("观众：之后一条"));
        QVERIFY(emoji && brackets && after);
        QCOMPARE(emoji->html().count(QStringLiteral("<img ")), 12);
        QTRY_VERIFY_WITH_TIMEOUT(after->isTextShown(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(emoji.isNull() && brackets.isNull(), 20000);
        closeChat();
    }

    // Every room entry re-arms the three silent reconnects; a server that admits the room and
    // drops at once still ends, after ten reconnects, in the host's alert.
    void admitAndDropEndsInTheAlert()
    {
        AlertResponder alerts(AlertResponder::Cancel);
        const int before = roomEntries();
        QVERIFY(server.dropAfter("enterRoom"));
        openChat();
        QTRY_COMPARE_WITH_TIMEOUT(alerts.count(), 1, 60000);
        QCOMPARE(alerts.last().message, QStringLiteral("连接弹幕服务器失败，请重连！"));
        // The first entry and ten reconnects, each admitted.
        QCOMPARE(roomEntries() - before, 11);
        QTest::qWait(1000);
        QCOMPARE(roomEntries() - before, 11);
        QCOMPARE(alerts.count(), 1);

        // The host's "重连" starts afresh; the server behaves again and the chat stays.
        QVERIFY(server.clearReply("enterRoom"));
        alerts.queue(AlertResponder::Confirm);
        window->ReconnectChatServer(); // the next failure comes straight to the alert
        QCOMPARE(alerts.count(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(roomEntries() - before, 12, 20000);
        QTRY_COMPARE(window->live.chatReconnectCount, 0);
        closeChat();
    }
};

CASTREL_TEST_MAIN(TestHostileChat)
#include "tst_hostilechat.moc"
