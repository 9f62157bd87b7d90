/*
 * Builds the main window around its generated form and runs its chrome, volume controls, settings,
 * account menu and logout. The constructor makes the faders and connects the widgets, and
 * showEvent adds the overlay, the live panel and the status bar, which are created once. Volume
 * has one path: a button opens a slider, and the slider's valueChanged slot picks the button's
 * picture and sets the faders. An accepted close drops the engine signals, saves the collection
 * and then removes the sources, in that order, before the destructor shuts the engine down. A
 * logout only hides the window, so none of that teardown runs and a later show refreshes the name
 * and avatar.
 */
#include "studio/mainwindow.h"

#include "base/AppSettings.h"
#include "base/ConfigChecks.h"
#include "base/GlobalConfig.h"
#include "base/PlatformUtil.h"
#include "base/PostToGuiThread.h"
#include "session/PlatformRequests.h"
#include "session/SessionData.h"
#include "studio/mainwindow_p.h"
#include "studio/overlay/BulletScreen.h"
#include "studio/overlay/BulletSettings.h"
#include "studio/preview/PreviewDisplay.h"
#include "studio/settings/SettingDialog.h"
#include "studio/sourcelist/VisibilityItemDelegate.h"
#include "studio/statistics/LiveArgs.h"
#include "studio/statistics/OBSBasicStatusBar.h"
#include "ui_mainwindow.h"
#include "update/UpdateDialog.h"
#include "update/UpdateManifest.h"
#include "update/VersionCheck.h"
#include "widgets/alertdialog.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QImageReader>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QSlider>
#include <QThreadPool>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>

namespace {

// Joins up to three picture names under imagePath into one style sheet; an empty pressed name adds
// no pressed rule.
QString buttonStyle(const QString &normal, const QString &hover, const QString &pressed = {})
{
    QString style = QStringLiteral("QPushButton{border-image: url(%1%2);}\n"
                                   "QPushButton:hover{border-image: url(%1%3);}")
                        .arg(imagePath, normal, hover);
    // The pressed rule comes last on purpose: a button held under the pointer matches hover as
    // well, and between equally specific rules the later one wins.
    if (!pressed.isEmpty())
        style += QStringLiteral("\nQPushButton:pressed{border-image: url(%1%2);}")
                     .arg(imagePath, pressed);
    return style;
}

// The speaker pictures follow the slider's value in audioVolSliderChanged: this one for 51 to 100,
// the next for 1 to 50, the muted one for 0.
const QString speakerHighStyle =
    buttonStyle(QStringLiteral("喇叭2-1.png"), QStringLiteral("喇叭1.png"));
const QString speakerLowStyle =
    buttonStyle(QStringLiteral("喇叭2-2.png"), QStringLiteral("喇叭2.png"));
const QString speakerMutedStyle =
    buttonStyle(QStringLiteral("喇叭2-3.png"), QStringLiteral("喇叭3.png"),
                QStringLiteral("喇叭关闭-点击.png"));
const QString mikeOnStyle =
    buttonStyle(QStringLiteral("麦克风音量-1.png"), QStringLiteral("麦克风音量-2.png"));
const QString mikeMutedStyle =
    buttonStyle(QStringLiteral("麦克风禁止-正常.png"), QStringLiteral("麦克风音量禁止-悬停.png"),
                QStringLiteral("麦克风禁止-点击.png"));
const QString enterFullScreenStyle =
    buttonStyle(QStringLiteral("窗口放大缩小1-正常.png"), QStringLiteral("窗口放大缩小1-悬停.png"),
                QStringLiteral("窗口放大缩小1-点击.png"));
const QString leaveFullScreenStyle =
    buttonStyle(QStringLiteral("窗口放大缩小2-正常.png"), QStringLiteral("窗口放大缩小2-悬停.png"),
                QStringLiteral("窗口放大缩小2-点击.png"));

// One arg() call fills every %1 here. The sub-page uses the groove's own picture, so only the
// add-page side of the handle looks filled.
const QString sliderStyle =
    QStringLiteral("QSlider::groove:vertical{border-image: url(%1声音滑块底.png); width:6px; "
                   "height: 80px;}\n"
                   "QSlider::handle:vertical{border-radius: 3px; margin: 0 -4px; width:8px; "
                   "height: 8px; border-image: url(%1声音滚动条滑块.png);}\n"
                   "QSlider::add-page:vertical{border-image: url(%1声音滑块.png);}\n"
                   "QSlider::sub-page:vertical{border-image: url(%1声音滑块底.png);}")
        .arg(imagePath);

// Running remainder of wheel steps over the two volume buttons (GUI thread only).
float wheelRemainder = 0.0f;

// Mouse tracking delivers move events with no button held. findChildren searches all levels by
// default, so one loop reaches every descendant without this function calling itself. showEvent
// repeats it, which also covers widgets added since the last show.
void SetMouseTrackingRecursive(QWidget *widget)
{
    widget->setMouseTracking(true);
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->setMouseTracking(true);
}

} // namespace

