/*
 * Drives the settings dialog of one real main window and checks what a confirm, a reset or a
 * cancelled chooser leaves in the profile, the engine's video state and the overlay's globals. The
 * set-up starts a private PulseAudio daemon, hooks the engine's log to count video resets and
 * opens the window last, since the engine comes up with it. The cases run in the order of their
 * declaration on one profile: a stored value is there for the next case unless it is removed, and
 * the first two need the defaults untouched. Widgets are found by object name.
 */
#include "app/ObsManager.h"
#include "studio/mainwindow.h"
#include "studio/output/StreamBitrate.h"
#include "studio/overlay/BulletScreen.h"
#include "studio/overlay/BulletSettings.h"
#include "studio/settings/SettingChoices.h"
#include "studio/settings/SettingDialog.h"
#include "studio/statistics/LiveArgs.h"
#include "studio/statistics/OBSBasicStatusBar.h"
#include "support/AlertResponder.h"
#include "support/MainWindowFixture.h"
#include "support/NginxProcess.h"
#include "support/ObsManagerTestMain.h"
#include "support/TestConfigRoot.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <obs.hpp>
#include <util/base.h>

#include <mutex>

namespace {

// Guards videoResets: the engine logs from its own threads too, so a reset may be counted while
// the test thread reads the number.
std::mutex logLock;
int videoResets = 0;
log_handler_t programHandler = nullptr;
void *programParam = nullptr;

// The engine announces each video reset in its log format text itself.
void countVideoResets(int level, const char *format, va_list args, void *)
{
    // The search looks at the format, not at finished text, so args is still unread when it is
    // handed on below; a va_list that had been walked here could not be used again.
    if (strstr(format, "video settings reset")) {
        std::lock_guard<std::mutex> lock(logLock);
        ++videoResets;
    }
    if (programHandler)
        programHandler(level, format, args, programParam);
}

int resetCount()
{
    std::lock_guard<std::mutex> lock(logLock);
    return videoResets;
}

// A PulseAudio daemon of the test's own, in a temporary folder, with a null sink (its monitor is a
// desktop-audio device) and a null source (a microphone). Stopped by the destructor.
class PulseDaemon
{
public:
    ~PulseDaemon()
    {
        // terminate() asks the daemon to end and gives it 5 s; kill() follows if that was not
        // enough. The last wait collects the killed process, so that QProcess is not destroyed
        // with a running child.
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
            process.waitForFinished(5000);
        }
    }

    // Empty when it runs; else why not.
    QString start()
    {
        // Trouble is returned as text and not asserted, so a machine without the daemon still runs
        // the cases that need no sound device; the caller keeps the text and
        // pulseDevicesMatchedById skips with it.
        const QString daemon = QStandardPaths::findExecutable("pulseaudio");
        if (daemon.isEmpty())
            return "pulseaudio is not installed (scripts/setup installs it)";
        if (!dir.isValid())
            return "no temporary folder";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Home, runtime, configuration and state folders all lie in the temporary folder, so the
        // daemon neither reads the user's PulseAudio files nor meets a daemon the user already
        // runs.
        env.insert("HOME", dir.path());
        env.insert("XDG_RUNTIME_DIR", dir.path());
        env.insert("XDG_CONFIG_HOME", dir.path() + "/config");
        env.insert("PULSE_RUNTIME_PATH", dir.path() + "/pulse");
        env.insert("PULSE_STATE_PATH", dir.path() + "/state");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        // Not daemonized, the process stays a direct child, so state() and terminate() are about
        // the daemon itself. With -n the default script is skipped and only the three modules
        // named here load; the idle time of -1 keeps the daemon up while no client is connected.
        process.start(daemon,
                      {"--daemonize=no", "--system=false", "--exit-idle-time=-1", "-n",
                       "--use-pid-file=false", "--log-target=stderr",
                       "--load=module-null-sink sink_name=castrel_speakers",
                       "--load=module-null-source source_name=castrel_mic",
                       "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket()});
        if (!process.waitForStarted(5000))
            return "pulseaudio does not start: " + process.errorString();
        // A started process need not have its socket yet, and the socket is what the engine
        // connects to. The loop waits up to 100 times 100 ms, 10 s in all, and gives up sooner
        // when the daemon has ended.
        for (int i = 0; i < 100 && !QFile::exists(socket()); ++i) {
            if (process.state() == QProcess::NotRunning)
                break;
            QTest::qWait(100);
        }
        if (!QFile::exists(socket()))
            return "pulseaudio did not come up: " + QString::fromLocal8Bit(process.readAll());
        return QString();
    }

    // Also used after a failed start(): initTestCase sets PULSE_SERVER from it in either case, so
    // the engine is not led to the machine's own sound server.
    QString socket() const { return dir.path() + "/native"; }

private:
    // Declared before process and therefore destroyed after it: the folder is deleted when the
    // daemon that uses it has ended.
    QTemporaryDir dir;
    QProcess process;
};

} // namespace

// The settings dialog against the running engine of one main window (the engine starts once per
// process).
class TestSettingDialog : public QObject
{
    Q_OBJECT

