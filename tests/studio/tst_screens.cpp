#include "app/ObsManager.h"
#include "app/Startup.h"
#include "base/AppSettings.h"
#include "session/RoomChannelsDialog.h"
#include "session/SessionData.h"
#include "session/loginwindow.h"
#include "studio/mainwindow.h"
#include "studio/overlay/BulletScreen.h"
#include "studio/settings/SettingDialog.h"
#include "studio/sourcelist/VisibilityCheckBox.h"
#include "studio/sourcelist/VisibilityItemWidget.h"
#include "studio/sources/MovieDialog.h"
#include "studio/sources/PictureDialog.h"
#include "studio/sources/PropertiesDialog.h"
#include "studio/sources/TextDialog.h"
#include "studio/statistics/LiveArgs.h"
#include "studio/statistics/OBSBasicStatusBar.h"
#include "support/AlertResponder.h"
#include "support/HostPointer.h"
#include "support/MainWindowFixture.h"
#include "support/NginxProcess.h"
#include "support/ObsManagerTestMain.h"
#include "support/PlatformServerProcess.h"
#include "support/ScreenGrab.h"
#include "support/TestConfigRoot.h"
#include "ui_TextDialog.h"
#include "ui_mainwindow.h"
#include "update/UpdateDialog.h"
#include "widgets/alertdialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHash>
#include <QJsonDocument>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSlider>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QX11Info>

#include <obs.hpp>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

// The test's scene: a vivid colour over the whole canvas, so the live preview is easy to tell
// from anything drawn above it.
const QColor previewColour(0, 200, 90);

// A source of the test's own kind and settings, added to the current scene.
void addSource(mainwindow *window, const char *id, const QString &name, obs_data_t *settings)
{
    OBSSourceAutoRelease source =
        obs_source_create(id, name.toUtf8().constData(), settings, nullptr);
    QVERIFY(source);
    obs_scene_add(window->CurrentScene(), source);
}

// The share of pixels of image whose colour lies within tolerance of colour.
double shareOf(const QImage &image, const QColor &colour, int tolerance = 30)
{
    int hits = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) <= tolerance &&
                qAbs(c.green() - colour.green()) <= tolerance &&
                qAbs(c.blue() - colour.blue()) <= tolerance)
                ++hits;
        }
    }
    return image.isNull() ? 0.0 : double(hits) / (image.width() * image.height());
}

// The share of pixels in which two images of one size agree within a small tolerance.
double sameShare(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 0.0;
    int same = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            if (qAbs(p.red() - q.red()) <= 8 && qAbs(p.green() - q.green()) <= 8 &&
                qAbs(p.blue() - q.blue()) <= 8)
                ++same;
        }
    }
    return double(same) / (a.width() * a.height());
}

// The share of the most common colour: near 1 for a window left blank, black or unpainted.
double largestColourShare(const QImage &image)
{
    QHash<QRgb, int> counts;
    int largest = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            largest = qMax(largest, ++counts[image.pixel(x, y)]);
    return image.isNull() ? 1.0 : double(largest) / (image.width() * image.height());
}

// A widget of a window and the colour that covers at least `share` of its area when drawn.
struct KnownColour
{
    QWidget *widget;
    QColor colour;
    double share;
};

// Why the window's screenshot does not show it drawn, empty when it does: no one colour covers
// it all, and each widget shows its known colour (its style sheet applied, not left black or
// see-through).
QString notDrawn(QWidget *window, const QImage &shot, const QVector<KnownColour> &known)
{
    if (largestColourShare(shot) >= 0.95)
        return QStringLiteral("one flat colour");
    for (const KnownColour &k : known) {
        const QRect area(k.widget->mapTo(window, QPoint()), k.widget->size());
        const double share = shareOf(shot.copy(area), k.colour, 40);
        if (share < k.share)
            return QStringLiteral("%1: %2 of %3")
                .arg(k.widget->objectName())
                .arg(share)
                .arg(k.colour.name());
    }
    return QString();
}

const QColor titleColour(0x41, 0x33, 0x45);
const QColor buttonPurple(120, 68, 208);

// Where a widget's point lies on the screen.
QPoint onScreen(QWidget *widget, const QPoint &point)
{
    return widget->mapToGlobal(point);
}

} // namespace