// ================================================================================================
// Construction and destruction
// ================================================================================================

mainwindow::mainwindow(QWidget *parent)
    : QMainWindow(parent)
    , form(new Ui::mainwindow)
{
    // The faders must exist before the sliders get their first value further down: the slots skip
    // a null fader, and the starting volume would then never reach it.
    desktopFader = obs_fader_create(OBS_FADER_CUBIC);
    mikeFader = obs_fader_create(OBS_FADER_CUBIC);

    form->setupUi(this);
    form->preview->setMainWindow(this);
    // Without a system frame the form's own buttons have to close, minimize and enlarge the
    // window.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    resize(722, 526);

    config_t *global = GetGlobalConfig();
    // A saved width of 0, also used when there is no global config, means that no geometry was
    // stored; the window is then centred at its default size.
    const int cx = global ? int(config_get_int(global, "BasicWindow", "cx")) : 0;
    if (cx != 0) {
        const int cy = int(config_get_int(global, "BasicWindow", "cy"));
        const int x = int(config_get_int(global, "BasicWindow", "posx"));
        const int y = int(config_get_int(global, "BasicWindow", "posy"));
        // Stored values come from a config file, so they pass through the geometry check, with 722
        // x 526 as the default size, before they are applied.
        setGeometry(ConfigChecks::windowGeometry(QRect(x, y, cx, cy), QSize(722, 526)));
    } else {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // On a 1920 x 1080 screen this gives x = (1920 - 722) / 2 = 599 and y = (1080 - 526) / 2 =
        // 277. A corner that lies on no monitor falls back to 0, 0.
        int x = (screen.width() - 722) / 2;
        int y = (screen.height() - 526) / 2;
        if (!isPointOnAnyMonitor(x, y))
            x = y = 0;
        setGeometry(x, y, 722, 526);
    }

    form->sources->setAttribute(Qt::WA_MacShowFocusRect, false);
    auto *rowDelegate = new VisibilityItemDelegate(form->sources);
    form->sources->setItemDelegate(rowDelegate);
    // The closing of a row's inline editor is the moment a typed source name is taken over.
    connect(rowDelegate, &QAbstractItemDelegate::closeEditor, this, &mainwindow::SourceNameEdited);
    // Page 1 is shown when the list has sources, page 0 when it is empty.
    form->stackedWidget->setCurrentIndex(form->sources->count() > 0 ? 1 : 0);
    addSourcePanelOpen = false;
    form->popWidget->hide();

    registerEngineMetaTypes();

    // A direct connection runs the fit before the resize signal returns, so the preview is not
    // left for a turn of the event loop with the old fit.
    connect(form->preview, &LiveQTDisplay::DisplayResized, this, &mainwindow::fitPreviewToVideo,
            Qt::DirectConnection);

    // Column 1 of the preview page: the dark strip, the preview, the add-source row.
    form->gridLayout->removeWidget(form->label_3);
    form->gridLayout->removeWidget(form->popWidget);
    form->gridLayout->removeWidget(form->preview);
    form->gridLayout->addWidget(form->label_3, 1, 1, 1, 1);
    form->gridLayout->addWidget(form->preview, 2, 1, 1, 1);
    form->gridLayout->addWidget(form->popWidget, 3, 1, 1, 1);
    form->gridLayout->update();
    addSourcePanelOpen = false;
    form->popWidget->hide();

    // The filter lets the wheel change the volume while the pointer is over one of these buttons;
    // see eventFilter.
    form->audioBtn->installEventFilter(this);
    form->mikeBtn->installEventFilter(this);
    // Any press on the window's body closes its pop-ups.
    connect(form->centralWidget, &CentralWidget::leftPressed, this, [this] {
        HideVolumeSliders();
        if (IsAddSourcePanelOpen())
            SetAddSourcePanelOpen(false);
    });

    // The sliders are children of the window but belong to no layout; the show functions place
    // them by hand each time they open.
    audioVolumeSlider = new QSlider(Qt::Vertical, this);
    mikeVolumeSlider = new QSlider(Qt::Vertical, this);
    for (QSlider *slider : {audioVolumeSlider, mikeVolumeSlider}) {
        // The sliders open over the preview, a native window of its own that covers whatever
        // the main window paints: only a native window of the slider's own, raised above it
        // when shown, can lie on top.
        slider->setAttribute(Qt::WA_DontCreateNativeAncestors);
        // Set after the attribute above, so that the rule keeping the ancestors non-native is
        // already in place when the native window is made.
        slider->setAttribute(Qt::WA_NativeWindow);
        slider->setRange(0, 100);
        slider->setFixedHeight(80);
        slider->setFixedWidth(6);
        slider->hide();
        slider->setStyleSheet(sliderStyle);
    }
    // Connected before the values are set below: a new slider stands at 0, so the change to 100
    // runs both slots, which set the button pictures and a fader deflection of 1.0.
    connect(audioVolumeSlider, &QSlider::valueChanged, this, &mainwindow::audioVolSliderChanged);
    connect(mikeVolumeSlider, &QSlider::valueChanged, this, &mainwindow::mikeVolSliderChanged);
    // Both sliders start where a new engine source does, at full volume; only a device of their
    // kind sets them later. At 0 a machine without such a device (no sound server) would stream
    // every clip silent (media sources take the desktop slider's volume), and the microphone
    // slider would read 0 under the button's "on" picture.
    audioVolumeSlider->setValue(100);
    mikeVolumeSlider->setValue(100);

    connect(form->toggle, &QToggleSwitch::toggled, this, &mainwindow::onToggleSwitchToggled);
    // A screen added or removed, or the primary screen resized or replaced.
    auto *app = static_cast<QGuiApplication *>(QCoreApplication::instance());
    // Every screen is watched, not just the current primary, because another one can become
    // primary later. The slot reads the primary screen afresh, so a change to a secondary screen
    // finds the stored size unchanged and saves nothing.
    auto watchPrimary = [this](QScreen *screen) {
        connect(screen, &QScreen::geometryChanged, this, &mainwindow::onPrimaryScreenChanged);
    };
    for (QScreen *screen : QGuiApplication::screens())
        watchPrimary(screen);
    // watchPrimary is captured by copy because the local one is gone once the constructor returns,
    // while screens can be added at any later time.
    connect(app, &QGuiApplication::screenAdded, this, [this, watchPrimary](QScreen *screen) {
        watchPrimary(screen);
        onPrimaryScreenChanged();
    });
    connect(app, &QGuiApplication::screenRemoved, this, &mainwindow::onPrimaryScreenChanged);
    connect(app, &QGuiApplication::primaryScreenChanged, this, &mainwindow::onPrimaryScreenChanged);
}

