/*
 * Builds a mainwindow on a fresh configuration root and checks what it shows, saves and asks, with
 * no engine set-up behind it. init() and cleanup() wrap each test function and each data row, so
 * no window passes from one to the next; what does outlive a test is static or global, such as
 * loggedInAccount and LogCapture::lines. The tests call the window's slots and read its members
 * directly. Account and server settings are filled in before show(), because the window picks them
 * up after it is built. An AlertResponder has to exist before the call that raises an alert.
 */
#include "app/ObsManager.h"
#include "base/AppSettings.h"
#include "session/SessionData.h"
#include "studio/mainwindow.h"
#include "support/AlertResponder.h"
#include "support/HostileFiles.h"
#include "support/NginxProcess.h"
#include "support/ObsManagerTestMain.h"
#include "support/PlainTextLabel.h"
#include "support/TestConfigRoot.h"
#include "ui_mainwindow.h"
#include "update/UpdateManifest.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

#include <obs.h>

namespace {

// Every message logged while it lives.
class LogCapture
{
public:
    // Takes over the process-wide handler and keeps the one it replaced. Messages are not passed
    // on to that one meanwhile, and the destructor puts it back, also when a failed check leaves
    // the scope early.
    LogCapture() { previous = qInstallMessageHandler(capture); }
    ~LogCapture() { qInstallMessageHandler(previous); }
    // Static because a Qt message handler is a plain function with no object behind it. The list
    // outlives the capture, so a test clears it before capturing and can still read it afterwards.
    static QStringList lines;

private:
    // Keeps the text alone; two runs therefore compare equal even if type or source position
    // differ.
    static void capture(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        lines << message;
    }
    QtMessageHandler previous = nullptr;
};
QStringList LogCapture::lines;

} // namespace