// One screenshot per window under Xvfb, kept in $CASTREL_SCREENS_DIR for people to look at, with
// pixel checks of what a host once saw go wrong. The engine starts once per process, so every
// window of the studio is taken here in one run: signed in, idle, with sources, live.
class TestScreens : public QObject
{
    Q_OBJECT

    TestConfigRoot root;
    NginxProcess nginx;
    PlatformServerProcess server;
    MainWindowFixture fixture;
    // A compositing manager, as on a host's desktop: translucent windows show what lies below.
    QProcess compositor;
    mainwindow *window = nullptr;

    QByteArray scenario() const
    {
        QJsonObject scenario =
            QJsonDocument::fromJson(PlatformServerProcess::sampleScenario()).object();
        scenario["rooms"] = QJsonArray{QJsonObject{
            {"roomid", "1002"}, {"pushUrl", nginx.rtmpUrl("1002")}, {"preferredPushUrl", ""}}};
        return QJsonDocument(scenario).toJson();
    }

    // A checked box shows a tick: white marks inside the purple box, which an unchecked box
    // (white inside a grey frame) and a plain purple square both lack.
    void checkedBoxShowsATick(QCheckBox *box)
    {
        QVERIFY(!box->isChecked());
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        QVERIFY(box->isChecked());
        const QRect indicator(box->mapToGlobal(QPoint(3, (box->height() - 16) / 2 + 3)),
                              QSize(10, 10));
        QImage inside;
        QTRY_VERIFY2(shareOf(inside = ScreenGrab::screen(indicator), QColor(120, 68, 208)) > 0.3,
                     qPrintable(box->text()));
        QVERIFY2(shareOf(inside, Qt::white, 60) > 0.1, qPrintable(box->text()));
    }

    // Keeps the window's screenshot once it shows the window drawn (painting lands a while after
    // the exposure on a loaded machine) and returns it; fails the test when it never does.
    QImage keepDrawn(const QString &name, QWidget *shown, const QVector<KnownColour> &known)
    {
        QImage shot;
        QString why;
        const bool drawn = QTest::qWaitFor(
            [&] {
                shot = ScreenGrab::window(shown);
                why = notDrawn(shown, shot, known);
                return why.isEmpty();
            },
            15000);
        ScreenGrab::keep(name, shot);
        if (!drawn)
            QTest::qFail(qPrintable(name + QStringLiteral(" is not drawn: ") + why), __FILE__,
                         __LINE__);
        return shot;
    }

    // Keeps the window's screenshot and returns it (null, with the test failed, when none).
    QImage keep(const QString &name, QWidget *shown)
    {
        const QImage image = ScreenGrab::window(shown);
        if (image.isNull() || !ScreenGrab::keep(name, image))
            QTest::qFail(qPrintable(QStringLiteral("no screenshot of ") + name), __FILE__,
                         __LINE__);
        return image;
    }

private slots:
    void initTestCase()
    {
        compositor.start(QStringLiteral("xcompmgr"), QStringList());
        QVERIFY2(compositor.waitForStarted(), "xcompmgr is not installed (scripts/setup does it)");
        QTRY_VERIFY(QX11Info::isCompositingManagerRunning());
        QVERIFY(nginx.start());
        QVERIFY(server.start(scenario()));
        server.serveTheProgram();
        window = fixture.open(MainWindowFixture::AfterSignIn,
                              [] { QCOMPARE(MainWindowFixture::signInSampleHost(), 0); });
        QVERIFY(window);
        QVERIFY(window->outputHandler);
        window->form->toggle->setChecked(false);
    }

    void cleanupTestCase()
    {
        fixture.close();
        compositor.terminate();
        compositor.waitForFinished();
    }

    void loginWindow()
    {
        QScopedPointer<loginwindow> login(new loginwindow(false));
        login->show();
        keepDrawn("login", login.data(),
                  {{login->findChild<QWidget *>("widget"), titleColour, 0.8},
                   {login->findChild<QWidget *>("widget_3"), Qt::white, 0.5},
                   {login->findChild<QWidget *>("loginBtn"), buttonPurple, 0.5}});
    }

    void mainWindowIdle()
    {
        keepDrawn("main-idle", window,
                  {{window->form->titleWidget, titleColour, 0.8},
                   {window->form->widget_2, QColor(211, 211, 211), 0.6},
                   {window->form->addSourcePage, QColor(225, 225, 225), 0.6},
                   {window->form->bottomWidget, Qt::white, 0.6},
                   {window->form->startLiveBtn, buttonPurple, 0.5}});
    }