mainwindow::~mainwindow()
{
    // The engine side is shut down first, while the scene references, signal connections and
    // profile released below still exist.
    ShutdownEngine();

    // An accepted close has already destroyed these faders and cleared the list, which keeps them
    // from being destroyed twice; the loop serves a window deleted without such a close.
    for (obs_fader_t *fader : qAsConst(mediaFaders))
        obs_fader_destroy(fader);
    mediaFaders.clear();
    delete sceneEntry;
    sceneEntry = nullptr;
    drawScene = nullptr;
    currentSceneRef = nullptr;
    programSceneRef = nullptr;
    engineSignals.clear();
    streamService = nullptr;
    config_close(profileConfig);
    profileConfig = nullptr;
}

// Window: show, close, chrome
// ================================================================================================

void mainwindow::GrowByOnePixel()
{
    // Moves each edge out by one pixel: 599, 277 at 722 x 526 becomes 598, 276 at 724 x 528.
    // showGrowth counts the calls, so the width and height added so far are twice its value.
    const QRect g = geometry();
    setGeometry(g.x() - 1, g.y() - 1, g.width() + 2, g.height() + 2);
    ++showGrowth;
}

// The part before the firstShowDone check repeats on each show, since after a logout the window
// can come back for a different account.
void mainwindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);

    GrowByOnePixel();
    form->myRoomLink->hide();

    QLabel *name = form->userNameLbl;
    const QString nickname = QString::fromStdString(currentUserSnapshot().Nickname);
    name->setText(nickname);
    // A nickname as wide as the label or wider is shortened with an ellipsis on the right.
    if (name->fontMetrics().horizontalAdvance(nickname) >= name->width())
        name->setText(name->fontMetrics().elidedText(nickname, Qt::ElideRight, name->width(),
                                                     Qt::TextShowMnemonic));

    SetMouseTrackingRecursive(form->centralWidget);
    UpdatePreviewDrawing();

    RequestAvatar();

    if (!firstShowDone) {
        firstShowDone = true;
        // The native window handle is there by the time of a show but may still be null in the
        // constructor, hence the connection here. The flag keeps a later show from connecting
        // twice.
        if (QWindow *window = windowHandle())
            connect(window, &QWindow::screenChanged, this, &mainwindow::fitPreviewToVideo);
        if (!bulletScreen)
            bulletScreen = new BulletScreen(nullptr);
        // Setting the switch always reports the state, so the overlay follows it at once.
        const bool on = profileConfig && config_get_bool(profileConfig, "Bullet", "FirstEnabled")
                            ? config_get_bool(profileConfig, "Bullet", "Enabled")
                            : true;
        // FirstEnabled marks that a choice was stored. Without it Enabled is ignored and the
        // overlay starts on, even if Enabled reads false. The overlay has to exist before this
        // call, because onToggleSwitchToggled returns early without it and would neither show the
        // overlay nor save the state.
        form->toggle->setChecked(on);
        FollowPrimaryScreen();
    }
    // Guarded by the pointer itself instead of firstShowDone, so the object is made again on a
    // show if the pointer has been reset.
    if (!liveArgs) {
        liveArgs = new LiveArgs(nullptr);
        liveArgs->hide();
    }
    if (!liveStatusBar) {
        liveStatusBar = new OBSBasicStatusBar(this);
        liveStatusBar->setGeometry(5, 45, 400, 18);
        liveStatusBar->setLayoutDirection(Qt::LeftToRight);
        liveStatusBar->setStyleSheet(
            QStringLiteral("QStatusBar {background: #4C4C4C;} QStatusBar::item{border: 0px} "
                           "QStatusBar QLabel {color: white;}"));
        liveStatusBar->setSizeGripEnabled(false);
        liveStatusBar->hide();
    }
}

