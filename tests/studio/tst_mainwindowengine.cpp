#include "app/ObsManager.h"
#include "session/loginwindow.h"
#include "studio/mainwindow.h"
#include "support/AlertResponder.h"
#include "support/FileSizeLimit.h"
#include "support/MainWindowFixture.h"
#include "support/ObsManagerTestMain.h"
#include "support/TestConfigRoot.h"
#include "ui_mainwindow.h"
#include "widgets/QToggleSwitch.h"

#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QSlider>
#include <QTest>

#include <obs.hpp>
#include <util/base.h>
#include <util/platform.h>

#include <mutex>

namespace {

// Every engine log line, collected while the program's own handler keeps working.
std::mutex engineLogLock;
// Guarded by engineLogLock, because the engine can log from its own threads.
QStringList engineLog;
log_handler_t programHandler = nullptr;
void *programParam = nullptr;

// Stores the formatted line first, then passes the untouched arguments on to the handler that was
// installed before.
void captureEngineLog(int level, const char *format, va_list args, void *param)
{
    // Formatting uses up a va_list, and args is still needed for programHandler below, so the copy
    // is the one consumed here.
    va_list copy;
    va_copy(copy, args);
    char line[4096];
    vsnprintf(line, sizeof(line), format, copy);
    va_end(copy);
    {
        // The lock ends with this block, before programHandler runs. The mutex is not recursive,
        // so a handler that logged through the engine again while it was held would deadlock.
        std::lock_guard<std::mutex> lock(engineLogLock);
        engineLog << QString::fromUtf8(line);
    }
    if (programHandler)
        programHandler(level, format, args, programParam);
}

} // namespace

// The engine starts once per process: one fresh configuration root for the whole executable.
class TestMainWindowEngine : public QObject
{
    Q_OBJECT

    TestConfigRoot root;
    // Members are built in declaration order and destroyed in reverse, so root exists before the
    // fixture and outlives it.
    MainWindowFixture fixture;
    mainwindow *window = nullptr;

    QString scenePath() const { return root.appDataDir() + "/basic/scenes/Default.json"; }
    QString profilePath(const QString &file) const
    {
        return root.appDataDir() + "/basic/profiles/Untitled/" + file;
    }
    static QByteArray bytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        // The old handler must be read before the new one is set. The other way round
        // programHandler would be captureEngineLog itself, and each log line would call it without
        // end.
        base_get_log_handler(&programHandler, &programParam);
        base_set_log_handler(captureEngineLog, nullptr);