    void mainWindowWithSources()
    {
        OBSDataAutoRelease colour = obs_data_create();
        obs_data_set_int(colour, "color",
                         0xff000000u | uint32_t(previewColour.blue()) << 16 |
                             uint32_t(previewColour.green()) << 8 | uint32_t(previewColour.red()));
        obs_data_set_int(colour, "width", 1920);
        obs_data_set_int(colour, "height", 1080);
        addSource(window, "color_source", QStringLiteral("背景色"), colour);
        addSource(window, "text_ft2_source",
                  QStringLiteral("一个名字很长很长很长的文字来源，列表里放不下"), nullptr);
        QTRY_COMPARE(window->form->sources->count(), 2);
        window->form->sources->clearSelection();
        keep("main-sources", window);

        // A hidden source's eye is a grey ring on the list's light grey, not a blank.
        auto *row = qobject_cast<VisibilityItemWidget *>(
            window->form->sources->itemWidget(window->form->sources->item(0)));
        QVERIFY(row);
        QTest::mouseClick(row->CheckBox(), Qt::LeftButton);
        QTRY_VERIFY(!obs_sceneitem_visible(row->SceneItem()));
        auto ringPixels = [row] {
            const QImage eye = ScreenGrab::widget(row->CheckBox());
            int ring = 0;
            for (int y = 0; y < eye.height(); ++y)
                for (int x = 0; x < eye.width(); ++x)
                    ring += qGray(eye.pixel(x, y)) < 180;
            return ring;
        };
        QTRY_VERIFY(ringPixels() > 10);
        keep("main-sources-hidden", window);
        QTest::mouseClick(row->CheckBox(), Qt::LeftButton);
        QTRY_VERIFY(obs_sceneitem_visible(row->SceneItem()));
    }

    // The add-source row's background is one seamless band: along its top and bottom margins and
    // down the gap between two buttons no frame edge repeats.
    void addSourceRow()
    {
        window->on_addSourceBtn_clicked();
        const auto closeRow = qScopeGuard([this] { window->SetAddSourcePanelOpen(false); });
        QWidget *row = window->form->popWidget;
        QVERIFY(row->isVisible());
        keep("main-add-source-row", window);
        const QImage shown = ScreenGrab::widget(row);
        const int gap = window->form->videoCaptureBtnPop->geometry().right() + 3;
        QVERIFY(gap < window->form->windowCaptureBtnPop->x());
        auto largestStep = [&](QPoint from, QPoint step, int count) {
            int largest = 0;
            for (int i = 1; i < count; ++i) {
                const QPoint a = from + step * (i - 1), b = from + step * i;
                largest = qMax(largest, qAbs(qGray(shown.pixel(a)) - qGray(shown.pixel(b))));
            }
            return largest;
        };
        QVERIFY(largestStep(QPoint(0, 5), QPoint(1, 0), shown.width()) <= 8);
        QVERIFY(largestStep(QPoint(0, shown.height() - 5), QPoint(1, 0), shown.width()) <= 8);
        QVERIFY(largestStep(QPoint(gap, 2), QPoint(0, 1), shown.height() - 2) <= 8);
    }

    void mainWindowLive()
    {
        AlertResponder alerts(AlertResponder::Confirm);
        // The host's road: the start button, the room chooser, room 1002.
        bool chosen = false;
        RoomChannelsDialog::setExecHook([&](RoomChannelsDialog *chooser) {
            chooser->show();
            keep("room-chooser", chooser);
            QComboBox *rooms = chooser->comboBox();
            for (int i = 0; i < rooms->count(); ++i) {
                if (rooms->itemData(i).value<RoomInfo>().roomid == "1002")
                    rooms->setCurrentIndex(i);
            }
            chosen = true;
            chooser->confirmButton()->click();
        });
        QTest::mouseClick(window->form->startLiveBtn, Qt::LeftButton);
        RoomChannelsDialog::setExecHook(nullptr);
        QVERIFY(chosen);
        QTRY_COMPARE_WITH_TIMEOUT(window->form->startLiveBtn->text(), QStringLiteral("停止直播"),
                                  30000);
        QTRY_VERIFY_WITH_TIMEOUT(window->liveStatusBar->Texts().at(1) != "码率：0kb/s", 30000);
        QCOMPARE(alerts.count(), 0);
        keep("main-live", window);
    }