void mainwindow::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    UpdatePreviewDrawing();
}

// Minimizing is a state change and need not hide the widget, so showEvent and hideEvent alone
// could miss it.
void mainwindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        UpdatePreviewDrawing();
}

void mainwindow::RequestAvatar()
{
    // The account is read here, on the GUI thread; the download runs on the pool.
    const QString uuid = QString::fromLocal8Bit(currentUserSnapshot().getUuid().c_str());
    const QString address =
        AppSettings::instance().value(QStringLiteral("Site/PictureServer")) +
        QStringLiteral("/fac/fac_%1?op=imageView2&mode=2&width=30&height=30&quality=100").arg(uuid);
    // The guarded pointer is only passed along on the pool thread and tested back on the GUI
    // thread, where the window is destroyed; a test on the pool could be outdated by the time the
    // call is made.
    QPointer<mainwindow> self(this);
    QThreadPool::globalInstance()->start([self, address] {
        requestAvatarData(address.toStdString(), [self](const QByteArray &bytes) {
            postToGuiThread([self, bytes] {
                if (self)
                    self->ShowAvatar(bytes);
            });
        });
    });
}

void mainwindow::ShowAvatar(const QByteArray &bytes)
{
    // The size is read from the header before anything is decoded: a small file can announce a
    // picture of gigabytes.
    constexpr int maxAvatarSide = 4096;
    QBuffer buffer;
    buffer.setData(bytes);
    // The reader opens the buffer itself and keeps a pointer to it, so the buffer must outlive the
    // reader.
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    QPixmap picture;
    // Bytes that are empty or not a picture give an invalid size and end at the placeholder. At
    // the limit, 4096 x 4096 pixels of 4 bytes take 64 MiB.
    if (size.isValid() && size.width() <= maxAvatarSide && size.height() <= maxAvatarSide)
        picture = QPixmap::fromImage(reader.read());
    if (picture.isNull())
        picture.load(imagePath + QStringLiteral("用户头像占位图.png"));
    form->userhead->setPixmap(picture);
}