// The window without the engine: form, geometry, volume pop-ups, version answer.
class TestMainWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestConfigRoot> root;
    // Declared after root, so it is also destroyed before it when cleanup() has not run.
    std::unique_ptr<mainwindow> window;

    // Sends one wheel turn to the target and returns after it is handled, so the slider can be
    // read on the next line. The delta goes in as the angle, where 120 is one notch of an ordinary
    // mouse; the pixel delta stays empty.
    void wheel(QWidget *target, int delta)
    {
        QWheelEvent event(QPointF(5, 5), target->mapToGlobal(QPoint(5, 5)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    }

private slots:
    // QtTest calls this before each test function and again before each data row. The root comes
    // first, so that the application object and the window are set up with it in place.
    void init()
    {
        root = std::make_unique<TestConfigRoot>();
        App()->InitApplication();
        window = std::make_unique<mainwindow>();
    }

    void cleanup()
    {
        // The reverse of init(): the window's destructor still runs with its configuration root
        // present.
        window.reset();
        root.reset();
    }

    void formHasEveryObjectName()
    {
        // Object names from the form. findChild() searches the whole tree under the window, so
        // moving a widget to another parent passes and renaming it fails.
        const QStringList names = {"centralWidget",
                                   "titleWidget",
                                   "leftTitleWidget",
                                   "userNameLbl",
                                   "myRoomLink",
                                   "userhead",
                                   "leftTopButton",
                                   "rightWidget",
                                   "miniBtn",
                                   "maxBtn",
                                   "closeBtn",
                                   "midWidget",
                                   "stackedWidget",
                                   "addSourcePage",
                                   "widget",
                                   "label",
                                   "line",
                                   "layoutWidget",
                                   "videoCaptureBtn",
                                   "windowCaptureBtn",
                                   "screenCaptureBtn",
                                   "movieCaptureBtn",
                                   "textCaptureBtn",
                                   "pictureCaptureBtn",
                                   "gridWidget",
                                   "label_3",
                                   "preview",
                                   "popWidget",
                                   "videoCaptureBtnPop",
                                   "windowCaptureBtnPop",
                                   "screenCaptureBtnPop",
                                   "movieCaptureBtnPop",
                                   "textCaptureBtnPop",
                                   "pictureCaptureBtnPop",
                                   "widget_2",
                                   "widget_3",
                                   "label_2",
                                   "line_2",
                                   "sources",
                                   "widget_4",
                                   "addSourceBtn",
                                   "reduceSourceBtn",
                                   "upSourceBtn",
                                   "downSourceBtn",
                                   "bottomWidget",
                                   "widget_7",
                                   "toggleLabel",
                                   "toggle",
                                   "widget_5",
                                   "startLiveBtn",
                                   "audioBtn",
                                   "mikeBtn",
                                   "settingBtn",
                                   "widget_6"};
        for (const QString &name : names)
            QVERIFY2(window->findChild<QObject *>(name), qPrintable(name));
        // The action is no widget, so it is looked up by its own type; selectGameBtn must not
        // exist under any type.
        QVERIFY(window->findChild<QAction *>("action"));
        QVERIFY(!window->findChild<QObject *>("selectGameBtn"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Kuvo直播助手"));

        // The constructor's changes: the add-source page, the row hidden, the preview column.
        QCOMPARE(window->form->stackedWidget->currentIndex(), 0);
        // The window is not shown in this test, so isVisible() would be false for any child.
        // isHidden() tells that the row itself was hidden.
        QVERIFY(window->form->popWidget->isHidden());
        int row, column, rowSpan, columnSpan;
        const int index = window->form->gridLayout->indexOf(window->form->preview);
        window->form->gridLayout->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        // Column goes in as x and row as y: the preview sits in column 1, row 2.
        QCOMPARE(QPoint(column, row), QPoint(1, 2));
        QCOMPARE(window->form->startLiveBtn->text(), QStringLiteral("开始直播"));
    }

    void firstStartIsCentredAndSavedGeometryIsKept()
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // The default size is 722 x 526. On a 1920 x 1080 screen that gives x = (1920 - 722) / 2 =
        // 599 and y = (1080 - 526) / 2 = 277.
        QCOMPARE(window->geometry(),
                 QRect((screen.width() - 722) / 2, (screen.height() - 526) / 2, 722, 526));

        // A saved position on no monitor opens at (0, 0) with the saved size.
        config_t *global = App()->GetGlobalConfig();
        // The fixture's window has already taken its geometry, so these values are for a second
        // one built after them. At x = -3000 and 800 wide it would end at -2200; posy alone would
        // be usable, yet both coordinates fall back to 0.
        config_set_int(global, "BasicWindow", "cx", 800);
        config_set_int(global, "BasicWindow", "cy", 600);
        config_set_int(global, "BasicWindow", "posx", -3000);
        config_set_int(global, "BasicWindow", "posy", 10);
        mainwindow second;
        QCOMPARE(second.geometry(), QRect(0, 0, 800, 600));
    }

    // Every show grows the window, but what is saved is the host's own geometry, so the window
    // does not creep from one run to the next.
    void showGrowthIsNotSaved()
    {
        const QRect before = window->geometry();
        window->show();
        window->GrowByOnePixel(); // as the application object does after showing
        // One pixel on each side comes from show() and one from the explicit call: 722 x 526
        // becomes 726 x 530, with the corner 2 up and 2 left.
        QCOMPARE(window->geometry(), before.adjusted(-2, -2, 2, 2));
        window->hide();
        window->show();
        QCOMPARE(window->geometry(), before.adjusted(-3, -3, 3, 3));
        // By now the window is 3 pixels larger on each side, 728 x 532. The config values read
        // below must still be those of the geometry taken before the first show.
        window->ShutdownEngine();

        config_t *global = App()->GetGlobalConfig();
        QCOMPARE(int(config_get_int(global, "BasicWindow", "cx")), before.width());
        QCOMPARE(int(config_get_int(global, "BasicWindow", "cy")), before.height());
        QCOMPARE(int(config_get_int(global, "BasicWindow", "posx")), before.x());
        QCOMPARE(int(config_get_int(global, "BasicWindow", "posy")), before.y());
        QCOMPARE(int(config_get_int(global, "General", "LastVersion")), 917506);
    }

    // The rows sit on the edges of the ranges. The speaker has three pictures: for 0, for 1 to 50
    // and for 51 to 100. The microphone has two: for 0 and for anything above.
    void volumeStyles_data()
    {
        QTest::addColumn<int>("volume");
        QTest::addColumn<QString>("speaker");
        QTest::addColumn<QString>("mike");
        QTest::newRow("0") << 0 << "喇叭2-3.png"
                           << "麦克风禁止-正常.png";
        QTest::newRow("1") << 1 << "喇叭2-2.png"
                           << "麦克风音量-1.png";
        QTest::newRow("50") << 50 << "喇叭2-2.png"
                            << "麦克风音量-1.png";
        QTest::newRow("51") << 51 << "喇叭2-1.png"
                            << "麦克风音量-1.png";
        QTest::newRow("100") << 100 << "喇叭2-1.png"
                             << "麦克风音量-1.png";
    }

    void volumeStyles()
    {
        QFETCH(int, volume);
        QFETCH(QString, speaker);
        QFETCH(QString, mike);
        // A fader in mediaFaders shows that the speaker slider drives the media faders along with
        // desktopFader. It needs no source attached to hold a deflection.
        obs_fader_t *media = obs_fader_create(OBS_FADER_CUBIC);
        window->mediaFaders.insert(QStringLiteral("clip"), media);

        window->audioVolumeSlider->setValue(volume);
        window->mikeVolumeSlider->setValue(volume);
        // The slots are called directly as well, because setValue() emits no change when the value
        // is already set: in the row for 100 the sliders start there.
        window->audioVolSliderChanged(volume);
        window->mikeVolSliderChanged(volume);

        // The picture must be in the sheet's first rule; a match further on, in a rule for another
        // button state, would not count.
        QVERIFY(window->form->audioBtn->styleSheet().startsWith(
            QStringLiteral("QPushButton{border-image: url(:/CastrelForKuvo/Resources/images/"
                           "MainPage/%1);")
                .arg(speaker)));
        QVERIFY(window->form->mikeBtn->styleSheet().contains(mike));
        // The slider's 0 to 100 maps to a deflection of 0 to 1, so 50 gives 0.5. The fader keeps
        // decibels and converts back, hence the tolerance instead of an exact comparison.
        const float expected = float(volume) * 0.01f;
        QVERIFY(qAbs(obs_fader_get_deflection(window->desktopFader) - expected) < 1e-4f);
        QVERIFY(qAbs(obs_fader_get_deflection(media) - expected) < 1e-4f);
        QVERIFY(qAbs(obs_fader_get_deflection(window->mikeFader) - expected) < 1e-4f);
    }

    // Both sliders start at full volume, with their buttons' pictures of that volume from the
    // first frame: on a machine without devices nothing sets them later.
    void slidersStartAtFullVolume()
    {
        QCOMPARE(window->audioVolumeSlider->value(), 100);
        QCOMPARE(window->mikeVolumeSlider->value(), 100);
        QVERIFY(window->form->audioBtn->styleSheet().contains(QStringLiteral("喇叭2-1.png")));
        QVERIFY(window->form->mikeBtn->styleSheet().contains(QStringLiteral("麦克风音量-1.png")));
    }

    // From 40, a delta of 12 moves the slider by one: 120 gives 50, -120 gives 30 and 60 gives 45.
    // A delta of 11 falls short of one step and is dropped.
    void wheelOverVolumeButtons_data()
    {
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("expected");
        QTest::newRow("notch up") << 120 << 50;
        QTest::newRow("notch down") << -120 << 30;
        QTest::newRow("half notch") << 60 << 45;
        QTest::newRow("too small") << 11 << 40;
    }

    void wheelOverVolumeButtons()
    {
        QFETCH(int, delta);
        QFETCH(int, expected);
        window->show();
        window->audioVolumeSlider->setValue(40);

        // No slider open: the wheel changes nothing.
        wheel(window->form->audioBtn, delta);
        QCOMPARE(window->audioVolumeSlider->value(), 40);

        // The same event is sent again, now with the slider open. It starts from the 40 just
        // confirmed, so the expected values hold.
        window->showAudioVolumeSlider();
        wheel(window->form->audioBtn, delta);
        QCOMPARE(window->audioVolumeSlider->value(), expected);
    }

    void wheelOverMikeMovesTheHiddenMikeSlider()
    {
        window->show();
        window->mikeVolumeSlider->setValue(100);
        // It is the speaker's slider that opens here. One open slider is enough for the wheel to
        // work over either button, and the button under the mouse decides which slider moves.
        window->showAudioVolumeSlider();
        // Ten notches down are 100 steps, exactly the way from 100 to 0. Picture and fader must
        // follow although the slider that moved is hidden.
        wheel(window->form->mikeBtn, -120 * 10);
        QCOMPARE(window->mikeVolumeSlider->value(), 0);
        QVERIFY(
            window->form->mikeBtn->styleSheet().contains(QStringLiteral("麦克风禁止-正常.png")));
        QVERIFY(qAbs(obs_fader_get_deflection(window->mikeFader)) < 1e-4f);
    }

    void slidersOpenAboveTheirButtons()
    {
        // A child counts as visible only while its window is shown, so the isVisible() checks
        // below depend on this.
        window->show();
        window->on_audioBtn_clicked();
        QVERIFY(window->audioVolumeSlider->isVisible());
        // The button lies inside nested widgets, so its corner is converted to window coordinates,
        // in which the slider is placed. The slider starts 84 above the button and is 80 high,
        // which leaves a gap of 4 pixels.
        const QPoint speaker = window->form->audioBtn->mapTo(window.get(), QPoint(0, 0));
        QCOMPARE(window->audioVolumeSlider->geometry(),
                 QRect(speaker.x() + 11, speaker.y() - 84, 6, 80));
        // Opening one slider closes the other, so at most one is open.
        window->on_mikeBtn_clicked();
        QVERIFY(!window->audioVolumeSlider->isVisible());
        const QPoint mike = window->form->mikeBtn->mapTo(window.get(), QPoint(0, 0));
        QCOMPARE(window->mikeVolumeSlider->geometry(), QRect(mike.x() + 11, mike.y() - 84, 6, 80));
        window->HideVolumeSliders();
        QVERIFY(!window->mikeVolumeSlider->isVisible());
    }

    // The host's avatar from the picture server; anything but a picture shows the placeholder,
    // and a failed download is not logged.
    void avatar_data()
    {
        QTest::addColumn<QString>("served"); // "picture", "huge", "long", "text" or "none"
        QTest::addColumn<bool>("serverUp");
        QTest::newRow("picture") << "picture" << true; // first: what a good download logs
        QTest::newRow("16000x16000 in a small file") << "huge" << true;
        // The bytes begin with a valid picture, and still the placeholder is expected: being
        // decodable is not enough.
        QTest::newRow("the picture and 3 MB more") << "long" << true;
        QTest::newRow("missing (404)") << "none" << true;
        QTest::newRow("not a picture") << "text" << true;
        QTest::newRow("no server") << "none" << false;
    }
    void avatar()
    {
        QFETCH(QString, served);
        QFETCH(bool, serverUp);
        NginxProcess nginx;
        QVERIFY(nginx.start());
        QImage picture(30, 30, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        QByteArray png;
        QBuffer buffer(&png);
        picture.save(&buffer, "PNG");
        // The path is the "pic" of the server setting, then fac/fac_ and the account's uuid.
        // "none" matches no branch, so no file is added and the server answers 404.
        if (served == QLatin1String("picture"))
            QVERIFY(nginx.addFile("pic/fac/fac_10001", png));
        else if (served == QLatin1String("long"))
            QVERIFY(nginx.addFile("pic/fac/fac_10001", png + QByteArray(3 * 1024 * 1024, '\0')));
        else if (served == QLatin1String("huge"))
            QVERIFY(nginx.addFile("pic/fac/fac_10001", HostileFiles::hugePng()));
        else if (served == QLatin1String("text"))
            QVERIFY(nginx.addFile("pic/fac/fac_10001", "<html>not here</html>"));
        // The address is taken while the server runs, also in the row that stops it next. That row
        // then tests a refused connection and not a malformed address.
        AppSettings::instance().setValue("Site/PictureServer", nginx.httpUrl("pic"));
        if (!serverUp)
            nginx.stop();
        loggedInAccount.uuid = "10001";

        // Red matches neither the blue picture nor the placeholder, so any change away from it
        // means that the download has ended, well or badly.
        QPixmap marker(30, 30);
        marker.fill(Qt::red);
        window->form->userhead->setPixmap(marker);
        const QImage expected = served == QLatin1String("picture")
                                    ? picture
                                    : QImage(":/CastrelForKuvo/Resources/images/MainPage/"
                                             "用户头像占位图.png");
        // A wrong resource path gives a null image and no error, so it is caught here and not as a
        // puzzling mismatch below.
        QVERIFY(!expected.isNull());
        LogCapture::lines.clear();
        {
            // The capture spans the show and the wait, in which the event loop runs for up to 15
            // seconds, and ends once the label has changed.
            LogCapture log;
            window->show();
            QTRY_VERIFY_WITH_TIMEOUT(
                window->form->userhead->pixmap(Qt::ReturnByValue).toImage() != marker.toImage(), 15000);
        }
        // The account is global and would otherwise reach the window of the next row or test.
        loggedInAccount.clear();
        // QImage equality also compares the pixel format, and a pixmap may return another one than
        // the file had, so both sides are converted first.
        const auto format = QImage::Format_ARGB32_Premultiplied;
        QCOMPARE(window->form->userhead->pixmap(Qt::ReturnByValue).toImage().convertToFormat(format),
                 expected.convertToFormat(format));
        // A failed download logs nothing more than a good one.
        static QStringList linesOfAGoodDownload;
        // The static list survives from row to row. The "picture" row has to run before the
        // others: a failure row run by itself would compare with an empty list.
        if (served == QLatin1String("picture"))
            linesOfAGoodDownload = LogCapture::lines;
        else
            QCOMPARE(LogCapture::lines, linesOfAGoodDownload);
    }

    // The nickname comes from the platform: markup in it is shown as it stands.
    void nicknameIsPlainText()
    {
        // The avatar does not matter here; a loopback address keeps its request on this machine.
        AppSettings::instance().setValue("Site/PictureServer", "http://127.0.0.1:1/pic");
        loggedInAccount.Nickname = "<h1>BIG";
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        loggedInAccount.clear();
        QCOMPARE(window->form->userNameLbl->text(), QStringLiteral("<h1>BIG"));
        // text() returns the string as it was set, even when the label renders it as HTML, so the
        // comparison above cannot tell the two apart.
        QVERIFY(showsPlainText(window->form->userNameLbl));
    }

    void versionFile_data()
    {
        // Line one is the version, line two forces the update if it reads exactly "true". Case
        // matters, a carriage return does not, and the last line may lack its end.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("forced");
        QTest::newRow("version only") << QByteArray("1.2.0\n") << "1.2.0" << false;
        QTest::newRow("forced, CRLF") << QByteArray("1.2.0\r\ntrue\r\n") << "1.2.0" << true;
        QTest::newRow("capital True") << QByteArray("1.2.0\nTrue\n") << "1.2.0" << false;
        QTest::newRow("no line end") << QByteArray("1.2.0\ntrue") << "1.2.0" << true;
    }

    void versionFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, forced);
        const VersionDocument document = parseVersionDocument(bytes);
        // QTEST compares with the "version" column of the current row, which is why that column is
        // not fetched above.
        QTEST(document.version, "version");
        QCOMPARE(document.force, forced);
    }

    void failedVersionCheckAlerts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not fetched") << 404 << QByteArray();
        // Status 200 is not enough: the first line has to be a version, and the "true" after it
        // does not rescue the answer.
        QTest::newRow("no version in it") << 200 << QByteArray("<html>\ntrue\n");
    }

    void failedVersionCheckAlerts()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, body);
        AlertResponder alerts(AlertResponder::Confirm);
        // The finished answer is handed in directly, so no request is made. Exactly one alert must
        // follow, without a cancel button, since there is nothing to choose.
        window->checkUpdateFinished(code, body, QStringLiteral("http://127.0.0.1/Version"));
        QCOMPARE(alerts.count(), 1);
        QCOMPARE(alerts.last().message, QStringLiteral("检测更新信息失败，请检查网络连接是否完好"));
        QVERIFY(!alerts.last().cancelShown);
    }

    void closeButtonAsksFirst()
    {
        QSignalSpy quitSpy(window.get(), &mainwindow::quit);
        window->show();
        // Cancel is the standing answer, so the first click must leave the window open and quit
        // unsent.
        AlertResponder alerts(AlertResponder::Cancel);
        window->on_closeBtn_clicked();
        QCOMPARE(alerts.last().message, QStringLiteral("确认退出？"));
        QCOMPARE(quitSpy.count(), 0);
        QVERIFY(window->isVisible());

        // Queued for the next alert: the second click is confirmed, which sends quit once and
        // hides the window.
        alerts.queue(AlertResponder::Confirm);
        window->on_closeBtn_clicked();
        QCOMPARE(quitSpy.count(), 1);
        QVERIFY(!window->isVisible());
        QCOMPARE(alerts.count(), 2); // its own close asks nothing more
    }

    // Without an engine set-up the window has no profile, service or output handler: everything
    // that would use them does nothing instead of handing null handles to the engine.
    void withoutEngineNothingTouchesNullHandles()
    {
        // Checks the precondition first: there is no profile. Most calls after it have no result
        // to compare and pass by returning.
        QVERIFY(!window->ProfileConfig());
        window->show();
        window->FollowPrimaryScreen();
        window->onPrimaryScreenChanged();
        window->onToggleSwitchToggled(true);
        QVERIFY(!window->IsStreamActive());
        window->close();
    }
};

// Supplies the executable's entry point. The moc include has to follow because the Q_OBJECT class
// is defined in a .cpp file, and its generated code needs the full class above it.
CASTREL_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