    // Each pop-up slider lies whole above the live preview, 11 px right of its button's left
    // edge and 84 px above its top, and takes the host's drags and wheel notches.
    void volumeSlidersOverLivePreview_data()
    {
        QTest::addColumn<bool>("speaker");
        QTest::newRow("speaker") << true;
        QTest::newRow("microphone") << false;
    }

    void volumeSlidersOverLivePreview()
    {
        QFETCH(bool, speaker);
        QPushButton *button = speaker ? window->form->audioBtn : window->form->mikeBtn;
        QSlider *slider = speaker ? window->audioVolumeSlider : window->mikeVolumeSlider;
        QSlider *other = speaker ? window->mikeVolumeSlider : window->audioVolumeSlider;
        QVERIFY(window->IsStreamActive());
        const QRect preview(window->form->preview->mapToGlobal(QPoint()),
                            window->form->preview->size());
        QVERIFY(shareOf(ScreenGrab::widget(window->form->preview), previewColour) > 0.3);

        const QPoint clickAt = onScreen(button, button->rect().center());
        HostPointer::moveTo(clickAt);
        HostPointer::button(1, true);
        HostPointer::button(1, false);
        QTRY_VERIFY(slider->isVisible());
        QVERIFY(!other->isVisible());
        const QRect track(slider->mapToGlobal(QPoint()), slider->size());
        QCOMPARE(track.topLeft(), button->mapToGlobal(QPoint(11, -84)));
        QCOMPARE(track.size(), QSize(6, 80));
        QVERIFY(preview.intersected(track).height() > 60);
        keep(speaker ? "main-speaker-slider" : "main-microphone-slider", window);

        // What the screen shows there is the slider as it paints itself, not the preview.
        const QImage own = slider->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QImage shown;
        QTRY_VERIFY_WITH_TIMEOUT(sameShare(shown = ScreenGrab::screen(track), own) > 0.98, 5000);
        QCOMPARE(shareOf(shown, previewColour, 40), 0.0);

        // Dragged to the top: full volume; a wheel notch down over the button: a page step less;
        // one up over the slider itself: a little more.
        const int x = track.center().x();
        HostPointer::moveTo(QPoint(x, track.bottom() - slider->value() * 72 / 100 - 4));
        HostPointer::button(1, true);
        for (int y = track.bottom(); y >= track.top() - 20; y -= 10)
            HostPointer::moveTo(QPoint(x, y));
        HostPointer::button(1, false);
        QTRY_COMPARE(slider->value(), 100);
        HostPointer::wheelNotch(clickAt, false);
        QTRY_COMPARE(slider->value(), 90);
        HostPointer::wheelNotch(track.center(), true);
        QTRY_VERIFY(slider->value() > 90);

        // A second click on the button closes it.
        HostPointer::moveTo(clickAt);
        HostPointer::button(1, true);
        HostPointer::button(1, false);
        QTRY_VERIFY(!slider->isVisible());
    }

    void liveStrip()
    {
        window->liveArgs->setTexts("直播时长：100:00:00", "码率：12345kb/s", "FPS：60",
                                   "丢帧：12345 (100.0%)");
        window->liveArgs->show();
        // Light figures on the strip's dark band.
        keepDrawn("live-strip", window->liveArgs, {{window->liveArgs, Qt::white, 0.005}});
        window->liveArgs->hide();
    }

    void stopLive()
    {
        window->StopStreaming();
        // A graceful stop lets the encoders catch up first, which takes long on a loaded machine.
        QTRY_VERIFY_WITH_TIMEOUT(!window->IsStreamActive(), 60000);
    }

    void settingsPages()
    {
        SettingDialog dialog(window);
        dialog.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        dialog.setAttribute(Qt::WA_TranslucentBackground);
        dialog.show();
        auto *pages = dialog.findChild<QListWidget *>("sources");
        QVERIFY(pages);
        for (int row = 0; row < pages->count(); ++row) {
            pages->setCurrentRow(row);
            const QImage shot =
                keepDrawn(QStringLiteral("settings-%1").arg(row + 1), &dialog,
                          {{&dialog, Qt::white, 0.5},
                           {dialog.findChild<QWidget *>("confirmButton"), buttonPurple, 0.5}});
            // The page's name stands out in purple in the list.
            const QRect item = pages->visualItemRect(pages->item(row));
            const QRect chosen(pages->viewport()->mapTo(&dialog, item.topLeft()), item.size());
            QVERIFY2(shareOf(shot.copy(chosen), buttonPurple, 40) > 0.5,
                     qPrintable(pages->item(row)->text()));
        }
    }