void mainwindow::closeEvent(QCloseEvent *event)
{
    // The desktop's close (its title button, Alt+F4, a taskbar) comes from the window system and
    // asks like the window's own close button; the program's own closes come through close().
    if (event->spontaneous()) {
        // Refusing here leaves the window exactly as it was, since nothing has been torn down yet.
        if (!confirmQuit()) {
            event->ignore();
            return;
        }
        emit quit();
    }
    QMainWindow::closeEvent(event);
    if (!event->isAccepted())
        return;

    // The signals go first, so that the removal of the sources at the end does not call back into
    // a window that is closing.
    engineSignals.clear();
    for (obs_fader_t *fader : qAsConst(mediaFaders))
        obs_fader_destroy(fader);
    mediaFaders.clear();

    // The collection is marked changed so that it is written even with no edit outstanding, and
    // written now, while its sources still exist. The counter is raised afterwards, so a later
    // save that respects it cannot store the emptied scene.
    if (saveBlockCounter == 0) {
        collectionChanged = true;
        SaveProjectDeferred();
    }
    saveBlockCounter++;

    // Nothing the host asked for before may go live now.
    live.forgetGoLive();
    endChatSession();

    // The engine may already have been shut down by the time the window closes; its sources are
    // touched only while it runs.
    if (obs_initialized())
        RemoveAllSources();
}

// The alert runs modally, so the callback can write to a local variable. The answer stays false
// unless the host confirms, which also covers an alert that is dismissed or cannot run.
bool mainwindow::confirmQuit()
{
    bool confirmed = false;
    alertdialog alert(this);
    alert.showAlert(
        QStringLiteral("确认退出？"), [&confirmed] { confirmed = true; }, true);
    return confirmed;
}

// The question is asked here, and the event from close() is not spontaneous, so closeEvent neither
// asks again nor emits quit a second time.
void mainwindow::on_closeBtn_clicked()
{
    if (!confirmQuit())
        return;
    emit quit();
    close();
}

void mainwindow::on_maxBtn_clicked()
{
    // The branch follows fullScreenMode and not the window's own state, so flag, picture and
    // window state have to change together.
    if (fullScreenMode) {
        showNormal();
        form->maxBtn->setStyleSheet(enterFullScreenStyle);
        fullScreenMode = false;
    } else {
        showFullScreen();
        form->maxBtn->setStyleSheet(leaveFullScreenStyle);
        fullScreenMode = true;
    }
}

void mainwindow::on_miniBtn_clicked()
{
    showMinimized();
}

void mainwindow::receiveShow()
{
    show();
}

void mainwindow::SetAddSourcePanelOpen(bool open)
{
    // The flag keeps its value while the whole window is hidden, when the panel's isVisible()
    // would be false either way.
    addSourcePanelOpen = open;
    form->popWidget->setVisible(open);
}

void mainwindow::on_myRoomLink_clicked()
{
    const std::string roomId = liveRoomIdCopy();
    // Without a room there is no page to open; the id is appended to the site's address as its
    // path.
    if (roomId.empty())
        return;
    QDesktopServices::openUrl(
        QUrl(AppSettings::instance().value(QStringLiteral("WebLogin/PlatformSite")) +
                 QLatin1Char('/') + QString::fromLocal8Bit(roomId.c_str()),
             QUrl::TolerantMode));
}

// ---- Settings ----------------------------------------------------------------------------------

void mainwindow::on_settingBtn_clicked()
{
    SettingDialog dialog(this);
    dialog.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    dialog.setAttribute(Qt::WA_TranslucentBackground);
    dialog.setModal(true);
    dialog.exec();
    // The result of exec() is not looked at: the overlay is restyled however the dialog was
    // closed.
    if (bulletScreen)
        bulletScreen->restyle();
}

// ---- Output size follows the primary screen ----------------------------------------------------