    PulseDaemon pulse;
    QString pulseProblem;
    TestConfigRoot root;
    MainWindowFixture fixture;
    mainwindow *window = nullptr;

    config_t *profile() const { return window->ProfileConfig(); }
    QString profileFile() const { return root.appDataDir() + "/basic/profiles/Untitled/basic.ini"; }
    // Reads the file on disk, so it shows saved values, while profile() gives the configuration in
    // memory, which can be ahead of it. A file that cannot be opened reads as empty.
    QByteArray profileText() const
    {
        QFile file(profileFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Searches the dialog's children at any depth by object name and type. A missing widget ends
    // the whole run through qFatal: QVERIFY leaves a function with a bare return, which a function
    // that returns a pointer does not allow.
    template<typename T> static T *child(QWidget *dialog, const char *name)
    {
        T *widget = dialog->findChild<T *>(name);
        if (!widget)
            qFatal("no %s", name);
        return widget;
    }
    // Rows as the cases use them: 0 video, 1 audio, 2 live, 3 overlay. The reset button acts on
    // the page shown, so a page is chosen before the button is pressed.
    static void showPage(SettingDialog &dialog, int row)
    {
        child<QListWidget>(&dialog, "sources")->setCurrentRow(row);
    }

private slots:
    void initTestCase()
    {
        // The engine's PulseAudio module connects to this daemon only.
        pulseProblem = pulse.start();
        qputenv("PULSE_SERVER", ("unix:" + pulse.socket()).toLocal8Bit());

        // The current handler is fetched before the test's own is set; the other way round
        // countVideoResets would be its own programHandler and call itself without end.
        base_get_log_handler(&programHandler, &programParam);
        base_set_log_handler(countVideoResets, nullptr);

        QVERIFY(fixture.serveChat());
        window = fixture.open(MainWindowFixture::AfterSignIn);
        QVERIFY(window);
        QVERIFY(profile());
    }

    void cleanupTestCase()
    {
        fixture.close();
        base_set_log_handler(programHandler, programParam);
    }

    void confirmWithoutChangeWritesNoKey()
    {
        // Saves what is pending in memory, so that a difference in the file after the confirm
        // could only come from the dialog.
        config_save_safe(profile(), "tmp", nullptr);
        const QByteArray before = profileText();
        const int resets = resetCount();
        {
            SettingDialog dialog(window);
            child<QPushButton>(&dialog, "confirmButton")->click();
        }
        QCOMPARE(profileText(), before);
        QCOMPARE(resetCount(), resets);
        // Asks for stored values, since a plain read would return the default and could not tell a
        // key that was written with its default from one that is absent.
        for (const char *key : {"OutputCType", "FPSType", "FPSCommon"})
            QVERIFY(!config_has_user_value(profile(), "Video", key));
        QVERIFY(!config_has_user_value(profile(), "AdvOut", "FFVBitrate"));
        QVERIFY(!config_has_user_value(profile(), "Bullet", "Location"));
    }

    void defaultsShowAsStored()
    {
        SettingDialog dialog(window);
        QCOMPARE(child<QComboBox>(&dialog, "resolutionComboBox")->currentIndex(), 0);
        QCOMPARE(child<QComboBox>(&dialog, "frameComboBox")->currentText(), QString("30"));
        QCOMPARE(child<QComboBox>(&dialog, "codeRateComboBox")->currentText(), QString("2000"));
        QCOMPARE(child<QComboBox>(&dialog, "bulletTransparentComboBox")->currentText(),
                 QString("100%"));
        QCOMPARE(child<QComboBox>(&dialog, "fontComboBox")->currentText(), QString("14"));
        QVERIFY(child<QRadioButton>(&dialog, "left")->isChecked());
        QVERIFY(child<QCheckBox>(&dialog, "toolShowArgsCheckBox")->isChecked());
        QVERIFY(!child<QCheckBox>(&dialog, "showArgsCheckBox")->isChecked());
    }

    void bitrateOnlyChangeResetsVideoOnce()
    {
        const int resets = resetCount();
        {
            SettingDialog dialog(window);
            child<QComboBox>(&dialog, "codeRateComboBox")->setCurrentText("3000");
            child<QPushButton>(&dialog, "confirmButton")->click();
        }
        QCOMPARE(resetCount(), resets + 1);
        // The text VBitrate=3000 is also the tail of FFVBitrate=3000, so the second check begins
        // its pattern with a line break and matches the shorter key alone.
        QVERIFY(profileText().contains("FFVBitrate=3000"));
        // The stream's own key as well: the simple output streams at it.
        QVERIFY(profileText().contains("\nVBitrate=3000"));
        for (const char *key : {"OutputCType", "FPSType", "FPSCommon"})
            QVERIFY(!config_has_user_value(profile(), "Video", key));
    }

    // With VBitrate stored, that value is shown whatever FFVBitrate says, so 3000 and 1000 give
    // 3000; without it FFVBitrate counts, so 0 and 1000 give 1000; with neither the default of
    // 2000 remains.
    void streamBitrateShows_data()
    {
        QTest::addColumn<int>("streamBitrate"); // [SimpleOutput] "VBitrate"; 0: none
        QTest::addColumn<int>("dialogChoice");  // [AdvOut] "FFVBitrate"; 0: none
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("shown");
        const QStringList choices{"1000", "2000", "3000"};
        QTest::newRow("new profile") << 0 << 0 << choices << "2000";
        QTest::newRow("an earlier choice streams") << 0 << 1000 << choices << "1000";
        QTest::newRow("the profile's own among the choices") << 3000 << 1000 << choices << "3000";
        // Not among the choices: shown as what it is, in order among them.
        QTest::newRow("above the choices")
            << 4000 << 2000 << QStringList{"1000", "2000", "3000", "4000"} << "4000";
        QTest::newRow("between the choices")
            << 2500 << 0 << QStringList{"1000", "2000", "2500", "3000"} << "2500";
        QTest::newRow("below the choices")
            << 500 << 0 << QStringList{"500", "1000", "2000", "3000"} << "500";
    }

    // The dialog shows the bitrate that streams; confirming another page leaves it alone.
    void streamBitrateShows()
    {
        QFETCH(int, streamBitrate);
        QFETCH(int, dialogChoice);
        QFETCH(QStringList, entries);
        QFETCH(QString, shown);
        // The preceding case left both keys at 3000. Once they are removed, a 0 in the row means
        // that the key is absent, not that a bitrate of 0 is stored.
        config_remove_value(profile(), "SimpleOutput", "VBitrate");
        config_remove_value(profile(), "AdvOut", "FFVBitrate");
        if (streamBitrate)
            config_set_uint(profile(), "SimpleOutput", "VBitrate", uint64_t(streamBitrate));
        if (dialogChoice)
            config_set_uint(profile(), "AdvOut", "FFVBitrate", uint64_t(dialogChoice));

        {
            SettingDialog dialog(window);
            auto *combo = child<QComboBox>(&dialog, "codeRateComboBox");
            QStringList texts;
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
            QCOMPARE(texts, entries);
            QCOMPARE(combo->currentText(), shown);
            child<QComboBox>(&dialog, "fontComboBox")->setCurrentText("18");
            child<QPushButton>(&dialog, "confirmButton")->click();
        }
        // The stream's key is there afterwards exactly when the row put it there. For 0 and 1000
        // it stays absent, and current() still answers 1000, the number the dialog showed.
        QCOMPARE(config_has_user_value(profile(), "SimpleOutput", "VBitrate"), streamBitrate != 0);
        QCOMPARE(StreamBitrate::current(window), shown.toLongLong());

        config_remove_value(profile(), "SimpleOutput", "VBitrate");
        config_remove_value(profile(), "AdvOut", "FFVBitrate");
        config_remove_value(profile(), "Bullet", "FontSize");
    }

    void resolutionAndFrameRateRoundTrip()
    {
        {
            SettingDialog dialog(window);
            auto *resolution = child<QComboBox>(&dialog, "resolutionComboBox");
            resolution->setCurrentIndex(3);
            child<QComboBox>(&dialog, "frameComboBox")->setCurrentText("25");
            child<QPushButton>(&dialog, "confirmButton")->click();
        }
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        // The combo index is an index into this list too, so entry 3 gives the expected text. Of a
        // text such as 1280x720, section 0 is the width 1280 and section 1 the height 720.
        const QString chosen = SettingChoices::resolutions(screen).at(3);
        const QByteArray text = profileText();
        QVERIFY(text.contains("OutputCType=3"));
        QVERIFY(text.contains("OutputCX=" + chosen.section('x', 0, 0).toUtf8()));
        QVERIFY(text.contains("OutputCY=" + chosen.section('x', 1, 1).toUtf8()));
        QVERIFY(text.contains("FPSType=0"));
        QVERIFY(text.contains("FPSCommon=25"));
        obs_video_info video = {};
        QVERIFY(obs_get_video_info(&video));
        QCOMPARE(QString("%1x%2").arg(video.output_width).arg(video.output_height), chosen);
        QCOMPARE(video.fps_num, 25u);

        // Reopened, the dialog shows the choice; the video reset brings the defaults back.
        SettingDialog dialog(window);
        QCOMPARE(child<QComboBox>(&dialog, "resolutionComboBox")->currentIndex(), 3);
        QCOMPARE(child<QComboBox>(&dialog, "frameComboBox")->currentText(), QString("25"));
        showPage(dialog, 0);
        child<QPushButton>(&dialog, "resetSetButton")->click();
        child<QPushButton>(&dialog, "confirmButton")->click();
        QVERIFY(obs_get_video_info(&video));
        // Entry 0 of the list, which the reset selects, has the full width of the screen. The
        // bitrate is reset together with the size and the rate, so 2000 is stored for it too.
        QCOMPARE(int(video.output_width), screen.width());
        QCOMPARE(video.fps_num, 30u);
        QCOMPARE(QString(config_get_string(profile(), "AdvOut", "FFVBitrate")), QString("2000"));
    }

    // true stands for the right side. The clicks pass over the stored side once and end on the
    // other, so the last state has to be written even though the choice returned to its start on
    // the way.
    void locationSwitchRoundTripStillWrites()
    {
        config_set_bool(profile(), "Bullet", "Location", true);
        config_save_safe(profile(), "tmp", nullptr);
        {
            SettingDialog dialog(window);
            QVERIFY(child<QRadioButton>(&dialog, "right")->isChecked());
            child<QRadioButton>(&dialog, "left")->click();
            child<QRadioButton>(&dialog, "right")->click();
            child<QRadioButton>(&dialog, "left")->click();
            child<QPushButton>(&dialog, "confirmButton")->click();
        }
        QVERIFY(config_has_user_value(profile(), "Bullet", "Location"));
        QVERIFY(!config_get_bool(profile(), "Bullet", "Location"));
        QVERIFY(profileText().contains("Location=false"));
        QVERIFY(!bulletOnRight);
    }

    // The overlay page through the main window's button: after the dialog the overlay takes the
    // new settings (the side of the screen, the text size).
    void overlayRestyledAfterTheDialog()
    {
        auto *overlay = new BulletScreen;
        window->bulletScreen = overlay;
        overlay->restyle();
        QVERIFY(overlay->x() < QGuiApplication::primaryScreen()->geometry().center().x());
        // Queued before the button's slot is called, because the slot returns after the modal
        // dialog has closed. The lambda runs inside the dialog's event loop, fills it in and
        // confirms, which lets the slot go on.
        QTimer::singleShot(0, [] {
            QWidget *dialog = QApplication::activeModalWidget();
            QVERIFY(qobject_cast<SettingDialog *>(dialog));
            child<QListWidget>(dialog, "sources")->setCurrentRow(3);
            child<QComboBox>(dialog, "bulletTransparentComboBox")->setCurrentText("60%");
            child<QComboBox>(dialog, "fontComboBox")->setCurrentText("20");
            child<QRadioButton>(dialog, "right")->click();
            child<QPushButton>(dialog, "confirmButton")->click();
        });
        window->on_settingBtn_clicked();

        QCOMPARE(config_get_int(profile(), "Bullet", "Transparency"), 60);
        QCOMPARE(config_get_int(profile(), "Bullet", "FontSize"), 20);
        QVERIFY(!config_has_user_value(profile(), "Bullet", "FontColor"));
        QCOMPARE(bulletFontSize, 20);
        QVERIFY(bulletOnRight);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QVERIFY(overlay->x() > screen.center().x());

        // The page's reset: "100%", yellow, 14, left, applied by "确认".
        {
            SettingDialog dialog(window);
            showPage(dialog, 3);
            child<QPushButton>(&dialog, "resetSetButton")->click();
            child<QPushButton>(&dialog, "confirmButton")->click();
        }
        QCOMPARE(config_get_int(profile(), "Bullet", "Transparency"), 100);
        QCOMPARE(QString(config_get_string(profile(), "Bullet", "FontColor")), QString("#ffff00"));
        QCOMPARE(config_get_int(profile(), "Bullet", "FontSize"), 14);
        QVERIFY(!config_get_bool(profile(), "Bullet", "Location"));

        // The window's pointer is cleared before the overlay is deleted, so the window does not
        // keep an address that is no longer valid.
        window->bulletScreen = nullptr;
        delete overlay;
    }

    // The colour dialog: cancelled, it changes neither the swatch nor the marks; a chosen colour
    // is written in its name form.
    void colourDialog()
    {
        // The preceding case confirmed a reset to yellow; without this its key could still be
        // found after the cancelled chooser below.
        config_remove_value(profile(), "Bullet", "FontColor");
        SettingDialog dialog(window);
        auto *colorButton = child<QPushButton>(&dialog, "colorButton");
        QTimer::singleShot(0, [] {
            auto *chooser = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
            QVERIFY(chooser);
            QCOMPARE(chooser->windowTitle(), QString("设置颜色"));
            chooser->reject();
        });
        colorButton->click();
        QCOMPARE(colorButton->palette().color(QPalette::Button), QColor("#ffff00"));
        child<QPushButton>(&dialog, "confirmButton")->click();
        QVERIFY(!config_has_user_value(profile(), "Bullet", "FontColor"));

        QTimer::singleShot(0, [] {
            auto *chooser = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
            QVERIFY(chooser);
            chooser->setCurrentColor(QColor(0x12, 0xab, 0xef));
            chooser->accept();
        });
        colorButton->click();
        child<QPushButton>(&dialog, "confirmButton")->click();
        QCOMPARE(QString(config_get_string(profile(), "Bullet", "FontColor")), QString("#12abef"));
        QCOMPARE(bulletFontColor, QColor(0x12, 0xab, 0xef));
    }

    void liveResetAppliesAtOnce()
    {
        // Both flags are the opposite of what the reset gives, so each of them has to change. They
        // are read back without a confirm, and quitButton then closes the dialog.
        config_set_bool(profile(), "Live", "ShowArgsOnTool", false);
        config_set_bool(profile(), "Live", "ShowArgsOnDesktop", true);
        SettingDialog dialog(window);
        dialog.show();
        QVERIFY(!child<QCheckBox>(&dialog, "toolShowArgsCheckBox")->isChecked());
        showPage(dialog, 2);
        child<QPushButton>(&dialog, "resetSetButton")->click();
        QVERIFY(config_get_bool(profile(), "Live", "ShowArgsOnTool"));
        QVERIFY(!config_get_bool(profile(), "Live", "ShowArgsOnDesktop"));
        QVERIFY(dialog.isVisible());
        child<QPushButton>(&dialog, "quitButton")->click();
        QVERIFY(!dialog.isVisible());
    }

    // While a stream runs the video and audio combos are disabled, yet their pages' resets act on
    // them: the audio devices change at once, the video choice waits for "确认", where the engine
    // refuses it (the keys stay and the host is told), as it refuses a change made in a dialog
    // opened before the stream started. The live and overlay pages stay editable.
    void whileStreaming()
    {
        NginxProcess nginx;
        QVERIFY(nginx.start());
        // A small picture keeps the encoder cheap.
        config_set_uint(profile(), "Video", "BaseCX", 640);
        config_set_uint(profile(), "Video", "BaseCY", 360);
        // 0 is success. The size has to be applied before the stream starts, as the engine refuses
        // a video change while one runs.
        QCOMPARE(window->ApplyVideoSettings(), 0);
        const QString framesBefore = config_get_string(profile(), "Video", "FPSCommon");
        if (pulseProblem.isEmpty())
            window->ApplyAudioDevice(ObsManager::InputAudioSourceId(), "castrel_mic", "麦克风", 3);

        // Opened while nothing streams, with a choice of 20 that is not confirmed yet; its confirm
        // comes after the stream has started, near the end of the case.
        SettingDialog opened(window);
        child<QComboBox>(&opened, "frameComboBox")->setCurrentText("20");

        window->SetPushUrl(nginx.rtmpUrl("settings").toStdString());
        window->StartStreaming();
        QTRY_VERIFY_WITH_TIMEOUT(window->liveStatusBar->IsActive(), 20000);
        QVERIFY(window->IsStreamActive());
        config_set_uint(profile(), "Video", "OutputCType", 3); // a choice the reset undoes
        {
            SettingDialog dialog(window);
            for (const char *name : {"resolutionComboBox", "frameComboBox", "codeRateComboBox",
                                     "mikeComboBox", "systemAudioComboBox"})
                QVERIFY2(!child<QComboBox>(&dialog, name)->isEnabled(), name);
            QVERIFY(child<QComboBox>(&dialog, "bulletTransparentComboBox")->isEnabled());
            QVERIFY(child<QCheckBox>(&dialog, "showArgsCheckBox")->isEnabled());
            auto *reset = child<QPushButton>(&dialog, "resetSetButton");

            auto *resolution = child<QComboBox>(&dialog, "resolutionComboBox");
            QCOMPARE(resolution->currentIndex(), 3);
            showPage(dialog, 0);
            QVERIFY(reset->isEnabled());
            reset->click();
            // The reset moves the disabled combo from 3 to 0 in the dialog alone. The "changed"
            // property marks the choice for the confirm, which is refused further down, so the key
            // is still 3 there.
            QCOMPARE(resolution->currentIndex(), 0);
            QVERIFY(resolution->property("changed").toBool());

            auto *mike = child<QComboBox>(&dialog, "mikeComboBox");
            if (pulseProblem.isEmpty())
                QCOMPARE(mike->currentData().toString(), QString("castrel_mic"));
            showPage(dialog, 1);
            QVERIFY(reset->isEnabled());
            reset->click();
            // Without an entry in the list there is no device to change to. Otherwise channel 3
            // must carry the first entry's id already, with no confirm. The getter returns a
            // reference of its own, which the AutoRelease types give back.
            if (mike->count() > 0) {
                OBSSourceAutoRelease microphone = obs_get_output_source(3);
                QVERIFY(microphone);
                OBSDataAutoRelease settings = obs_source_get_settings(microphone);
                QCOMPARE(QString(obs_data_get_string(settings, "device_id")),
                         mike->itemData(0).toString());
            }

            // The live page's reset applies at once: the status bar shows while live.
            window->HideToolStatusBar();
            showPage(dialog, 2);
            reset->click();
            QVERIFY(window->liveStatusBar->isVisible());
            QVERIFY(!window->liveArgs->isVisible());

            AlertResponder alerts;
            child<QPushButton>(&dialog, "confirmButton")->click();
            QCOMPARE(alerts.count(), 1);
            QCOMPARE(alerts.last().message,
                     QString("正在直播，视频设置未能生效，已保留原来的设置"));
            QCOMPARE(config_get_uint(profile(), "Video", "OutputCType"), 3u);
        }

        AlertResponder alerts;
        child<QPushButton>(&opened, "confirmButton")->click();
        QCOMPARE(alerts.count(), 1);
        QCOMPARE(alerts.last().message, QString("正在直播，视频设置未能生效，已保留原来的设置"));
        QCOMPARE(QString(config_get_string(profile(), "Video", "FPSCommon")), framesBefore);
        QVERIFY(!profileText().contains("FPSCommon=20"));

        window->StopStreaming();
        // The output ends in its own time: with two suites side by side on a machine busy with
        // other work (the engine drew 4 % of its frames) that took 26 s.
        QTRY_VERIFY_WITH_TIMEOUT(!window->IsStreamActive(), 60000);
        config_remove_value(profile(), "Video", "OutputCType");
    }

    void pulseDevicesMatchedById()
    {
        if (!pulseProblem.isEmpty())
            QSKIP(qPrintable("PulseAudio cannot run here: " + pulseProblem));
        // 3 is the microphone's channel and 1 the desktop audio's. PulseAudio names a sink's
        // monitor after the sink, so castrel_speakers becomes castrel_speakers.monitor.
        window->ApplyAudioDevice(ObsManager::InputAudioSourceId(), "castrel_mic", "麦克风", 3);
        window->ApplyAudioDevice(ObsManager::OutputAudioSourceId(), "castrel_speakers.monitor",
                                 "系统声音", 1);
        {
            SettingDialog dialog(window);
            auto *mike = child<QComboBox>(&dialog, "mikeComboBox");
            auto *speakers = child<QComboBox>(&dialog, "systemAudioComboBox");
            QVERIFY2(mike->findData("castrel_mic") >= 0, "the daemon's source is listed");
            QCOMPARE(mike->currentData().toString(), QString("castrel_mic"));
            QCOMPARE(speakers->currentData().toString(), QString("castrel_speakers.monitor"));
            QVERIFY(mike->currentIndex() > 0); // not merely the first entry

            // Choosing the first entry ("default") and confirming moves the channel.
            mike->setCurrentIndex(0);
            child<QPushButton>(&dialog, "confirmButton")->click();
        }
        OBSSourceAutoRelease source = obs_get_output_source(3);
        QVERIFY(source);
        OBSDataAutoRelease settings = obs_source_get_settings(source);
        QVERIFY(QString(obs_data_get_string(settings, "device_id")) != "castrel_mic");

        // A stored id that differs only in case matches no entry: the first one shows.
        window->ApplyAudioDevice(ObsManager::InputAudioSourceId(), "CASTREL_MIC", "麦克风", 3);
        SettingDialog dialog(window);
        QCOMPARE(child<QComboBox>(&dialog, "mikeComboBox")->currentIndex(), 0);
    }
};

// The class with Q_OBJECT is defined in a .cpp, so the code moc makes for it is included by hand
// in the next line; without it the class's meta-object would be missing when the program is
// linked.
CASTREL_TEST_MAIN(TestSettingDialog)
#include "tst_settingdialog.moc"