    void sourceDialogs()
    {
        OBSSourceAutoRelease picture = obs_source_create("image_source", "图片", nullptr, nullptr);
        {
            PictureDialog dialog(window, picture, "image_source", obs_source_update, false);
            dialog.show();
            keep("dialog-picture", &dialog);
        }
        OBSSourceAutoRelease text = obs_source_create("text_ft2_source", "文字", nullptr, nullptr);
        {
            TextDialog dialog(window, text, obs_source_get_id(text), obs_source_update, false);
            dialog.show();
            keep("dialog-text", &dialog);
            checkedBoxShowsATick(dialog.Form()->outlineCheckBox);
            checkedBoxShowsATick(dialog.Form()->dropShadowCheckBox);
            keep("dialog-text-checked", &dialog);
        }
        OBSSourceAutoRelease movie = obs_source_create("ffmpeg_source", "媒体", nullptr, nullptr);
        {
            MovieDialog dialog(window, movie, "ffmpeg_source", obs_source_update, false);
            dialog.show();
            keep("dialog-media", &dialog);
        }
        OBSSourceAutoRelease screen = obs_source_create("xshm_input", "显示器", nullptr, nullptr);
        {
            PropertiesDialog dialog(window, screen, "xshm_input", obs_source_update, "显示器：",
                                    false);
            dialog.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
            dialog.setAttribute(Qt::WA_TranslucentBackground);
            dialog.show();
            keep("dialog-picker", &dialog);
        }
    }

    void updateDialog()
    {
        {
            UpdateDialog dialog(QString::fromLatin1(CASTREL_VERSION), false, window);
            dialog.show();
            keep("update-current", &dialog);
        }
        AppSettings::instance().setValue("Update/BaseUrl", nginx.httpUrl("update"));
        QVERIFY(
            nginx.addFile("update/VersionInfo_9.9.9.txt", "1. 新的弹幕助手\n2. 修正了若干问题\n"));
        UpdateDialog dialog("9.9.9", false, window);
        dialog.show();
        QTRY_VERIFY(dialog.findChild<QListView *>()->model());
        keep("update-new", &dialog);
    }

    void alert()
    {
        bool shown = false;
        alertdialog::setExecHook([&](alertdialog *dialog) {
            dialog->show();
            keepDrawn("alert", dialog,
                      {{dialog->findChild<QLabel *>(), Qt::white, 0.6},
                       {dialog->confirmButton(), buttonPurple, 0.5}});
            shown = true;
            dialog->reject();
        });
        alertdialog dialog(window);
        dialog.showAlert(QStringLiteral("确定要删除\"背景色\"吗？"), nullptr, true);
        alertdialog::setExecHook(nullptr);
        QVERIFY(shown);
    }

    void overlay()
    {
        BulletScreen *overlay = window->bulletScreen;
        QVERIFY(overlay);
        window->form->toggle->setChecked(true);
        overlay->addBullet(QStringLiteral("观众甲：主播好"));
        overlay->addBullet(QStringLiteral("观众乙 送出 玫瑰花 x2"));
        overlay->addBullet(QStringLiteral("观众丙：[鼓掌][鼓掌]今天唱什么歌？"));
        // The lines slide in and the overlay takes their height.
        QTest::qWait(1500);
        // The lines' yellow names and texts.
        keepDrawn("overlay", overlay, {{overlay, QColor(255, 255, 0), 0.02}});
        window->form->toggle->setChecked(false);
    }

    void qtDialogsSpeakChinese()
    {
        installQtTranslations();
        QColorDialog colours;
        colours.setOption(QColorDialog::DontUseNativeDialog);
        colours.show();
        keep("qt-colour-dialog", &colours);
        const auto *buttons = colours.findChild<QDialogButtonBox *>();
        QVERIFY(buttons);
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));

        QTemporaryDir folder;
        for (const QString &name : {QStringLiteral("背景.png"), QStringLiteral("片头.mp4")}) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QFileDialog files(nullptr, QString(), folder.path());
        files.setOption(QFileDialog::DontUseNativeDialog);
        files.show();
        keep("qt-file-dialog", &files);
    }
};

CASTREL_TEST_MAIN(TestScreens)

#include "tst_screens.moc"