void mainwindow::FollowPrimaryScreen()
{
    // Only type 0 makes the output size follow the primary screen; with any other value the stored
    // size is left alone.
    if (!profileConfig || config_get_uint(profileConfig, "Video", "OutputCType") != 0)
        return;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const uint64_t cx = uint64_t(screen.width());
    const uint64_t cy = uint64_t(screen.height());
    // An unchanged size ends here and saves nothing. With 1920 x 1080 stored and a primary screen
    // that is now 2560 x 1440, both values are replaced and the profile and the project are saved.
    if (config_get_uint(profileConfig, "Video", "OutputCX") == cx &&
        config_get_uint(profileConfig, "Video", "OutputCY") == cy)
        return;
    config_set_uint(profileConfig, "Video", "OutputCX", cx);
    config_set_uint(profileConfig, "Video", "OutputCY", cy);
    SaveProfile();
    SaveProject();
}

void mainwindow::onPrimaryScreenChanged()
{
    // The output size is not changed under a running stream. The change is skipped here, not
    // queued for later.
    if (IsStreamActive())
        return;
    FollowPrimaryScreen();
}

void mainwindow::onToggleSwitchToggled(bool checked)
{
    setBulletsEnabled(checked);
    if (!bulletScreen)
        return;
    if (checked)
        bulletScreen->showWelcome();
    else
        bulletScreen->hideScreen();
    // Without a profile the switch still works for this run; it is just not remembered.
    if (!profileConfig)
        return;
    // Written with every change, so that the next window's first show reads Enabled instead of
    // assuming on.
    config_set_bool(profileConfig, "Bullet", "FirstEnabled", true);
    config_set_bool(profileConfig, "Bullet", "Enabled", checked);
    SaveProfile();
}

// ---- Volume ------------------------------------------------------------------------------------

void mainwindow::audioVolSliderChanged(int vol)
{
    if (vol >= 51 && vol <= 100)
        form->audioBtn->setStyleSheet(speakerHighStyle);
    else if (vol >= 1 && vol <= 50)
        form->audioBtn->setStyleSheet(speakerLowStyle);
    else
        form->audioBtn->setStyleSheet(speakerMutedStyle);

    // The slider sets a deflection, not a gain: 50 gives 0.5, which a cubic fader turns into 0.5 x
    // 0.5 x 0.5 = 0.125, about -18 dB.
    const float deflection = float(vol) * 0.01f;
    if (desktopFader)
        obs_fader_set_deflection(desktopFader, deflection);
    // The media faders share the desktop slider, so they get the same deflection as the desktop
    // fader.
    for (obs_fader_t *fader : qAsConst(mediaFaders))
        obs_fader_set_deflection(fader, deflection);
}

void mainwindow::mikeVolSliderChanged(int vol)
{
    form->mikeBtn->setStyleSheet(vol != 0 ? mikeOnStyle : mikeMutedStyle);
    if (mikeFader)
        obs_fader_set_deflection(mikeFader, float(vol) * 0.01f);
}

void mainwindow::on_audioBtn_clicked()
{
    if (audioVolumeSlider->isVisible())
        audioVolumeSlider->hide();
    else
        showAudioVolumeSlider();
    // Opening one slider closes the other, so the buttons never leave both open.
    hideMikeVolumeSlider();
}

void mainwindow::on_mikeBtn_clicked()
{
    if (mikeVolumeSlider->isVisible())
        mikeVolumeSlider->hide();
    else
        showMikeVolumeSlider();
    hideAudioVolumeSlider();
}

void mainwindow::showAudioVolumeSlider()
{
    const QPoint p = form->audioBtn->mapTo(this, form->audioBtn->pos());
    // The offsets count from p: the top lies 95 pixels above it and the slider is 80 high, so the
    // lower edge ends 15 pixels above p. The place is worked out on every opening because the
    // button moves when the window is resized.
    audioVolumeSlider->setGeometry(p.x() + 11, p.y() - 95, 6, 80);
    audioVolumeSlider->show();
    audioVolumeSlider->raise();
}

void mainwindow::hideAudioVolumeSlider()
{
    if (audioVolumeSlider->isVisible())
        audioVolumeSlider->hide();
}

void mainwindow::showMikeVolumeSlider()
{
    const QPoint p = form->mikeBtn->mapTo(this, form->mikeBtn->pos());
    mikeVolumeSlider->setGeometry(p.x() - 39, p.y() - 95, 6, 80);
    mikeVolumeSlider->show();
    mikeVolumeSlider->raise();
}

void mainwindow::hideMikeVolumeSlider()
{
    if (mikeVolumeSlider->isVisible())
        mikeVolumeSlider->hide();
}

