#include "base/AppSettings.h"
#include "platform/socket/SocketClient.h"
#include "session/RoomChannelsDialog.h"
#include "session/SessionData.h"
#include "studio/mainwindow.h"
#include "support/AlertResponder.h"
#include "support/KnownScene.h"
#include "support/MainWindowFixture.h"
#include "support/NginxProcess.h"
#include "support/ObsManagerTestMain.h"
#include "support/PlatformServerProcess.h"
#include "support/SourceDialogAnswers.h"
#include "support/StreamRecording.h"
#include "support/TestConfigRoot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <obs.hpp>

// The host's whole road, and what viewers get from it: sign in through the login window, put a
// scene together through the source dialogs, go live through the start button and the room
// chooser to nginx on loopback, stop; then the recording is decoded and the scene looked for in
// its frames and its sound.
class TestLiveScene : public QObject
{
    Q_OBJECT

    TestConfigRoot root;
    NginxProcess nginx;
    PlatformServerProcess server;
    MainWindowFixture fixture;
    QTemporaryDir files;
    mainwindow *window = nullptr;

    template<class T> T *child(const char *name) const
    {
        return window->findChild<T *>(QLatin1String(name));
    }

    // The sample scenario, its room 1001 pushing to this test's nginx.
    QByteArray scenario() const
    {
        QJsonObject scenario =
            QJsonDocument::fromJson(PlatformServerProcess::sampleScenario()).object();
        scenario["rooms"] = QJsonArray{QJsonObject{{"roomid", "1001"},
                                                   {"pushUrl", nginx.rtmpUrl("1001")},
                                                   {"preferredPushUrl", QString()}}};
        return QJsonDocument(scenario).toJson();
    }

    // Presses a capture button as a host does: the large one on the empty list, the add-source
    // panel's otherwise. The dialog then runs through the exec hook. Returns the added item.
    obs_sceneitem_t *addThroughDialog(const QString &kind)
    {
        auto *rows = child<QListWidget>("sources");
        const int before = rows->count();
        QString button = kind + QStringLiteral("CaptureBtn");
        if (child<QStackedWidget>("stackedWidget")->currentIndex() != 0) {
            QTest::mouseClick(child<QAbstractButton>("addSourceBtn"), Qt::LeftButton);
            button += QStringLiteral("Pop");
        }
        auto *press = window->findChild<QAbstractButton *>(button);
        if (!press || !press->isVisible())
            return nullptr;
        QTest::mouseClick(press, Qt::LeftButton);
        return rows->count() == before + 1 ? mainwindow::RowSceneItem(rows->item(0)).Get()
                                           : nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(nginx.start());
        QVERIFY(server.start(scenario()));
        SocketClient::SetOptions(server.socketOptions());
        window = fixture.open(MainWindowFixture::ThroughLoginWindow, [this] {
            AppSettings::instance().setValue("Platform/Port", QString::number(server.port()));
            AppSettings::instance().setValue("Chat/Host", "127.0.0.1");
            AppSettings::instance().setValue("Chat/Port", QString::number(server.port()));
        });
        QVERIFY(window);
        QCOMPARE(QString::fromStdString(currentUserSnapshot().uuid), QStringLiteral("10001"));

        // A small canvas keeps the encoder cheap, as the host would set it in the settings.
        config_set_uint(window->ProfileConfig(), "SimpleOutput", "VBitrate", 1500);
        QVERIFY(MainWindowFixture::useCanvas(window, QSize(640, 360)));
    }

    void cleanupTestCase()
    {
        RoomChannelsDialog::setExecHook(nullptr);
        fixture.close();
    }

    void viewersGetTheScene()
    {
        KnownScene scene(QSize(640, 360));
        QVERIFY(scene.makeFiles(files.path()));
        // The program offers no colour source: the two colours come through the engine.
        scene.addColours(window->CurrentScene());

        // The picture, the clip and the text through their dialogs, as a host adds them.
        SourceDialogAnswers answers;
        answers.choose(scene.picturePath());
        obs_sceneitem_t *picture = addThroughDialog(QStringLiteral("picture"));
        QVERIFY(picture);
        answers.choose(scene.clipPath());
        obs_sceneitem_t *clip = addThroughDialog(QStringLiteral("movie"));
        QVERIFY(clip);
        obs_sceneitem_t *text = addThroughDialog(QStringLiteral("text"));
        QVERIFY(text);
        // Where the host drags them.
        KnownScene::place(picture, scene.pictureRect());
        KnownScene::place(clip, scene.clipRect());
        KnownScene::place(text, scene.textArea());

        // Live in room 1001 through the start button and the room chooser.
        AlertResponder alerts(AlertResponder::Confirm);
        RoomChannelsDialog::setExecHook(MainWindowFixture::pickRoom("1001"));
        auto *start = child<QPushButton>("startLiveBtn");
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("停止直播"), 30000);
        QVERIFY(server.waitForLog("goLive uuid=10001 room=1001"));
        // Long enough for frames one second apart and the clip's tone between them.
        QTest::qWait(4000);

        QTest::mouseClick(start, Qt::LeftButton);
        QCOMPARE(alerts.last().message, QStringLiteral("您正在直播，是否停止？"));
        QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("开始直播"), 15000);
        QCOMPARE(alerts.count(), 1);
        nginx.stop(); // the recording is complete once nginx has ended

        const StreamRecording recording(nginx.recordingPath(QStringLiteral("1001")));
        QVERIFY2(recording.isValid(), qPrintable(recording.error()));
        QCOMPARE(recording.videoSize(), QSize(640, 360));

        const QStringList faults = scene.faults(recording, {1.0, 2.0, 3.0});
        QVERIFY2(faults.isEmpty(), qPrintable(KnownScene::summary(faults)));
    }
};

CASTREL_TEST_MAIN(TestLiveScene)

#include "tst_livescene.moc"