        window = fixture.open(MainWindowFixture::AfterSignIn, [this] {
            // A profile folder with a service file of its own, as a host's would have.
            QDir().mkpath(profilePath(QString()));
            QFile service(profilePath("service.json"));
            QVERIFY(service.open(QIODevice::WriteOnly));
            // The text reaches the disk when service is destroyed at the end of the lambda.
            // pushAddressStaysInMemory relies on the rtmp_custom type given here.
            service.write(
                "{\"type\":\"rtmp_custom\",\"settings\":{\"server\":\"rtmp://127.0.0.1/app\"}}");
        });
        // When a check fails in initTestCase, Qt Test runs none of the test slots, so they use
        // window without testing it again.
        QVERIFY(window);
        QVERIFY(obs_initialized());
        QVERIFY(window->ProfileConfig());
    }

    void cleanupTestCase()
    {
        // Closing comes first so that lines logged during shutdown still pass through the capture.
        fixture.close();
        base_set_log_handler(programHandler, programParam);
    }

    void profileDefaultsArePresent()
    {
        config_t *profile = window->ProfileConfig();
        QCOMPARE(QString(config_get_string(profile, "General", "Name")), QString("Untitled"));
        QCOMPARE(QString(config_get_string(profile, "Output", "Mode")), QString("Simple"));
        QCOMPARE(config_get_uint(profile, "SimpleOutput", "VBitrate"), 2500u);
        QCOMPARE(QString(config_get_string(profile, "AdvOut", "Encoder")), QString("obs_x264"));
        QCOMPARE(config_get_uint(profile, "AdvOut", "RecTracks"), 1u);
        QCOMPARE(config_get_bool(profile, "Output", "Reconnect"), true);
        QCOMPARE(config_get_uint(profile, "Audio", "SampleRate"), 44100u);
        QCOMPARE(config_get_bool(profile, "Live", "ShowArgsOnTool"), true);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(int(config_get_uint(profile, "Video", "BaseCX")), screen.width());
        QCOMPARE(int(config_get_uint(profile, "Video", "OutputCY")), screen.height());

        // Only the name reached the file; defaults stay in memory.
        QFile file(profilePath("basic.ini"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("Name=Untitled"));
        QVERIFY(!text.contains("VBitrate"));

        obs_video_info video = {};
        QVERIFY(obs_get_video_info(&video));
        QCOMPARE(int(video.base_width), screen.width());
        QCOMPARE(video.fps_num, 30u);
        QCOMPARE(video.fps_den, 1u);
    }

    // The default scene is written once the event loop runs, once however many saves were asked.
    void defaultSceneIsSavedOnce()
    {
        OBSSourceAutoRelease scene = obs_get_source_by_name("DefaultScene");
        QVERIFY(scene);
        QVERIFY(obs_source_is_scene(scene));
        QCOMPARE(window->saveBlockCounter, 0);
        // Holds only while no earlier slot has let the event loop run a pending save, so a slot
        // that waits on events belongs after this one.
        QVERIFY(!QFile::exists(scenePath()));
        for (int i = 0; i < 10; ++i)
            window->SaveProject();
        QTRY_VERIFY(QFile::exists(scenePath()));
        // Leaves the event loop running a little longer, so that a second queued save would have
        // time to show itself.
        QTest::qWait(50);
        // A second write would have rotated the first into the backup.
        QVERIFY(!QFile::exists(scenePath() + ".bak"));
        QVERIFY(!QFile::exists(scenePath() + ".tmp"));
    }

    // A disk that fills while the program runs: the profile (saved by the overlay switch) and the
    // scene collection keep their old files, each written beside the old one and renamed over it
    // when complete. The host is told once per file, from the event loop and not inside the save,
    // however many changes fail; once there is room the next change saves what was lost, and a
    // later failure is told again.
    void fullDiskKeepsProfileAndScenes()
    {
        QVERIFY(window->SaveProfile());
        window->SaveProjectNow();
        const QByteArray profileBefore = bytes(profilePath("basic.ini"));
        const QByteArray scenesBefore = bytes(scenePath());
        QVERIFY(profileBefore.size() > 16 && scenesBefore.size() > 16);

        OBSScene scene = window->CurrentScene();
        auto addColour = [&scene](const char *name) {
            OBSSourceAutoRelease colour =
                obs_source_create("color_source_v3", name, nullptr, nullptr);
            obs_scene_add(scene, colour);
        };
        AlertResponder alerts(AlertResponder::Confirm);
        QToggleSwitch *overlaySwitch = window->form->toggle;
        const bool on = overlaySwitch->isChecked();
        {
            FileSizeLimit fullDisk(16);
            for (const char *name : {"满盘一", "满盘二", "满盘三"}) {
                overlaySwitch->setChecked(!overlaySwitch->isChecked());
                addColour(name);
                window->SaveProjectNow();
            }
            QCOMPARE(alerts.count(), 0);
            QTRY_COMPARE(alerts.count(), 2);
            QTest::qWait(200);
            QCOMPARE(alerts.count(), 2);
            QVERIFY(window->collectionChanged);
        }
        QVERIFY2(alerts.alerts().at(0).message.startsWith("设置未能保存到 " +
                                                          profilePath("basic.ini") + "。"),
                 qPrintable(alerts.alerts().at(0).message));
        QVERIFY2(alerts.alerts().at(1).message.startsWith("场景未能保存到 " + scenePath() + "。"),
                 qPrintable(alerts.alerts().at(1).message));
        QVERIFY(alerts.last().message.contains("请清理磁盘空间"));
        QCOMPARE(bytes(profilePath("basic.ini")), profileBefore);
        QCOMPARE(bytes(scenePath()), scenesBefore);

        // With room again the next change saves what was lost with it.
        overlaySwitch->setChecked(on);
        QVERIFY(bytes(profilePath("basic.ini")).contains(on ? "Enabled=true" : "Enabled=false"));
        window->SaveProject();
        QTRY_VERIFY(bytes(scenePath()).contains("满盘三"));
        QVERIFY(bytes(scenePath()).contains("满盘一"));
        QVERIFY(!window->collectionChanged);

        // Saved since: the next failure is news again.
        {
            FileSizeLimit fullDisk(16);
            overlaySwitch->setChecked(!on);
            QTRY_COMPARE(alerts.count(), 3);
        }
        QVERIFY(alerts.last().message.startsWith("设置未能保存到 "));
        overlaySwitch->setChecked(on);
        for (const char *name : {"满盘一", "满盘二", "满盘三"}) {
            OBSSourceAutoRelease colour = obs_get_source_by_name(name);
            obs_source_remove(colour);
        }
        QTest::qWait(100);
        QCOMPARE(alerts.count(), 3);
    }

    void frameRates_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("common");
        QTest::addColumn<uint>("num");
        QTest::addColumn<uint>("den");
        QTest::newRow("common 25") << 0 << "25" << 25u << 1u;
        QTest::newRow("common 29.97") << 0 << "29.97" << 30000u << 1001u;
        QTest::newRow("common 59.94") << 0 << "59.94" << 60000u << 1001u;
        QTest::newRow("common 10") << 0 << "10" << 10u << 1u;
        // The settings dialog offers these two as well.
        QTest::newRow("common 40") << 0 << "40" << 40u << 1u;
        QTest::newRow("common 50") << 0 << "50" << 50u << 1u;
        QTest::newRow("unknown text is 30") << 0 << "45" << 30u << 1u;
        QTest::newRow("integer") << 1 << "" << 24u << 1u;
        QTest::newRow("fraction") << 2 << "" << 50u << 2u;
        QTest::newRow("type 3 is common") << 3 << "50" << 50u << 1u;
    }

    void frameRates()
    {
        QFETCH(int, type);
        QFETCH(QString, common);
        QFETCH(uint, num);
        QFETCH(uint, den);
        config_t *profile = window->ProfileConfig();
        config_set_uint(profile, "Video", "FPSType", uint64_t(type));
        config_set_string(profile, "Video", "FPSCommon", common.toUtf8().constData());
        // FPSInt and the fraction are set for every row, with values no common row expects. A
        // result of 24 / 1 or 50 / 2 therefore shows which setting was read.
        config_set_uint(profile, "Video", "FPSInt", 24);
        config_set_uint(profile, "Video", "FPSNum", 50);
        config_set_uint(profile, "Video", "FPSDen", 2);

        QCOMPARE(window->ApplyVideoSettings(), int(OBS_VIDEO_SUCCESS));
        obs_video_info video = {};
        QVERIFY(obs_get_video_info(&video));
        QCOMPARE(video.fps_num, num);
        QCOMPARE(video.fps_den, den);
    }

    void videoResetUsesTheProfileSizes()
    {
        config_t *profile = window->ProfileConfig();
        config_set_uint(profile, "Video", "BaseCX", 1280);
        config_set_uint(profile, "Video", "BaseCY", 720);
        config_set_uint(profile, "Video", "OutputCX", 640);
        config_set_uint(profile, "Video", "OutputCY", 360);
        QCOMPARE(window->ApplyVideoSettings(), int(OBS_VIDEO_SUCCESS));
        obs_video_info video = {};
        QVERIFY(obs_get_video_info(&video));
        QCOMPARE(QSize(int(video.base_width), int(video.base_height)), QSize(1280, 720));
        QCOMPARE(QSize(int(video.output_width), int(video.output_height)), QSize(640, 360));

        // No base size: 1920 x 1080, and the output follows it.
        config_set_uint(profile, "Video", "BaseCX", 0);
        // Only the widths are zeroed; the heights are still 720 and 360. Both come out as 1080, so
        // a missing width replaces the whole size and not just one side.
        config_set_uint(profile, "Video", "OutputCX", 0);
        QCOMPARE(window->ApplyVideoSettings(), int(OBS_VIDEO_SUCCESS));
        QVERIFY(obs_get_video_info(&video));
        QCOMPARE(QSize(int(video.base_width), int(video.base_height)), QSize(1920, 1080));
        QCOMPARE(QSize(int(video.output_width), int(video.output_height)), QSize(1920, 1080));
        // The size used is also what the profile now reads, in place of the 360 set above.
        QCOMPARE(config_get_uint(profile, "Video", "OutputCY"), 1080u);
    }

    // Values the engine refuses although they passed the checks (set here after them) give way
    // to their defaults, each named in the log; the host's other values stay, and the window's
    // video keeps running.
    void refusedVideoValuesGiveWayToDefaults()
    {
        config_t *profile = window->ProfileConfig();
        config_set_uint(profile, "Video", "BaseCX", 1280);
        config_set_uint(profile, "Video", "BaseCY", 720);
        config_set_uint(profile, "Video", "OutputCX", 2);
        config_set_uint(profile, "Video", "OutputCY", 2);
        config_set_uint(profile, "Video", "FPSType", 1);
        config_set_uint(profile, "Video", "FPSInt", 50);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^basic.ini \\[Video\\] OutputCX: \"2\" refused"));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^basic.ini \\[Video\\] OutputCY: \"2\" refused"));
        QCOMPARE(window->ApplyVideoSettingsOrDefaults(), int(OBS_VIDEO_SUCCESS));

        obs_video_info video = {};
        QVERIFY(obs_get_video_info(&video));
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        QCOMPARE(QSize(int(video.base_width), int(video.base_height)), QSize(1280, 720));
        QCOMPARE(QSize(int(video.output_width), int(video.output_height)), screen);
        QCOMPARE(video.fps_num, 50u);
        QCOMPARE(video.fps_den, 1u);
        for (const char *key : {"OutputCX", "OutputCY"})
            QVERIFY2(!config_has_user_value(profile, "Video", key), key);
        QCOMPARE(config_get_uint(profile, "Video", "BaseCX"), 1280u);
        QCOMPARE(config_get_uint(profile, "Video", "BaseCY"), 720u);
        QCOMPARE(config_get_uint(profile, "Video", "FPSType"), 1u);
        QCOMPARE(config_get_uint(profile, "Video", "FPSInt"), 50u);

        // The tests after this one run on the defaults.
        for (const char *key : {"BaseCX", "BaseCY", "FPSType", "FPSInt"})
            config_remove_value(profile, "Video", key);
        QCOMPARE(window->ApplyVideoSettings(), int(OBS_VIDEO_SUCCESS));
    }

    void pushAddressStaysInMemory()
    {
        const QByteArray before = [this] {
            QFile file(profilePath("service.json"));
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        }();
        obs_service_t *loaded = window->StreamService();
        QCOMPARE(QString(obs_service_get_type(loaded)), QString("rtmp_custom"));

        window->SetPushUrl(std::string());
        // An empty address leaves the loaded service in place: it is the same object, not an equal
        // one.
        QCOMPARE(window->StreamService(), loaded);

        // The quote would break settings assembled as JSON text without escaping. The word secret
        // is the marker searched for in the log and files below.
        const std::string url = "rtmp://127.0.0.1:1935/live/secret\"key-4711";
        window->SetPushUrl(url);
        obs_service_t *service = window->StreamService();
        QVERIFY(service != loaded);
        QCOMPARE(QString(obs_service_get_name(service)), QString("default_service"));
        OBSDataAutoRelease settings = obs_service_get_settings(service);
        // The stream name travels as the key; together they are the address unchanged.
        QCOMPARE(std::string(obs_data_get_string(settings, "server")),
                 std::string("rtmp://127.0.0.1:1935/live"));
        QCOMPARE(std::string(obs_data_get_string(settings, "key")),
                 std::string("secret\"key-4711"));

        QFile file(profilePath("service.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        {
            std::lock_guard<std::mutex> lock(engineLogLock);
            for (const QString &line : qAsConst(engineLog))
                QVERIFY2(!line.contains("secret"), qPrintable(line));
        }
        // Walks the whole configuration root, since the address could have been written to a file
        // other than service.json.
        QDirIterator files(root.appDataDir(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile any(files.next());
            QVERIFY(any.open(QIODevice::ReadOnly));
            QVERIFY2(!any.readAll().contains("secret"), qPrintable(any.fileName()));
        }
    }

    // The slider's trip through the cubic fader rounds: 30 stays 30.
    void volumeSurvivesTheFader()
    {
        OBSSourceAutoRelease desktop =
            obs_source_create(ObsManager::OutputAudioSourceId(), "desktop test", nullptr, nullptr);
        QVERIFY(desktop);
        // The source's volume as a slider at 30 left it.
        obs_fader_t *fader = obs_fader_create(OBS_FADER_CUBIC);
        obs_fader_attach_source(fader, desktop);
        // Attached first, the fader writes its volume to the source, which keeps it after the
        // fader is destroyed. Cubic means 0.30 is stored as about 0.027; the way back can land
        // just under 0.30, where cutting off the fraction would give 29.
        obs_fader_set_deflection(fader, 0.30f);
        obs_fader_destroy(fader);
        // Starts away from 30, so the value below can only come from the source.
        window->audioVolumeSlider->setValue(100);
        window->ActivateAudioSource(OBSSource(desktop.Get()));
        QCOMPARE(window->audioVolumeSlider->value(), 30);
        // The window's fader was attached to this temporary source and has to let go before the
        // source is removed.
        obs_fader_detach_source(window->desktopFader);
        obs_source_remove(desktop);
    }

    // Logging out hides the window and opens a new login window; signing in again shows the same
    // window without a second engine set-up.
    void logoutAndSignInAgain()
    {
        QPointer<loginwindow> first = App()->GetLoginWindow();
        QVERIFY(first);
        first->close();
        // The QPointer clears itself once the old login window is deleted, so the one found after
        // logout must be new.
        QTRY_VERIFY(!first);

        // Holding this reference keeps the scene alive, so its address cannot be reused. Equal
        // pointers later do mean the same scene, not one created again.
        OBSSourceAutoRelease sceneBefore = obs_get_source_by_name("DefaultScene");
        AlertResponder alerts(AlertResponder::Confirm);
        window->logoutActionTriggered();
        QCOMPARE(alerts.last().message, QStringLiteral("您确定要注销么？"));
        QVERIFY(!window->isVisible());
        QVERIFY(App()->GetLoginWindow());
        QVERIFY(App()->GetLoginWindow()->isVisible());

        App()->OpenMainWindow();
        QCOMPARE(App()->GetMainWindow(), window);
        QVERIFY(window->isVisible());
        OBSSourceAutoRelease sceneAfter = obs_get_source_by_name("DefaultScene");
        QCOMPARE(sceneAfter.Get(), sceneBefore.Get());

        // A cancelled logout changes nothing.
        alerts.queue(AlertResponder::Cancel);
        window->logoutActionTriggered();
        QVERIFY(window->isVisible());
    }

    // The close saves the scene collection and global.ini on a disk that is full by then: the host
    // is told of both before the program ends, and neither file is cut. Closes the window for good.
    void fullDiskAtClose()
    {
        const QString globalIni = root.appDataDir() + "/global.ini";
        const QByteArray globalBefore = bytes(globalIni);
        const QByteArray scenesBefore = bytes(scenePath());
        AlertResponder alerts(AlertResponder::Confirm);
        {
            FileSizeLimit fullDisk(16);
            fixture.close();
        }
        QTRY_COMPARE(alerts.count(), 2);
        QVERIFY2(alerts.alerts().at(0).message.startsWith("场景未能保存到 " + scenePath()),
                 qPrintable(alerts.alerts().at(0).message));
        QVERIFY2(
            alerts.alerts().at(1).message.startsWith("窗口的位置和大小未能保存到 " + globalIni),
            qPrintable(alerts.alerts().at(1).message));
        QCOMPARE(bytes(scenePath()), scenesBefore);
        QCOMPARE(bytes(globalIni), globalBefore);
    }
};

CASTREL_TEST_MAIN(TestMainWindowEngine)
#include "tst_mainwindowengine.moc"