void mainwindow::HideVolumeSliders()
{
    hideAudioVolumeSlider();
    hideMikeVolumeSlider();
}

bool mainwindow::eventFilter(QObject *watched, QEvent *event)
{
    const bool volumeButton = watched == form->audioBtn || watched == form->mikeBtn;
    // It is enough that either slider is open; the one that moves belongs to the button under the
    // pointer.
    if (volumeButton && event->type() == QEvent::Wheel &&
        (audioVolumeSlider->isVisible() || mikeVolumeSlider->isVisible())) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        QSlider *slider = watched == form->audioBtn ? audioVolumeSlider : mikeVolumeSlider;
        // A wheel notch is 120 units. With the default page step of 10, one notch up gives 120 x
        // 10 / -120 = -10, and subtracting that below raises the slider by 10; setValue keeps the
        // result within 0 to 100.
        const int step = (wheel->angleDelta().y() * slider->pageStep()) / -120;
        wheelRemainder += float(step);
        if (std::fabs(wheelRemainder) >= 1.0f) {
            const float whole = std::trunc(wheelRemainder);
            slider->setValue(slider->value() - int(whole));
            wheelRemainder -= whole;
        }
        event->accept();
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- Account menu, version check, logout -------------------------------------------------------

void mainwindow::on_leftTopButton_clicked()
{
    // The menu can live on the stack because exec() returns only after it has closed, and the
    // chosen action's slot runs before that.
    QMenu menu(this);
    menu.setGeometry(0, 0, 330, 180);
    QAction *update = menu.addAction(QIcon(imagePath + QStringLiteral("在线更新-正常.png")),
                                     QStringLiteral("在线更新"));
    update->setIconVisibleInMenu(true);
    connect(update, &QAction::triggered, this, &mainwindow::updateActionTriggered);
    menu.addSeparator();
    QAction *logout =
        menu.addAction(QIcon(imagePath + QStringLiteral("注销-正常.png")), QStringLiteral("注销"));
    logout->setIconVisibleInMenu(true);
    connect(logout, &QAction::triggered, this, &mainwindow::logoutActionTriggered);

    const QPoint at = form->userhead->pos();
    menu.exec(form->userhead->mapToGlobal(QPoint(at.x(), at.y() + form->userhead->height())));
}

void mainwindow::updateActionTriggered()
{
    // The connection to this window ends with it, so a result that arrives after the window is
    // gone is dropped; the download thread deletes itself.
    ::updateActionTriggered(this);
}

void mainwindow::checkUpdateFinished(int code, QByteArray byteArray, QString)
{
    const VersionDocument newest = parseVersionDocument(byteArray);
    // A document that names no version (an error page, a hostile server) is no answer either.
    if (code == 200 && newest.valid) {
        UpdateDialog dialog(newest.version, newest.force, this);
        dialog.exec();
        return;
    }
    qDebug().noquote() << QStringLiteral("检查更新失败");
    alertdialog alert(this);
    alert.showAlert(QStringLiteral("检测更新信息失败，请检查网络连接是否完好"), nullptr, false);
}

void mainwindow::logoutActionTriggered()
{
    // This local hides the LiveState member of the same name. The callback gets the state as it
    // was when the question was put, so the logout matches the wording the host agreed to.
    const bool live = streamBusy();
    alertdialog alert(this);
    alert.showAlert(
        live ? QStringLiteral("您正在直播，确定要注销么？") : QStringLiteral("您确定要注销么？"),
        [this, live] { logoutConfirmed(live); }, true);
}

void mainwindow::logoutConfirmed(bool whileLive)
{
    // A go-live still in flight is forgotten: it must not go live behind the login window.
    if (live.forgetGoLive())
        setStartButton(form->startLiveBtn, QStringLiteral("开始直播"), true);
    // forgetGoLive has already cleared the host's intent, so a stop reported from here on counts
    // as a plain end: streamStopped returns neither Restart nor OfferReconnect. The room id is
    // emptied after the stop call.
    if (whileLive) {
        form->myRoomLink->hide();
        StopStreaming();
        setLiveRoomId(std::string());
    }
    loggedInAccount.clear();
    // Hidden, not closed: closeEvent does not run, so the sources and the engine stay for a later
    // sign-in.
    hide();
    emit showLoginWindow();
}
