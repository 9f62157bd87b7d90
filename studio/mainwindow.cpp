#include "studio/mainwindow.h"

#include "base/AppPaths.h"
#include "base/AppSettings.h"
#include "base/ConfigChecks.h"
#include "base/EngineIds.h"
#include "base/GlobalConfig.h"
#include "base/LogThrottle.h"
#include "base/MessageHandler.h"
#include "base/PlatformUtil.h"
#include "base/PostToGuiThread.h"
#include "base/SafeSave.h"
#include "chat.pb.h"
#include "gift.pb.h"
#include "session/ChatSession.h"
#include "session/GiftNames.h"
#include "session/PlatformRequests.h"
#include "session/RoomChannelsDialog.h"
#include "session/SessionData.h"
#include "studio/output/BasicOutputHandler.h"
#include "studio/overlay/BulletScreen.h"
#include "studio/overlay/BulletSettings.h"
#include "studio/preview/PreviewDisplay.h"
#include "studio/preview/PreviewGeometry.h"
#include "studio/settings/SettingDialog.h"
#include "studio/sourcelist/VisibilityItemDelegate.h"
#include "studio/sourcelist/VisibilityItemWidget.h"
#include "studio/sources/MovieDialog.h"
#include "studio/sources/PictureDialog.h"
#include "studio/sources/PropertiesDialog.h"
#include "studio/sources/TextDialog.h"
#include "studio/statistics/LiveArgs.h"
#include "studio/statistics/OBSBasicStatusBar.h"
#include "ui_mainwindow.h"
#include "update/UpdateDialog.h"
#include "update/UpdateManifest.h"
#include "update/VersionCheck.h"
#include "widgets/alertdialog.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMutexLocker>
#include <QPixmap>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QThreadPool>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include <graphics/vec4.h>
#include <util/dstr.h>
#include <util/platform.h>
#include <util/util.hpp>

#include <cmath>
#include <cstdio>

namespace {

const QString imagePath = QStringLiteral(":/CastrelForKuvo/Resources/images/MainPage/");

QString buttonStyle(const QString &normal, const QString &hover, const QString &pressed = {})
{
    QString style = QStringLiteral("QPushButton{border-image: url(%1%2);}\n"
                                   "QPushButton:hover{border-image: url(%1%3);}")
                        .arg(imagePath, normal, hover);
    if (!pressed.isEmpty())
        style += QStringLiteral("\nQPushButton:pressed{border-image: url(%1%2);}")
                     .arg(imagePath, pressed);
    return style;
}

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

const QString sliderStyle =
    QStringLiteral("QSlider::groove:vertical{border-image: url(%1声音滑块底.png); width:6px; "
                   "height: 80px;}\n"
                   "QSlider::handle:vertical{border-radius: 3px; margin: 0 -4px; width:8px; "
                   "height: 8px; border-image: url(%1声音滚动条滑块.png);}\n"
                   "QSlider::add-page:vertical{border-image: url(%1声音滑块.png);}\n"
                   "QSlider::sub-page:vertical{border-image: url(%1声音滑块底.png);}")
        .arg(imagePath);

// The start button's look in one step.
void setStartButton(QPushButton *button, const QString &text, bool enabled)
{
    button->setText(text);
    button->setEnabled(enabled);
}

// Automatic chat reconnects allowed within the window before the host is asked
// (docs/going-live.md).
constexpr std::size_t maxChatReconnects = 10;
constexpr std::chrono::minutes chatReconnectWindow(10);

// Running remainder of wheel steps over the two volume buttons (GUI thread only).
float wheelRemainder = 0.0f;

// Modules that serve only the stand-alone studio's own front end; loading them aborts any other
// process.
const char *const frontEndOnlyModules[] = {"frontend-tools", "obs-websocket", "decklink-output-ui",
                                           "decklink-captions"};

void SetMouseTrackingRecursive(QWidget *widget)
{
    widget->setMouseTracking(true);
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->setMouseTracking(true);
}

// ---- Engine signal callbacks: they only read the call data and invoke a slot by name. ----------

void SourceActivated(void *data, calldata_t *params)
{
    obs_source_t *source = static_cast<obs_source_t *>(calldata_ptr(params, "source"));
    if (obs_source_get_output_flags(source) & OBS_SOURCE_AUDIO)
        QMetaObject::invokeMethod(static_cast<mainwindow *>(data), "ActivateAudioSource",
                                  Q_ARG(OBSSource, OBSSource(source)));
}

void SourceRenamed(void *data, calldata_t *params)
{
    const QString newName = QString::fromUtf8(calldata_string(params, "new_name"));
    const QString prevName = QString::fromUtf8(calldata_string(params, "prev_name"));
    QMetaObject::invokeMethod(static_cast<mainwindow *>(data), "RenameSources",
                              Q_ARG(QString, newName), Q_ARG(QString, prevName));
}

void SceneItemAdded(void *data, calldata_t *params)
{
    auto *item = static_cast<obs_sceneitem_t *>(calldata_ptr(params, "item"));
    QMetaObject::invokeMethod(static_cast<mainwindow *>(data), "AddSceneItem",
                              Q_ARG(OBSSceneItem, OBSSceneItem(item)));
}

void SceneItemRemoved(void *data, calldata_t *params)
{
    auto *item = static_cast<obs_sceneitem_t *>(calldata_ptr(params, "item"));
    QMetaObject::invokeMethod(static_cast<mainwindow *>(data), "RemoveSceneItem",
                              Q_ARG(OBSSceneItem, OBSSceneItem(item)));
}

void SceneReordered(void *data, calldata_t *params)
{
    auto *scene = static_cast<obs_scene_t *>(calldata_ptr(params, "scene"));
    QMetaObject::invokeMethod(static_cast<mainwindow *>(data), "ReorderSources",
                              Q_ARG(OBSScene, OBSScene(scene)));
}

void SceneItemSelectionChanged(void *data, calldata_t *params, bool select)
{
    auto *scene = static_cast<obs_scene_t *>(calldata_ptr(params, "scene"));
    auto *item = static_cast<obs_sceneitem_t *>(calldata_ptr(params, "item"));
    QMetaObject::invokeMethod(static_cast<mainwindow *>(data), "SelectSceneItem",
                              Q_ARG(OBSScene, OBSScene(scene)),
                              Q_ARG(OBSSceneItem, OBSSceneItem(item)), Q_ARG(bool, select));
}

void SceneItemSelected(void *data, calldata_t *params)
{
    SceneItemSelectionChanged(data, params, true);
}

void SceneItemDeselected(void *data, calldata_t *params)
{
    SceneItemSelectionChanged(data, params, false);
}

// ---- Source rows ---------------------------------------------------------------------------

void AttachRowWidget(QListWidget *list, QListWidgetItem *row, obs_sceneitem_t *item)
{
    row->setSizeHint(QSize(list->width(), 35));
    list->setItemWidget(row, new VisibilityItemWidget(item));
}

// Engine source ids of the capture buttons (their Linux modules).
const char monitorCaptureId[] = "xshm_input";
const char windowCaptureId[] = "xcomposite_input";
const char cameraCaptureId[] = "v4l2_input";
const char pictureSourceId[] = "image_source";
const char textSourceId[] = "text_ft2_source";
const char movieSourceId[] = "ffmpeg_source";

mainwindow::SourceDialogOpener sourceDialogOpener;

// Each broadcast item gets its debug line; items that do not decode (a server sending garbage)
// get one line per kind and interval, with how many were held back.
void logBroadcast(const QString &line, bool decoded)
{
    int heldBack = 0;
    if (decoded)
        qDebug().noquote() << line;
    else if (logThrottle().admit(QStringLiteral("undecodable ") + line, heldBack))
        qDebug().noquote()
            << QStringLiteral("%1，内容无法解析（另有 %2 条同类未记录）").arg(line).arg(heldBack);
}

} // namespace

// ================================================================================================
// Construction and destruction
// ================================================================================================

mainwindow::mainwindow(QWidget *parent)
    : QMainWindow(parent)
    , form(new Ui::mainwindow)
{
    desktopFader = obs_fader_create(OBS_FADER_CUBIC);
    mikeFader = obs_fader_create(OBS_FADER_CUBIC);

    form->setupUi(this);
    form->preview->setMainWindow(this);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    resize(722, 526);

    config_t *global = GetGlobalConfig();
    const int cx = global ? int(config_get_int(global, "BasicWindow", "cx")) : 0;
    if (cx != 0) {
        const int cy = int(config_get_int(global, "BasicWindow", "cy"));
        const int x = int(config_get_int(global, "BasicWindow", "posx"));
        const int y = int(config_get_int(global, "BasicWindow", "posy"));
        setGeometry(ConfigChecks::windowGeometry(QRect(x, y, cx, cy), QSize(722, 526)));
    } else {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        int x = (screen.width() - 722) / 2;
        int y = (screen.height() - 526) / 2;
        if (!isPointOnAnyMonitor(x, y))
            x = y = 0;
        setGeometry(x, y, 722, 526);
    }

    form->sources->setAttribute(Qt::WA_MacShowFocusRect, false);
    auto *rowDelegate = new VisibilityItemDelegate(form->sources);
    form->sources->setItemDelegate(rowDelegate);
    connect(rowDelegate, &QAbstractItemDelegate::closeEditor, this, &mainwindow::SourceNameEdited);
    form->stackedWidget->setCurrentIndex(form->sources->count() > 0 ? 1 : 0);
    addSourcePanelOpen = false;
    form->popWidget->hide();

    registerEngineMetaTypes();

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

    form->audioBtn->installEventFilter(this);
    form->mikeBtn->installEventFilter(this);
    // Any press on the window's body closes its pop-ups.
    connect(form->centralWidget, &CentralWidget::leftPressed, this, [this] {
        HideVolumeSliders();
        if (IsAddSourcePanelOpen())
            SetAddSourcePanelOpen(false);
    });

    audioVolumeSlider = new QSlider(Qt::Vertical, this);
    mikeVolumeSlider = new QSlider(Qt::Vertical, this);
    for (QSlider *slider : {audioVolumeSlider, mikeVolumeSlider}) {
        // The sliders open over the preview, a native window of its own that covers whatever
        // the main window paints: only a native window of the slider's own, raised above it
        // when shown, can lie on top.
        slider->setAttribute(Qt::WA_DontCreateNativeAncestors);
        slider->setAttribute(Qt::WA_NativeWindow);
        slider->setRange(0, 100);
        slider->setFixedHeight(80);
        slider->setFixedWidth(6);
        slider->hide();
        slider->setStyleSheet(sliderStyle);
    }
    connect(audioVolumeSlider, &QSlider::valueChanged, this, &mainwindow::audioVolSliderChanged);
    connect(mikeVolumeSlider, &QSlider::valueChanged, this, &mainwindow::mikeVolSliderChanged);
    // Media sources take this slider's volume. Only a desktop-audio device sets it later, so it
    // starts where a new engine source does, at full volume: at 0 a machine without such a device
    // (no sound server) would stream every clip silent.
    audioVolumeSlider->setValue(100);

    connect(form->toggle, &QToggleSwitch::toggled, this, &mainwindow::onToggleSwitchToggled);
    // A screen added or removed, or the primary screen resized or replaced.
    auto *app = static_cast<QGuiApplication *>(QCoreApplication::instance());
    auto watchPrimary = [this](QScreen *screen) {
        connect(screen, &QScreen::geometryChanged, this, &mainwindow::onPrimaryScreenChanged);
    };
    for (QScreen *screen : QGuiApplication::screens())
        watchPrimary(screen);
    connect(app, &QGuiApplication::screenAdded, this, [this, watchPrimary](QScreen *screen) {
        watchPrimary(screen);
        onPrimaryScreenChanged();
    });
    connect(app, &QGuiApplication::screenRemoved, this, &mainwindow::onPrimaryScreenChanged);
    connect(app, &QGuiApplication::primaryScreenChanged, this, &mainwindow::onPrimaryScreenChanged);
}

mainwindow::~mainwindow()
{
    ShutdownEngine();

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

// ================================================================================================
// Engine set-up
// ================================================================================================

void mainwindow::InitEngine()
{
    config_t *global = GetGlobalConfig();

    const char *collectionFile = config_get_string(global, "Basic", "SceneCollectionFile");
    if (!collectionFile)
        throw "Failed to get scene collection name";
    char relative[512];
    const int length =
        snprintf(relative, sizeof(relative), "MorvaneCastrel/basic/scenes/%s.json", collectionFile);
    if (length <= 0 || size_t(length) >= sizeof(relative))
        throw "Failed to create scene collection file name";
    char collectionPath[512];
    if (get_app_config_path(collectionPath, sizeof(collectionPath), relative) <= 0)
        throw "Failed to get scene collection json file path";

    if (!LoadProfileConfig())
        throw "Failed to load basic.ini";
    if (!ApplyAudioSettings())
        throw "Failed to initialize audio";

    switch (ApplyVideoSettings()) {
    case OBS_VIDEO_SUCCESS:
        break;
    case OBS_VIDEO_MODULE_NOT_FOUND:
        throw "Failed to initialize video:  Graphics module not found";
    case OBS_VIDEO_INVALID_PARAM:
        throw "Failed to initialize video:  Invalid parameters";
    case OBS_VIDEO_NOT_SUPPORTED:
        throw "Failed to initialize video:  Required graphics API functionality not found on "
              "these drivers or unavailable on this equipment";
    default:
        throw "Failed to initialize video:  Unspecified error";
    }

    loadBulletSettings(profileConfig);
    generateManifest(global);

    HookEngineSignals();

    AddModulePaths();
    LoadModules();

    // Stream outputs that cannot be built keep nobody out of the window: the log says why, and
    // going live reports the failure.
    try {
        RebuildOutputs();
    } catch (const char *text) {
        qWarning().noquote() << QString::fromUtf8(text);
    }

    if (!InitStreamService())
        throw "Failed to initialize service";

    CreateEditingShapes();

    sceneDuplicationOn = config_get_bool(global, "BasicWindow", "SceneDuplicationMode");
    swapScenesOn = config_get_bool(global, "BasicWindow", "SwapScenesMode");
    editPropertiesOn = config_get_bool(global, "BasicWindow", "EditPropertiesMode");

    saveBlockCounter--;
    LoadSceneCollection(collectionPath);
    saveBlockCounter++;

    previewOn = config_get_bool(global, "BasicWindow", "PreviewEnabled");
    const unsigned version = windowsVersion();
    if (version >= 1 && version <= 0x601)
        setDesktopComposition(!config_get_bool(profileConfig, "Video", "DisableAero"));

    saveBlockCounter--;

    connect(form->preview, &LiveQTDisplay::DisplayCreated, this, [this](LiveQTDisplay *display) {
        obs_display_add_draw_callback(display->GetDisplay(), &mainwindow::DrawPreview, this);
        UpdatePreviewDrawing();
        fitPreviewToVideo();
    });
}

int mainwindow::ProfileFilePath(char *path, size_t size, const char *file) const
{
    const char *profile = config_get_string(GetGlobalConfig(), "Basic", "ProfileDir");
    if (!profile || !path)
        return -1;
    char profiles[512];
    const int ret =
        get_app_config_path(profiles, sizeof(profiles), "MorvaneCastrel/basic/profiles");
    if (ret <= 0)
        return ret;
    const int length = (file && *file) ? snprintf(path, size, "%s/%s/%s", profiles, profile, file)
                                       : snprintf(path, size, "%s/%s", profiles, profile);
    // A cut-off path would name another file.
    return (length < 0 || size_t(length) >= size) ? -1 : length;
}

bool mainwindow::LoadProfileConfig()
{
    char path[512];
    if (ProfileFilePath(path, sizeof(path), "") <= 0 || os_mkdir(path) == MKDIR_ERROR)
        return false;
    if (ProfileFilePath(path, sizeof(path), "basic.ini") <= 0)
        return false;

    config_close(profileConfig);
    profileConfig = nullptr;
    if (config_open(&profileConfig, path, CONFIG_OPEN_ALWAYS) != CONFIG_SUCCESS) {
        config_close(profileConfig);
        profileConfig = nullptr;
        return false;
    }

    if (!config_has_user_value(profileConfig, "General", "Name")) {
        config_set_string(profileConfig, "General", "Name",
                          config_get_string(GetGlobalConfig(), "Basic", "Profile"));
        saveConfigSafely(profileConfig);
    }
    if (!SetProfileDefaults())
        return false;
    ConfigChecks::checkProfile(profileConfig);
    return true;
}

bool mainwindow::SetProfileDefaults()
{
    std::vector<MonitorRect> monitors;
    listMonitors(monitors);
    if (monitors.empty())
        return false;

    config_t *c = profileConfig;

    if (config_has_user_value(c, "AdvOut", "RecTrackIndex") &&
        !config_has_user_value(c, "AdvOut", "RecTracks")) {
        const int64_t index = config_get_int(c, "AdvOut", "RecTrackIndex");
        const int64_t shift = index - 1;
        const uint64_t tracks = (shift >= 0 && shift < 64) ? (1ull << shift) : 0;
        config_set_uint(c, "AdvOut", "RecTracks", tracks);
        config_remove_value(c, "AdvOut", "RecTrackIndex");
        saveConfigSafely(c);
    }

    config_set_default_string(c, "Output", "Mode", "Simple");

    config_set_default_uint(c, "SimpleOutput", "VBitrate", 2500);
    config_set_default_string(c, "SimpleOutput", "StreamEncoder", "x264");
    config_set_default_uint(c, "SimpleOutput", "ABitrate", 160);
    config_set_default_bool(c, "SimpleOutput", "UseAdvanced", false);
    config_set_default_bool(c, "SimpleOutput", "EnforceBitrate", true);
    config_set_default_string(c, "SimpleOutput", "Preset", "veryfast");
    config_set_default_string(c, "SimpleOutput", "RecQuality", "Stream");
    config_set_default_string(c, "SimpleOutput", "RecEncoder", "x264");

    config_set_default_bool(c, "AdvOut", "ApplyServiceSettings", true);
    config_set_default_uint(c, "AdvOut", "TrackIndex", 1);
    config_set_default_string(c, "AdvOut", "Encoder", "obs_x264");
    config_set_default_string(c, "AdvOut", "RecType", "Standard");
    config_set_default_string(c, "AdvOut", "RecFilePath", defaultVideoSavePath().c_str());
    config_set_default_uint(c, "AdvOut", "RecTracks", 1);
    config_set_default_string(c, "AdvOut", "RecEncoder", "none");
    config_set_default_bool(c, "AdvOut", "FFOutputToFile", true);
    config_set_default_uint(c, "AdvOut", "FFVBitrate", 2000);
    config_set_default_uint(c, "AdvOut", "FFABitrate", 160);
    config_set_default_uint(c, "AdvOut", "FFAudioTrack", 1);
    for (const char *key : {"Track1Bitrate", "Track2Bitrate", "Track3Bitrate", "Track4Bitrate"})
        config_set_default_uint(c, "AdvOut", key, 160);

    config_set_default_uint(c, "Video", "BaseCX", uint64_t(monitors.front().cx));
    config_set_default_uint(c, "Video", "BaseCY", uint64_t(monitors.front().cy));

    config_set_default_bool(c, "Output", "DelayEnable", false);
    config_set_default_uint(c, "Output", "DelaySec", 20);
    config_set_default_bool(c, "Output", "DelayPreserve", true);
    config_set_default_bool(c, "Output", "Reconnect", true);
    config_set_default_uint(c, "Output", "RetryDelay", 10);
    config_set_default_uint(c, "Output", "MaxRetries", 0);

    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    config_set_default_uint(c, "Video", "OutputCX", uint64_t(primary.width()));
    config_set_default_uint(c, "Video", "OutputCY", uint64_t(primary.height()));
    config_set_default_uint(c, "Video", "OutputCType", 0);
    config_set_default_uint(c, "Video", "FPSType", 2);
    config_set_default_string(c, "Video", "FPSCommon", "30");
    config_set_default_uint(c, "Video", "FPSInt", 30);
    config_set_default_uint(c, "Video", "FPSNum", 30);
    config_set_default_uint(c, "Video", "FPSDen", 1);
    config_set_default_string(c, "Video", "ScaleType", "bicubic");
    config_set_default_string(c, "Video", "ColorFormat", "NV12");
    config_set_default_string(c, "Video", "ColorSpace", "601");
    config_set_default_string(c, "Video", "ColorRange", "Partial");

    config_set_default_uint(c, "Audio", "SampleRate", 44100);
    config_set_default_string(c, "Audio", "ChannelSetup", "Stereo");

    config_set_default_bool(c, "Live", "ShowArgsOnTool", true);
    config_set_default_bool(c, "Live", "ShowArgsOnDesktop", false);
    return true;
}

bool mainwindow::ApplyAudioSettings()
{
    obs_audio_info audio = {};
    audio.samples_per_sec = uint32_t(config_get_uint(profileConfig, "Audio", "SampleRate"));
    const char *channels = config_get_string(profileConfig, "Audio", "ChannelSetup");
    audio.speakers = (channels && strcmp(channels, "Mono") == 0) ? SPEAKERS_MONO : SPEAKERS_STEREO;
    return obs_reset_audio(&audio);
}

void mainwindow::ApplyAudioDevice(const char *sourceId, const char *deviceId, const char *name,
                                  int channel)
{
    OBSSourceAutoRelease current = obs_get_output_source(uint32_t(channel));
    if (current) {
        OBSDataAutoRelease settings = obs_source_get_settings(current);
        if (strcmp(obs_data_get_string(settings, "device_id"), deviceId) == 0)
            return;
    }
    obs_set_output_source(uint32_t(channel), nullptr);
    if (strcmp(deviceId, "disabled") == 0)
        return;

    OBSDataAutoRelease settings = obs_data_create();
    obs_data_set_string(settings, "device_id", deviceId);
    OBSSourceAutoRelease source = obs_source_create(sourceId, name, settings, nullptr);
    obs_set_output_source(uint32_t(channel), source);
}

void mainwindow::AddDefaultAudioDevices()
{
    auto hasDevices = [](const char *sourceId) {
        obs_properties_t *props = obs_get_source_properties(sourceId);
        obs_property_t *devices = obs_properties_get(props, "device_id");
        const bool any = devices && obs_property_list_item_count(devices) > 0;
        obs_properties_destroy(props);
        return any;
    };
    if (hasDevices(EngineIds::OutputAudioSourceId()))
        ApplyAudioDevice(EngineIds::OutputAudioSourceId(), "default", "DesktopDevice1", 1);
    if (hasDevices(EngineIds::InputAudioSourceId()))
        ApplyAudioDevice(EngineIds::InputAudioSourceId(), "default", "AuxDevice1", 3);
}

void mainwindow::ReadFrameRate(uint32_t &num, uint32_t &den) const
{
    switch (config_get_uint(profileConfig, "Video", "FPSType")) {
    case 1:
        num = uint32_t(config_get_uint(profileConfig, "Video", "FPSInt"));
        den = 1;
        break;
    case 2:
        num = uint32_t(config_get_uint(profileConfig, "Video", "FPSNum"));
        den = uint32_t(config_get_uint(profileConfig, "Video", "FPSDen"));
        break;
    default:
        CommonFrameRate(num, den);
        break;
    }
}

void mainwindow::CommonFrameRate(uint32_t &num, uint32_t &den) const
{
    const char *value = config_get_string(profileConfig, "Video", "FPSCommon");
    const QString fps = QString::fromUtf8(value ? value : "");
    den = 1;
    if (fps == QLatin1String("10"))
        num = 10;
    else if (fps == QLatin1String("20"))
        num = 20;
    else if (fps == QLatin1String("25"))
        num = 25;
    else if (fps == QLatin1String("29.97"))
        num = 30000, den = 1001;
    else if (fps == QLatin1String("48"))
        num = 48;
    else if (fps == QLatin1String("59.94"))
        num = 60000, den = 1001;
    else if (fps == QLatin1String("60"))
        num = 60;
    else
        num = 30;
}

int mainwindow::ApplyVideoSettings()
{
    config_t *c = profileConfig;
    auto is = [c](const char *key, const char *value) {
        const char *setting = config_get_string(c, "Video", key);
        return setting && astrcmpi(setting, value) == 0;
    };

    obs_video_info video = {};
    ReadFrameRate(video.fps_num, video.fps_den);
    video.graphics_module = EngineIds::RenderModuleName();
    video.base_width = uint32_t(config_get_uint(c, "Video", "BaseCX"));
    video.base_height = uint32_t(config_get_uint(c, "Video", "BaseCY"));
    video.output_width = uint32_t(config_get_uint(c, "Video", "OutputCX"));
    video.output_height = uint32_t(config_get_uint(c, "Video", "OutputCY"));

    if (is("ColorFormat", "I420"))
        video.output_format = VIDEO_FORMAT_I420;
    else if (is("ColorFormat", "NV12"))
        video.output_format = VIDEO_FORMAT_NV12;
    else if (is("ColorFormat", "I444"))
        video.output_format = VIDEO_FORMAT_I444;
    else
        video.output_format = VIDEO_FORMAT_RGBA;
    video.colorspace = is("ColorSpace", "601") ? VIDEO_CS_601 : VIDEO_CS_709;
    video.range = is("ColorRange", "Full") ? VIDEO_RANGE_FULL : VIDEO_RANGE_PARTIAL;
    if (is("ScaleType", "bilinear"))
        video.scale_type = OBS_SCALE_BILINEAR;
    else if (is("ScaleType", "lanczos"))
        video.scale_type = OBS_SCALE_LANCZOS;
    else
        video.scale_type = OBS_SCALE_BICUBIC;
    video.adapter = 0;
    // Off, libobs 29 on EGL/Mesa streams an all-zero picture while the preview looks right.
    video.gpu_conversion = true;

    if (video.base_width == 0 || video.base_height == 0) {
        video.base_width = 1920;
        video.base_height = 1080;
        config_set_uint(c, "Video", "BaseCX", 1920);
        config_set_uint(c, "Video", "BaseCY", 1080);
    }
    if (video.output_width == 0 || video.output_height == 0) {
        video.output_width = video.base_width;
        video.output_height = video.base_height;
        config_set_uint(c, "Video", "OutputCX", video.base_width);
        config_set_uint(c, "Video", "OutputCY", video.base_height);
    }

    const int ret = obs_reset_video(&video);
    if (ret == OBS_VIDEO_SUCCESS) {
        FitPreview(int(video.base_width), int(video.base_height));
        return ret;
    }
    // The OpenGL module is the only one here, so there is nothing to retry with.
    return ret;
}

void mainwindow::RebuildOutputs()
{
    // A handler in use (also while its output connects or closes) keeps its outputs; only its
    // encoders take the new settings.
    if (outputHandler && (outputHandler->anyActive() || streamBusy())) {
        outputHandler->refreshEncoderSettings();
        return;
    }
    delete outputHandler;
    outputHandler = nullptr;

    const char *mode = config_get_string(profileConfig, "Output", "Mode");
    const bool advanced = mode && astrcmpi(mode, "Advanced") == 0;
    outputHandler = advanced ? makeAdvancedOutput(this) : makeSimpleOutput(this);
}

bool mainwindow::IsStreamActive() const
{
    return outputHandler && outputHandler->isStreamActive();
}

void mainwindow::AddModulePaths()
{
    char path[512];
    if (get_app_config_path(path, sizeof(path), "MorvaneCastrel/plugins/%module%") <= 0)
        return;
    const std::string base(path);
    obs_add_module_path((base + "/bin/32bit").c_str(), (base + "/data").c_str());
}

void mainwindow::LoadModules()
{
    obs_find_modules2(
        [](void *, const obs_module_info2 *info) {
            for (const char *skipped : frontEndOnlyModules) {
                if (strcmp(info->name, skipped) == 0)
                    return;
            }
            obs_module_t *module = nullptr;
            if (obs_open_module(&module, info->bin_path, info->data_path) == MODULE_SUCCESS)
                obs_init_module(module);
        },
        nullptr);
    obs_post_load_modules();
}

// ---- Stream service ----------------------------------------------------------------------------

obs_service_t *mainwindow::StreamService()
{
    if (!streamService) {
        OBSServiceAutoRelease service =
            obs_service_create("rtmp_common", nullptr, nullptr, nullptr);
        streamService = service.Get();
    }
    return streamService;
}

bool mainwindow::LoadStreamService()
{
    char path[512];
    if (ProfileFilePath(path, sizeof(path), "service.json") <= 0)
        return false;

    OBSDataAutoRelease data = obs_data_create_from_json_file_safe(path, "bak");
    if (!data)
        data = obs_data_create();
    obs_data_set_default_string(data, "type", "rtmp_common");
    const char *type = obs_data_get_string(data, "type");
    OBSDataAutoRelease settings = obs_data_get_obj(data, "settings");
    OBSDataAutoRelease hotkeys = obs_data_get_obj(data, "hotkeys");

    OBSServiceAutoRelease service = obs_service_create(type, "default_service", settings, hotkeys);
    streamService = service.Get();
    return streamService != nullptr;
}

bool mainwindow::InitStreamService()
{
    if (LoadStreamService())
        return true;
    OBSServiceAutoRelease service =
        obs_service_create("rtmp_common", "default_service", nullptr, nullptr);
    streamService = service.Get();
    return streamService != nullptr;
}

void mainwindow::SetPushUrl(const std::string &url)
{
    if (url.empty())
        return;
    // The platform hands out whole addresses; the engine's RTMP output wants the stream name
    // apart as the key, or the ingest refuses the publish. The address itself is kept unchanged:
    // server + "/" + key. The cut is the path's last "/": a query (signatures, tokens) may hold
    // "/" too, and belongs to the key.
    const std::size_t hostStart = url.find("://");
    const std::size_t cut = url.rfind('/', url.find('?'));
    const bool hasPath = hostStart != std::string::npos && cut != std::string::npos &&
                         url.find('/', hostStart + 3) < cut;
    OBSDataAutoRelease settings = obs_data_create();
    obs_data_set_string(settings, "server", (hasPath ? url.substr(0, cut) : url).c_str());
    if (hasPath)
        obs_data_set_string(settings, "key", url.substr(cut + 1).c_str());
    OBSServiceAutoRelease service =
        obs_service_create("rtmp_custom", "default_service", settings, nullptr);
    if (service)
        streamService = service.Get();
}

// ---- Scene collection --------------------------------------------------------------------------

namespace {

// An unreadable (or unusable) collection and its backup are moved aside before the default scene
// is saved in their place, so that neither is lost to the backup rotation of later saves.
void keepUnreadableCollection(const char *path)
{
    const QString suffix = QStringLiteral(".unreadable-") +
                           QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    const QString file = QString::fromUtf8(path);
    for (const QString &name : {file, file + QStringLiteral(".bak")}) {
        if (QFile::exists(name))
            QFile::rename(name, name + suffix);
    }
}

void loadAudioDevice(obs_data_t *data, const char *key, int channel)
{
    OBSDataAutoRelease saved = obs_data_get_obj(data, key);
    if (!saved)
        return;
    OBSSourceAutoRelease source = obs_load_source(saved);
    if (source)
        obs_set_output_source(uint32_t(channel), source);
}

const char *const audioChannelKeys[] = {"DesktopAudioDevice1", "DesktopAudioDevice2",
                                        "AuxAudioDevice1", "AuxAudioDevice2", "AuxAudioDevice3"};

} // namespace

std::string mainwindow::SceneCollectionPath() const
{
    const char *file = config_get_string(GetGlobalConfig(), "Basic", "SceneCollectionFile");
    if (!file)
        return {};
    char relative[512];
    const int length =
        snprintf(relative, sizeof(relative), "MorvaneCastrel/basic/scenes/%s.json", file);
    if (length <= 0 || size_t(length) >= sizeof(relative))
        return {};
    char path[512];
    if (get_app_config_path(path, sizeof(path), relative) <= 0)
        return {};
    return path;
}

void mainwindow::LoadSceneCollection(const char *path)
{
    // A collection whose file was lost but whose backup is there is read from the backup.
    const bool exists =
        path && (os_file_exists(path) || os_file_exists((std::string(path) + ".bak").c_str()));
    if (!exists) {
        blog(LOG_INFO, "No scene file found, creating default scene");
        saveBlockCounter++;
        MakeDefaultScene(true);
        if (--saveBlockCounter == 0) {
            collectionChanged = true;
            QMetaObject::invokeMethod(this, "SaveProjectDeferred", Qt::QueuedConnection);
        }
        return;
    }

    // An unreadable or unusable collection is kept aside and the default scene saved in its place.
    auto replaceByDefault = [this, path](int level, const char *why) {
        saveBlockCounter--;
        blog(level, "%s '%s', creating default scene", why, path);
        keepUnreadableCollection(path);
        MakeDefaultScene(true);
        SaveProject();
    };

    saveBlockCounter++;
    // The engine's safe read replaces an unreadable file by its backup; when the backup is
    // unreadable too, both are kept aside instead (below).
    const std::string backup = std::string(path) + ".bak";
    OBSDataAutoRelease data = obs_data_create_from_json_file(path);
    if (!data && OBSDataAutoRelease(obs_data_create_from_json_file(backup.c_str())))
        data = obs_data_create_from_json_file_safe(path, "bak");
    if (!data) {
        replaceByDefault(LOG_ERROR, "Failed to load");
        return;
    }

    RemoveAllSources();

    OBSDataArrayAutoRelease sources = obs_data_get_array(data, "sources");
    const std::string sceneName = obs_data_get_string(data, "current_scene");
    std::string name = obs_data_get_string(data, "name");
    config_t *global = GetGlobalConfig();
    if (name.empty())
        name = config_get_string(global, "Basic", "SceneCollection");

    for (int channel = 0; channel < 5; ++channel)
        loadAudioDevice(data, audioChannelKeys[channel], channel + 1);

    ConfigChecks::boundSceneTransforms(sources);
    obs_load_sources(
        sources,
        [](void *window, obs_source_t *source) {
            if (obs_source_is_scene(source))
                static_cast<mainwindow *>(window)->AddScene(OBSSource(source));
        },
        this);

    if (!CurrentScene()) {
        // Nothing the host could add sources to: the default scene, as for a missing collection.
        replaceByDefault(LOG_WARNING, "No scene in");
        return;
    }

    OBSSourceAutoRelease current = obs_get_source_by_name(sceneName.c_str());
    if (current && obs_source_is_scene(current))
        MakeSceneCurrent(current);
    else // a name that names no scene: the last one loaded, which the window edits
        MakeSceneCurrent(obs_scene_get_source(CurrentScene()));

    const std::string file(path);
    std::string fileName = file.substr(file.rfind('/') + 1);
    fileName = fileName.size() > 5 ? fileName.substr(0, fileName.size() - 5) : std::string();
    config_set_string(global, "Basic", "SceneCollection", name.c_str());
    config_set_string(global, "Basic", "SceneCollectionFile", fileName.c_str());

    saveBlockCounter--;
}

void mainwindow::MakeDefaultScene(bool firstRun)
{
    saveBlockCounter++;
    RemoveAllSources();
    OBSSceneAutoRelease scene = obs_scene_create("DefaultScene");
    if (firstRun)
        AddDefaultAudioDevices();
    obs_source_t *source = obs_scene_get_source(scene);
    AddScene(OBSSource(source));
    MakeSceneCurrent(source);
    saveBlockCounter--;
}

obs_data_t *mainwindow::BuildSceneCollectionData(obs_data_array_t *sceneOrder,
                                                 obs_source_t *currentScene,
                                                 obs_source_t *programScene)
{
    obs_data_t *data = obs_data_create();

    std::vector<OBSSource> audioSources;
    for (int channel = 0; channel < 5; ++channel) {
        OBSSourceAutoRelease source = obs_get_output_source(uint32_t(channel + 1));
        if (!source)
            continue;
        audioSources.emplace_back(source.Get());
        OBSDataAutoRelease saved = obs_save_source(source);
        obs_data_set_obj(data, audioChannelKeys[channel], saved);
    }

    OBSDataArrayAutoRelease sources = obs_save_sources_filtered(
        [](void *list, obs_source_t *source) {
            for (const OBSSource &audio : *static_cast<std::vector<OBSSource> *>(list)) {
                if (audio == source)
                    return false;
            }
            return true;
        },
        &audioSources);

    obs_data_set_string(data, "current_scene", obs_source_get_name(currentScene));
    obs_data_set_string(data, "current_program_scene", obs_source_get_name(programScene));
    obs_data_set_array(data, "scene_order", sceneOrder);
    obs_data_set_string(data, "name",
                        config_get_string(GetGlobalConfig(), "Basic", "SceneCollection"));
    obs_data_set_array(data, "sources", sources);
    return data;
}

void mainwindow::SaveSceneCollection(const char *path)
{
    OBSScene scene = CurrentScene();
    obs_source_t *current = obs_scene_get_source(scene);
    OBSSourceAutoRelease program = obs_weak_source_get_source(programSceneRef);

    OBSDataArrayAutoRelease order = obs_data_array_create();
    OBSDataAutoRelease entry = obs_data_create();
    obs_data_set_string(entry, "name", "DefaultScene");
    obs_data_array_push_back(order, entry);

    OBSDataAutoRelease data =
        BuildSceneCollectionData(order, current, program ? program.Get() : current);
    if (!saveJsonSafely(data, path))
        blog(LOG_ERROR, "Could not save scene data to %s", path);
}

void mainwindow::SaveProject()
{
    if (saveBlockCounter != 0)
        return;
    collectionChanged = true;
    QMetaObject::invokeMethod(this, "SaveProjectDeferred", Qt::QueuedConnection);
}

void mainwindow::SaveProjectDeferred()
{
    if (saveBlockCounter != 0 || !collectionChanged)
        return;
    collectionChanged = false;
    const std::string path = SceneCollectionPath();
    if (!path.empty())
        SaveSceneCollection(path.c_str());
}

void mainwindow::SaveProjectNow()
{
    if (saveBlockCounter != 0)
        return;
    collectionChanged = true;
    SaveProjectDeferred();
}

// ---- Engine shutdown ---------------------------------------------------------------------------

void mainwindow::ShutdownEngine()
{
    if (engineShutDown)
        return;
    engineShutDown = true;

    streamService = nullptr;
    if (liveStatusBar)
        liveStatusBar->DetachStreamOutput();
    delete outputHandler;
    outputHandler = nullptr;

    if (obs_initialized()) {
        if (obs_display_t *display = form->preview->GetDisplay())
            obs_display_remove_draw_callback(display, &mainwindow::DrawPreview, this);
        obs_enter_graphics();
        for (gs_vertbuffer_t **shape : {&boxShape, &leftEdgeShape, &topEdgeShape, &rightEdgeShape,
                                        &bottomEdgeShape, &handleShape}) {
            gs_vertexbuffer_destroy(*shape);
            *shape = nullptr;
        }
        obs_leave_graphics();
    }

    QCoreApplication::sendPostedEvents(this);

    if (config_t *global = GetGlobalConfig()) {
        // The pixels each show added are not the host's: save the geometry without them.
        const QRect g = normalGeometry().adjusted(showGrowth, showGrowth, -showGrowth, -showGrowth);
        config_set_int(global, "General", "LastVersion", 917506);
        config_set_int(global, "BasicWindow", "cx", g.width());
        config_set_int(global, "BasicWindow", "cy", g.height());
        config_set_int(global, "BasicWindow", "posx", g.x());
        config_set_int(global, "BasicWindow", "posy", g.y());
        config_set_bool(global, "BasicWindow", "SceneDuplicationMode", sceneDuplicationOn);
        config_set_bool(global, "BasicWindow", "SwapScenesMode", swapScenesOn);
        config_set_bool(global, "BasicWindow", "EditPropertiesMode", editPropertiesOn);
        saveConfigSafely(global);
    }

    obs_fader_destroy(desktopFader);
    obs_fader_destroy(mikeFader);
    desktopFader = nullptr;
    mikeFader = nullptr;

    const unsigned version = windowsVersion();
    if (version >= 1 && version <= 0x601 && profileConfig &&
        config_get_bool(profileConfig, "Video", "DisableAero"))
        setDesktopComposition(true);
}

// ================================================================================================
// Scenes: the parts of the scene handling the engine set-up relies on
// ================================================================================================

OBSScene mainwindow::CurrentScene() const
{
    return sceneEntry ? sceneEntry->data(Qt::UserRole).value<OBSScene>() : OBSScene();
}

void mainwindow::HookEngineSignals()
{
    signal_handler_t *handler = obs_get_signal_handler();
    // "source_remove" and "source_deactivate" are left unconnected: the window gives them no
    // behaviour (media faders go with RemoveSceneItem and detach themselves from a destroyed
    // source).
    engineSignals.reserve(engineSignals.size() + 6);
    engineSignals.push_back(
        std::make_shared<OBSSignal>(handler, "source_activate", SourceActivated, this));
    engineSignals.push_back(
        std::make_shared<OBSSignal>(handler, "source_rename", SourceRenamed, this));
}

void mainwindow::AddScene(OBSSource source)
{
    obs_scene_t *scene = obs_scene_from_source(source);
    if (!scene)
        return;

    auto *entry = new QListWidgetItem(QString::fromUtf8(obs_source_get_name(source)));
    entry->setData(Qt::UserRole, QVariant::fromValue(OBSScene(scene)));

    obs_set_output_source(0, source);

    signal_handler_t *handler = obs_source_get_signal_handler(source);
    SignalContainer<OBSScene> container;
    container.ref = scene;
    container.handlers.push_back(
        std::make_shared<OBSSignal>(handler, "item_add", SceneItemAdded, this));
    container.handlers.push_back(
        std::make_shared<OBSSignal>(handler, "item_remove", SceneItemRemoved, this));
    container.handlers.push_back(
        std::make_shared<OBSSignal>(handler, "reorder", SceneReordered, this));
    container.handlers.push_back(
        std::make_shared<OBSSignal>(handler, "item_select", SceneItemSelected, this));
    container.handlers.push_back(
        std::make_shared<OBSSignal>(handler, "item_deselect", SceneItemDeselected, this));
    entry->setData(Qt::UserRole + 1, QVariant::fromValue(container));

    delete sceneEntry;
    sceneEntry = entry;
    {
        QMutexLocker lock(&previewStateLock);
        drawScene = scene;
    }

    obs_scene_enum_items(
        scene,
        [](obs_scene_t *, obs_sceneitem_t *item, void *window) {
            static_cast<mainwindow *>(window)->AddSceneItem(OBSSceneItem(item));
            return true;
        },
        this);

    SaveProject();
}

void mainwindow::AddSceneItem(OBSSceneItem item)
{
    if (obs_sceneitem_get_scene(item) == CurrentScene())
        AddSourceRow(item);
    SaveProject();
}

void mainwindow::RenameSources(QString, QString)
{
    SaveProject();
}

void mainwindow::MakeSceneCurrent(obs_source_t *source)
{
    OBSSourceAutoRelease current = obs_weak_source_get_source(currentSceneRef);
    if (source != current.Get()) {
        obs_source_inc_showing(source);
        if (current)
            obs_source_dec_showing(current);
        currentSceneRef = OBSGetWeakRef(source);
    }
    if (obs_scene_t *scene = obs_scene_from_source(source))
        ShowSceneSources(scene);
}

void mainwindow::ShowSceneSources(obs_scene_t *scene)
{
    ClearSourceList();
    form->stackedWidget->setCurrentIndex(0);
    obs_scene_enum_items(
        scene,
        [](obs_scene_t *, obs_sceneitem_t *item, void *window) {
            static_cast<mainwindow *>(window)->AddSourceRow(item);
            return true;
        },
        this);
}

void mainwindow::ClearSourceList()
{
    QListWidget *list = form->sources;
    list->setCurrentRow(-1);
    for (int row = 0; row < list->count(); ++row)
        list->removeItemWidget(list->item(row));
    list->clear();
}

void mainwindow::AddSourceRow(obs_sceneitem_t *item)
{
    QListWidget *list = form->sources;
    auto *row = new QListWidgetItem();
    row->setData(Qt::UserRole, QVariant::fromValue(OBSSceneItem(item)));
    list->insertItem(0, row);
    list->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    AttachRowWidget(list, row, item);
    UpdateSourcePage();
}

void mainwindow::RemoveAllSources()
{
    saveBlockCounter++;
    for (uint32_t channel = 0; channel <= 5; ++channel)
        obs_set_output_source(channel, nullptr);
    currentSceneRef = nullptr;
    programSceneRef = nullptr;

    // Collected first: removing while the engine enumerates would change the list under it.
    std::vector<OBSSource> all;
    auto collect = [](void *list, obs_source_t *source) {
        static_cast<std::vector<OBSSource> *>(list)->emplace_back(source);
        return true;
    };
    obs_enum_scenes(collect, &all);
    obs_enum_sources(collect, &all);
    for (const OBSSource &source : all)
        obs_source_remove(source);
    saveBlockCounter--;
}

void mainwindow::ActivateAudioSource(OBSSource source)
{
    const char *id = obs_source_get_id(source);
    if (!id)
        return;
    // The slider round trip goes through the cubic fader: round, or 30 would come back as 29.
    if (strcmp(id, EngineIds::OutputAudioSourceId()) == 0) {
        obs_fader_attach_source(desktopFader, source);
        const int value = qRound(obs_fader_get_deflection(desktopFader) * 100.0f);
        {
            const QSignalBlocker blocker(audioVolumeSlider);
            audioVolumeSlider->setValue(value);
        }
        audioVolSliderChanged(value);
    } else if (strcmp(id, EngineIds::InputAudioSourceId()) == 0) {
        obs_fader_attach_source(mikeFader, source);
        const int value = qRound(obs_fader_get_deflection(mikeFader) * 100.0f);
        {
            const QSignalBlocker blocker(mikeVolumeSlider);
            mikeVolumeSlider->setValue(value);
        }
        mikeVolSliderChanged(value);
    } else if (strcmp(id, "ffmpeg_source") == 0) {
        const QString name = QString::fromUtf8(obs_source_get_name(source));
        obs_fader_t *fader = obs_fader_create(OBS_FADER_CUBIC);
        obs_fader_attach_source(fader, source);
        obs_fader_set_deflection(fader, float(audioVolumeSlider->value()) * 0.01f);
        if (obs_fader_t *old = mediaFaders.value(name))
            obs_fader_destroy(old);
        mediaFaders.insert(name, fader);
    }
}

void mainwindow::UpdateSourcePage()
{
    const bool hasRows = form->sources->count() > 0;
    form->stackedWidget->setCurrentIndex(hasRows ? 1 : 0);
    UpdatePreviewDrawing();
    form->preview->setVisible(hasRows);
}

int mainwindow::SourceRowOf(obs_sceneitem_t *item) const
{
    for (int row = 0; row < form->sources->count(); ++row) {
        if (RowSceneItem(form->sources->item(row)) == item)
            return row;
    }
    return -1;
}

OBSSceneItem mainwindow::RowSceneItem(const QListWidgetItem *row)
{
    return row ? row->data(Qt::UserRole).value<OBSSceneItem>() : OBSSceneItem();
}

QListWidgetItem *mainwindow::SelectedSourceRow() const
{
    const QList<QListWidgetItem *> selected = form->sources->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

OBSSceneItem mainwindow::SelectedSceneItem() const
{
    return RowSceneItem(SelectedSourceRow());
}

void mainwindow::RemoveSceneItem(OBSSceneItem item)
{
    obs_source_t *source = obs_sceneitem_get_source(item);
    // Rows only hold items of the current scene. The item's scene is not asked: an item the
    // engine removed on its own thread is already detached from it when this runs.
    const int row = SourceRowOf(item);
    if (row >= 0) {
        form->sources->removeItemWidget(form->sources->item(row));
        delete form->sources->takeItem(row);
    }
    UpdateSourcePage();
    SaveProject();

    const QString name = QString::fromUtf8(obs_source_get_name(source));
    if (obs_fader_t *fader = mediaFaders.take(name))
        obs_fader_destroy(fader);

    // Also takes the item out of every scene; the engine's item_remove brings us back here once
    // more, which then finds nothing left to do.
    obs_source_remove(source);
}

std::vector<OBSSceneItem> mainwindow::SceneItemsOf(obs_scene_t *scene)
{
    std::vector<OBSSceneItem> items;
    obs_scene_enum_items(
        scene,
        [](obs_scene_t *, obs_sceneitem_t *item, void *list) {
            static_cast<std::vector<OBSSceneItem> *>(list)->emplace_back(item);
            return true;
        },
        &items);
    return items;
}

void mainwindow::ReorderSources(OBSScene scene)
{
    if (scene != CurrentScene())
        return;
    const std::vector<OBSSceneItem> items = SceneItemsOf(scene);
    for (size_t i = 0; i < items.size(); ++i)
        MoveSourceRow(items[i], int(i));
    SaveProject();
}

void mainwindow::MoveSourceRow(obs_sceneitem_t *item, int sceneIndex)
{
    QListWidget *list = form->sources;
    const int from = SourceRowOf(item);
    if (from < 0)
        return;
    const int to = list->count() - sceneIndex - 1;
    if (from == to)
        return;
    // Taking a row out loses the list's current row whichever row it was.
    QListWidgetItem *current = list->currentItem();
    list->removeItemWidget(list->item(from));
    QListWidgetItem *row = list->takeItem(from);
    list->insertItem(to, row);
    AttachRowWidget(list, row, item);
    if (current && list->currentItem() != current)
        list->setCurrentItem(current);
}

void mainwindow::on_sources_itemSelectionChanged()
{
    OBSScene scene = CurrentScene();
    if (!scene)
        return;
    const QSignalBlocker blocker(form->sources);
    obs_scene_atomic_update(
        scene,
        [](void *data, obs_scene_t *) {
            auto *window = static_cast<mainwindow *>(data);
            window->selectionSyncActive = true;
            QListWidget *list = window->form->sources;
            for (int row = 0; row < list->count(); ++row) {
                QListWidgetItem *entry = list->item(row);
                obs_sceneitem_select(RowSceneItem(entry), entry->isSelected());
            }
            window->selectionSyncActive = false;
        },
        this);
}

void mainwindow::SelectSceneItem(OBSScene scene, OBSSceneItem item, bool select)
{
    const QSignalBlocker blocker(form->sources);
    if (scene != CurrentScene() || selectionSyncActive)
        return;
    const int row = SourceRowOf(item);
    if (row >= 0)
        form->sources->item(row)->setSelected(select);
}

void mainwindow::editSouceListItem()
{
    QListWidget *list = form->sources;
    QListWidgetItem *row = SelectedSourceRow();
    if (!row)
        return;
    obs_source_t *source = obs_sceneitem_get_source(RowSceneItem(row));
    row->setText(QString::fromUtf8(obs_source_get_name(source)));
    const Qt::ItemFlags flags = row->flags();
    row->setFlags(flags | Qt::ItemIsEditable);
    list->removeItemWidget(row);
    list->editItem(row);
    row->setFlags(flags);
}

void mainwindow::SourceNameEdited(QWidget *editor, QAbstractItemDelegate::EndEditHint)
{
    QListWidget *list = form->sources;
    const OBSSceneItem item = SelectedSceneItem();
    if (!item)
        return;
    if (auto *edit = qobject_cast<QLineEdit *>(editor))
        ApplySourceName(list, obs_sceneitem_get_source(item),
                        edit->text().trimmed().toUtf8().toStdString());
    if (QListWidgetItem *row = list->currentItem()) {
        row->setText(QString());
        AttachRowWidget(list, row, RowSceneItem(row));
    }
}

void mainwindow::ApplySourceName(QListWidget *list, obs_source_t *source, const std::string &name)
{
    const char *previous = obs_source_get_name(source);
    if (previous && name == previous)
        return;
    QListWidgetItem *row = list->currentItem();
    OBSSourceAutoRelease taken = obs_get_source_by_name(name.c_str());
    if (taken || name.empty()) {
        if (row)
            row->setText(QString::fromUtf8(previous));
        return;
    }
    if (row)
        row->setText(QString::fromStdString(name));
    obs_source_set_name(source, name.c_str());
}

QMenu *mainwindow::BuildSourceMenu(const QPoint &point)
{
    if (!form->sources->itemAt(point))
        return nullptr;
    auto *menu = new QMenu(this);
    menu->setGeometry(0, 0, 120, 120);
    menu->addAction(QIcon(imagePath + QStringLiteral("上移1.png")), QStringLiteral("上移"), this,
                    &mainwindow::on_upSourceBtn_clicked);
    menu->addSeparator();
    menu->addAction(QIcon(imagePath + QStringLiteral("下移1.png")), QStringLiteral("下移"), this,
                    &mainwindow::on_downSourceBtn_clicked);
    menu->addSeparator();
    menu->addAction(QIcon(imagePath + QStringLiteral("编辑1.png")), QStringLiteral("编辑"), this,
                    &mainwindow::editSouceListItem);
    menu->addSeparator();
    menu->addAction(QIcon(imagePath + QStringLiteral("删除1.png")), QStringLiteral("删除"), this,
                    &mainwindow::on_reduceSourceBtn_clicked);
    return menu;
}

void mainwindow::on_sources_customContextMenuRequested(const QPoint &point)
{
    std::unique_ptr<QMenu> menu(BuildSourceMenu(point));
    if (menu)
        menu->exec(QCursor::pos());
}

void mainwindow::on_addSourceBtn_clicked()
{
    if (form->stackedWidget->currentIndex() == 1 && !addSourcePanelOpen)
        SetAddSourcePanelOpen(true);
}

void mainwindow::on_reduceSourceBtn_clicked()
{
    if (addSourcePanelOpen)
        SetAddSourcePanelOpen(false);
    QListWidget *list = form->sources;
    QListWidgetItem *row = list->currentItem();
    if (list->count() == 0 || !row || !row->isSelected())
        return;
    const OBSSceneItem item = RowSceneItem(row);
    const QString name = QString::fromUtf8(obs_source_get_name(obs_sceneitem_get_source(item)));
    alertdialog alert(this);
    alert.showAlert(
        QStringLiteral("确定要删除\"%1\"吗？").arg(name), [this, item] { RemoveSceneItem(item); },
        true);
}

void mainwindow::on_upSourceBtn_clicked()
{
    if (addSourcePanelOpen)
        SetAddSourcePanelOpen(false);
    if (OBSSceneItem item = SelectedSceneItem())
        obs_sceneitem_set_order(item, OBS_ORDER_MOVE_UP);
}

void mainwindow::on_downSourceBtn_clicked()
{
    if (addSourcePanelOpen)
        SetAddSourcePanelOpen(false);
    if (OBSSceneItem item = SelectedSceneItem())
        obs_sceneitem_set_order(item, OBS_ORDER_MOVE_DOWN);
}

void mainwindow::on_sources_itemDoubleClicked(QListWidgetItem *row)
{
    OBSSceneItem item = RowSceneItem(row);
    obs_source_t *source = obs_sceneitem_get_source(item);
    if (!source)
        return;
    const QString id = QString::fromUtf8(obs_source_get_unversioned_id(source));
    for (const char *known : {monitorCaptureId, windowCaptureId, cameraCaptureId, pictureSourceId,
                              textSourceId, movieSourceId}) {
        if (id == QLatin1String(known)) {
            OpenSourceDialog(OBSSource(source), id, true);
            return;
        }
    }
}

// ---- Capture buttons and source dialogs --------------------------------------------------------

void mainwindow::setSourceDialogOpener(SourceDialogOpener opener)
{
    sourceDialogOpener = std::move(opener);
}

QString mainwindow::PickerLabel(const QString &sourceId, bool editing)
{
    if (sourceId == QLatin1String(monitorCaptureId))
        return QStringLiteral("显示器：");
    if (sourceId == QLatin1String(windowCaptureId))
        return editing ? QStringLiteral("窗口捕获：") : QStringLiteral("窗口：");
    if (sourceId == QLatin1String(cameraCaptureId))
        return QStringLiteral("摄像头：");
    return {};
}

void mainwindow::OpenSourceDialog(OBSSource source, const QString &sourceId, bool editing)
{
    const QString label = PickerLabel(sourceId, editing);
    if (sourceDialogOpener) {
        sourceDialogOpener(this, source, sourceId, label, editing);
        return;
    }
    if (!label.isEmpty()) {
        OpenPickerDialog(source, sourceId, label, editing);
    } else if (sourceId == QLatin1String(pictureSourceId)) {
        PictureDialog dialog(this, source, pictureSourceId, obs_source_update, editing);
        dialog.exec();
    } else if (sourceId == QLatin1String(movieSourceId)) {
        MovieDialog dialog(this, source, movieSourceId, obs_source_update, editing);
        dialog.exec();
    } else if (sourceId == QLatin1String(textSourceId)) {
        // The source's own id: a newer text source reports a versioned one.
        TextDialog dialog(this, source, obs_source_get_id(source), obs_source_update, editing);
        dialog.exec();
    }
}

void mainwindow::OpenPickerDialog(OBSSource source, const QString &sourceId, const QString &label,
                                  bool editing)
{
    if (pickerDialog)
        pickerDialog->close();
    pickerDialog = new PropertiesDialog(this, source, sourceId.toUtf8().constData(),
                                        obs_source_update, label.toUtf8().constData(), editing);
    pickerDialog->setModal(true);
    pickerDialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    pickerDialog->setAttribute(Qt::WA_TranslucentBackground);
    pickerDialog->setAttribute(Qt::WA_DeleteOnClose);
    pickerDialog->exec();
}

void mainwindow::AddSourceOfKind(const char *sourceId)
{
    SetAddSourcePanelOpen(false);
    OBSScene scene = CurrentScene();
    // An unknown id would still give an engine object, one that shows and does nothing.
    if (!scene || !obs_get_latest_input_type_id(sourceId))
        return;

    // A left-over source of the kind that is not in the scene is taken again. A source that only
    // happens to carry the id as its name (another kind renamed so, or one already in the
    // scene) is left alone.
    OBSSourceAutoRelease existing = obs_get_source_by_name(sourceId);
    OBSSource source;
    if (existing && strcmp(obs_source_get_unversioned_id(existing), sourceId) == 0 &&
        !obs_scene_find_source(scene, sourceId))
        source = existing.Get();
    else
        source =
            OBSSourceAutoRelease(obs_source_create(sourceId, sourceId, nullptr, nullptr)).Get();
    if (source)
        OpenSourceDialog(source, QString::fromLatin1(sourceId), false);
}

void mainwindow::on_screenCaptureBtnPop_clicked()
{
    AddSourceOfKind(monitorCaptureId);
}

void mainwindow::on_windowCaptureBtnPop_clicked()
{
    AddSourceOfKind(windowCaptureId);
}

void mainwindow::on_videoCaptureBtnPop_clicked()
{
    AddSourceOfKind(cameraCaptureId);
}

void mainwindow::on_pictureCaptureBtnPop_clicked()
{
    AddSourceOfKind(pictureSourceId);
}

void mainwindow::on_textCaptureBtnPop_clicked()
{
    AddSourceOfKind(textSourceId);
}

void mainwindow::on_movieCaptureBtnPop_clicked()
{
    AddSourceOfKind(movieSourceId);
}

void mainwindow::on_screenCaptureBtn_clicked()
{
    on_screenCaptureBtnPop_clicked();
}

void mainwindow::on_windowCaptureBtn_clicked()
{
    on_windowCaptureBtnPop_clicked();
}

void mainwindow::on_videoCaptureBtn_clicked()
{
    on_videoCaptureBtnPop_clicked();
}

void mainwindow::on_pictureCaptureBtn_clicked()
{
    on_pictureCaptureBtnPop_clicked();
}

void mainwindow::on_textCaptureBtn_clicked()
{
    on_textCaptureBtnPop_clicked();
}

void mainwindow::on_movieCaptureBtn_clicked()
{
    on_movieCaptureBtnPop_clicked();
}

// ================================================================================================
// Preview
// ================================================================================================

void mainwindow::CreateEditingShapes()
{
    obs_enter_graphics();

    auto strip = [](std::initializer_list<std::pair<float, float>> points) {
        gs_render_start(true);
        for (const auto &point : points)
            gs_vertex2f(point.first, point.second);
        return gs_render_save();
    };
    boxShape = strip({{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}});
    leftEdgeShape = strip({{0, 0}, {0, 1}});
    topEdgeShape = strip({{0, 0}, {1, 0}});
    rightEdgeShape = strip({{1, 0}, {1, 1}});
    bottomEdgeShape = strip({{0, 1}, {1, 1}});

    gs_render_start(true);
    for (int i = 0; i <= 360; i += 18) {
        const float angle = float(i) * 0.017453292f;
        gs_vertex2f(std::cos(angle), std::sin(angle));
    }
    handleShape = gs_render_save();

    obs_leave_graphics();
}

void mainwindow::FitPreview(int baseWidth, int baseHeight)
{
    // A preview too small to hold the canvas keeps its last geometry; before the first fit the
    // zoom is 0, which the editing and the drawing treat as "nothing to show".
    const qreal ratio = form->preview->devicePixelRatioF();
    PreviewGeometry::Fit fit;
    if (!PreviewGeometry::fitCanvas(qRound(form->preview->width() * ratio),
                                    qRound(form->preview->height() * ratio), baseWidth, baseHeight,
                                    fit))
        return;
    QMutexLocker lock(&previewStateLock);
    previewZoom = fit.zoom;
    previewLeft = fit.left;
    previewTop = fit.top;
}

void mainwindow::fitPreviewToVideo()
{
    obs_video_info video = {};
    if (obs_initialized() && obs_get_video_info(&video))
        FitPreview(int(video.base_width), int(video.base_height));
}

void mainwindow::DrawPreview(void *data, uint32_t cx, uint32_t cy)
{
    auto *window = static_cast<mainwindow *>(data);
    obs_video_info video = {};
    if (!obs_get_video_info(&video))
        return;

    // One consistent set of geometry, and our own reference to the scene: the GUI thread may
    // refit the preview or replace the scene while this frame is drawn.
    int left;
    int top;
    int width;
    int height;
    float zoom;
    OBSScene scene;
    {
        QMutexLocker lock(&window->previewStateLock);
        zoom = window->previewZoom;
        left = window->previewLeft;
        top = window->previewTop;
        width = window->previewWidth = int(float(video.base_width) * zoom);
        height = window->previewHeight = int(float(video.base_height) * zoom);
        scene = window->drawScene;
    }
    if (!(zoom > 0.0f))
        return;

    gs_viewport_push();
    gs_projection_push();
    gs_ortho(0.0f, float(video.base_width), 0.0f, float(video.base_height), -100.0f, 100.0f);
    gs_set_viewport(left, top, width, height);

    // The display is cleared to black before each frame (LiveQTDisplay), so the canvas needs no
    // black ground of its own, and the scene's texture is copied rather than blended over it.
    obs_render_main_texture_src_color_only();
    gs_load_vertexbuffer(nullptr);

    gs_ortho(float(-left), float(int(cx) - left), float(-top), float(int(cy) - top), -100.0f,
             100.0f);
    gs_reset_viewport();
    window->form->preview->DrawEditingOverlay(window, scene, zoom);

    gs_projection_pop();
    gs_viewport_pop();
}

void mainwindow::UpdatePreviewDrawing()
{
    // A minimised or hidden window keeps its display, but the engine drawing into it would cost
    // a frame's rendering for nobody (most of a core with a software renderer).
    if (obs_display_t *display = form->preview->GetDisplay())
        obs_display_set_enabled(display,
                                form->sources->count() > 0 && isVisible() && !isMinimized());
}

// ================================================================================================
// Window: show, close, chrome
// ================================================================================================

void mainwindow::GrowByOnePixel()
{
    const QRect g = geometry();
    setGeometry(g.x() - 1, g.y() - 1, g.width() + 2, g.height() + 2);
    ++showGrowth;
}

void mainwindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);

    GrowByOnePixel();
    form->myRoomLink->hide();

    QLabel *name = form->userNameLbl;
    const QString nickname = QString::fromStdString(currentUserSnapshot().Nickname);
    name->setText(nickname);
    if (name->fontMetrics().horizontalAdvance(nickname) >= name->width())
        name->setText(name->fontMetrics().elidedText(nickname, Qt::ElideRight, name->width(),
                                                     Qt::TextShowMnemonic));

    SetMouseTrackingRecursive(form->centralWidget);
    UpdatePreviewDrawing();

    RequestAvatar();

    if (!firstShowDone) {
        firstShowDone = true;
        if (QWindow *window = windowHandle())
            connect(window, &QWindow::screenChanged, this, &mainwindow::fitPreviewToVideo);
        if (!bulletScreen)
            bulletScreen = new BulletScreen(nullptr);
        // Setting the switch always reports the state, so the overlay follows it at once.
        const bool on = profileConfig && config_get_bool(profileConfig, "Bullet", "FirstEnabled")
                            ? config_get_bool(profileConfig, "Bullet", "Enabled")
                            : true;
        form->toggle->setChecked(on);
        FollowPrimaryScreen();
    }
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
    QPixmap picture;
    picture.loadFromData(bytes);
    if (picture.isNull())
        picture.load(imagePath + QStringLiteral("用户头像占位图.png"));
    form->userhead->setPixmap(picture);
}

void mainwindow::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    if (!event->isAccepted())
        return;

    engineSignals.clear();
    for (obs_fader_t *fader : qAsConst(mediaFaders))
        obs_fader_destroy(fader);
    mediaFaders.clear();

    if (saveBlockCounter == 0) {
        collectionChanged = true;
        SaveProjectDeferred();
    }
    saveBlockCounter++;

    // Nothing the host asked for before may go live now.
    hostWantsLive = false;
    ++goLiveRequest;
    endChatSession();

    if (obs_initialized())
        RemoveAllSources();
}

void mainwindow::on_closeBtn_clicked()
{
    alertdialog alert(this);
    alert.showAlert(
        QStringLiteral("确认退出？"),
        [this] {
            emit quit();
            close();
        },
        true);
}

void mainwindow::on_maxBtn_clicked()
{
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
    addSourcePanelOpen = open;
    form->popWidget->setVisible(open);
}

void mainwindow::on_myRoomLink_clicked()
{
    const std::string roomId = liveRoomIdCopy();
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
    if (bulletScreen)
        bulletScreen->restyle();
}

// ---- Output size follows the primary screen ----------------------------------------------------

void mainwindow::FollowPrimaryScreen()
{
    if (!profileConfig || config_get_uint(profileConfig, "Video", "OutputCType") != 0)
        return;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const uint64_t cx = uint64_t(screen.width());
    const uint64_t cy = uint64_t(screen.height());
    if (config_get_uint(profileConfig, "Video", "OutputCX") == cx &&
        config_get_uint(profileConfig, "Video", "OutputCY") == cy)
        return;
    config_set_uint(profileConfig, "Video", "OutputCX", cx);
    config_set_uint(profileConfig, "Video", "OutputCY", cy);
    saveConfigSafely(profileConfig);
    SaveProject();
}

void mainwindow::onPrimaryScreenChanged()
{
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
    if (!profileConfig)
        return;
    config_set_bool(profileConfig, "Bullet", "FirstEnabled", true);
    config_set_bool(profileConfig, "Bullet", "Enabled", checked);
    saveConfigSafely(profileConfig);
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

    const float deflection = float(vol) * 0.01f;
    if (desktopFader)
        obs_fader_set_deflection(desktopFader, deflection);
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
    if (volumeButton && event->type() == QEvent::Wheel &&
        (audioVolumeSlider->isVisible() || mikeVolumeSlider->isVisible())) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        QSlider *slider = watched == form->audioBtn ? audioVolumeSlider : mikeVolumeSlider;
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
    if (code == 200) {
        const VersionDocument newest = parseVersionDocument(byteArray);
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
    const bool live = streamBusy();
    alertdialog alert(this);
    alert.showAlert(
        live ? QStringLiteral("您正在直播，确定要注销么？") : QStringLiteral("您确定要注销么？"),
        [this, live] { logoutConfirmed(live); }, true);
}

void mainwindow::logoutConfirmed(bool whileLive)
{
    // A go-live still in flight is forgotten: it must not go live behind the login window.
    hostWantsLive = false;
    ++goLiveRequest;
    if (goLivePending) {
        goLivePending = false;
        setStartButton(form->startLiveBtn, QStringLiteral("开始直播"), true);
    }
    if (whileLive) {
        form->myRoomLink->hide();
        StopStreaming();
        setLiveRoomId(std::string());
    }
    loggedInAccount.clear();
    hide();
    emit showLoginWindow();
}

// ================================================================================================
// Going live
// ================================================================================================

namespace {

// The number of the live chat session whose callbacks still count (0: none). Written on the GUI
// thread, read by the broadcast callback on the socket library's threads.
std::atomic<quint64> currentChatSession{0};

// Go-live requests run one at a time: each result adapter writes the shared push addresses
// before its result reaches the GUI thread, so a forgotten request (logout, then a new go-live)
// that answered late could otherwise overwrite the current request's addresses before they are
// read.
QMutex goLiveRequestLock;

// Broadcast byte fields are UTF-8 text up to their first zero byte.
QString broadcastText(const std::string &bytes)
{
    return QString::fromUtf8(bytes.c_str());
}

// The push address without its path, which carries the stream's credential.
QString pushAddressForLog(const std::string &url)
{
    return QUrl(QString::fromStdString(url))
        .toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                  QUrl::RemoveFragment);
}

} // namespace

QString mainwindow::StopCodeMessage(int code)
{
    // The engine's stop codes (obs-defs.h). OBS_OUTPUT_DISCONNECTED never gets here: it leads to
    // the reconnect offer. An encoder error (-8 in this engine) is a stream failure like any other.
    switch (code) {
    case OBS_OUTPUT_BAD_PATH:
        return QStringLiteral("无效的推流地址");
    case OBS_OUTPUT_CONNECT_FAILED:
        return QStringLiteral("连接推流服务器失败");
    case OBS_OUTPUT_INVALID_STREAM:
        return QStringLiteral("非法的流");
    case OBS_OUTPUT_DISCONNECTED:
        return QStringLiteral("您已与服务端断开连接");
    default:
        return QStringLiteral("推流发生异常");
    }
}

void mainwindow::on_startLiveBtn_clicked()
{
    if (goLivePending)
        return;
    // Without an output handler (it could not be built) there is nothing to go live with.
    if (!outputHandler) {
        alertdialog alert(this);
        alert.showAlert(StopCodeMessage(OBS_OUTPUT_ERROR), nullptr, true);
        return;
    }
    // Live, or (re)starting after a stop code: the host can only stop.
    if (streamBusy()) {
        alertdialog alert(this);
        alert.showAlert(
            QStringLiteral("您正在直播，是否停止？"), [this] { stopLiveConfirmed(); }, true);
        return;
    }
    std::string roomId;
    if (!ChooseRoom(roomId))
        GoToLive(roomId);
}

bool mainwindow::ChooseRoom(std::string &roomId)
{
    if (roomChooser)
        roomChooser->close();
    roomChooser = new RoomChannelsDialog(this);
    roomChooser->setModal(true);
    roomChooser->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    roomChooser->setAttribute(Qt::WA_TranslucentBackground);
    roomChooser->exec();
    roomId.clear();
    if (roomChooser) {
        roomId = roomChooser->chosenRoomId;
        roomChooser->deleteLater();
    }
    return roomId.empty();
}

void mainwindow::GoToLive(const std::string &roomId)
{
    setStartButton(form->startLiveBtn, QStringLiteral("正在连接"), false);
    if (bulletScreen)
        bulletScreen->showConnecting();
    qDebug().noquote()
        << QStringLiteral("开始GoToLive，roomId:%1").arg(QString::fromLocal8Bit(roomId.c_str()));

    hostWantsLive = true;
    goLivePending = true;
    const int request = ++goLiveRequest;
    const AccountInfo host = currentUserSnapshot();
    const std::string uuid = host.getUuid();
    const std::string ticket = host.getAccessToken();
    QPointer<mainwindow> self(this);
    QThreadPool::globalInstance()->start([self, roomId, uuid, ticket, request] {
        QMutexLocker locker(&goLiveRequestLock);
        requestGoToLive(roomId, uuid, ticket,
                        [self, roomId, request](const int &status, const std::string &message) {
                            // This request's own addresses, taken while no other can write them.
                            const std::string url =
                                !preferredPushUrl.empty() ? preferredPushUrl : defaultPushUrl;
                            postToGuiThread([self, roomId, request, status, message, url] {
                                if (!self)
                                    return;
                                if (status != 0)
                                    self->onGoToLiveFailed(request, status, message);
                                else
                                    self->onGoToLiveSucceeded(request, roomId, url);
                            });
                        });
    });
}

void mainwindow::onGoToLiveSucceeded(int request, const std::string &roomId, const std::string &url)
{
    // A result the host no longer waits for (stopped, logged out, closed) goes nowhere.
    if (request != goLiveRequest)
        return;
    if (url.empty()) {
        // Without a push address the stream would go to whatever the service held before.
        onGoToLiveFailed(request, 3, "获取推流地址失败，请稍后重试");
        return;
    }
    goLivePending = false;
    setLiveRoomId(roomId);
    SetPushUrl(url);
    StartStreaming();
    qDebug().noquote()
        << QStringLiteral("%1：开播成功，推流地址：%2").arg(0).arg(pushAddressForLog(url));
    form->myRoomLink->show();
}

void mainwindow::onGoToLiveFailed(int request, int status, const std::string &message)
{
    if (request != goLiveRequest)
        return;
    goLivePending = false;
    hostWantsLive = false;
    alertdialog alert(this);
    alertdialog::Function confirm;
    if (status == 1001)
        confirm = [this] {
            returnToLoginConfirmed();
        };
    alert.showAlert(QString::fromLocal8Bit(message.c_str()), confirm, true);
    if (bulletScreen)
        bulletScreen->showConnectionResult(false);
    qDebug().noquote() << QStringLiteral("%1：开播失败，%2")
                              .arg(status)
                              .arg(QString::fromLocal8Bit(message.c_str()));
    setStartButton(form->startLiveBtn, QStringLiteral("开始直播"), true);
}

void mainwindow::returnToLoginConfirmed()
{
    loggedInAccount.clear();
    emit showLoginWindow();
    hide();
}

void mainwindow::stopLiveConfirmed()
{
    hostWantsLive = false;
    ++goLiveRequest;
    form->myRoomLink->hide();
    StopStreaming();
    setLiveRoomId(std::string());
    endChatSession();
}

void mainwindow::reconnectLiveConfirmed()
{
    StopStreaming();
    const std::string roomId = liveRoomIdCopy();
    if (!roomId.empty())
        GoToLive(roomId);
}

void mainwindow::StreamingReconnect()
{
    setStartButton(form->startLiveBtn, QStringLiteral("开始直播"), true);
    form->myRoomLink->hide();
    hostWantsLive = false;
    StopStreaming();
    endChatSession();
    streamRestartCount = 0;
    alertdialog alert(this);
    alert.showAlertWithButton(
        QStringLiteral("您已与服务端断开连接"), [this] { reconnectLiveConfirmed(); }, nullptr, true,
        QStringLiteral("重连"));
}

// ================================================================================================
// The live chat session
// ================================================================================================

void mainwindow::endChatSession()
{
    // Callbacks of the ended session are dropped from here on.
    currentChatSession = 0;
    chatSessionOpen = false;
    {
        QMutexLocker locker(&guestAccountMutex);
        guestAccount.clear();
    }
    setSocketCloseCallback(nullptr);
    sessionLogout();
    stopHeartBeat();
    stopRoomHeartBeat();
}

void mainwindow::connectChatServer(bool reconnecting)
{
    if (!reconnecting)
        chatReconnectTimes.clear();
    // One session at a time: a new stream start or reconnect replaces the running one.
    if (chatSessionOpen)
        endChatSession();
    const quint64 session = ++chatSessionCounter;
    currentChatSession = session;
    chatSessionOpen = true;
    QPointer<mainwindow> self(this);
    // A chat server that refuses or never answers counts as a lost connection, so the reconnect
    // attempts and finally the host's alert follow instead of a silent "connecting" for ever.
    connectServer(
        [self, session] {
            postToGuiThread([self, session] {
                if (self)
                    self->onChatServerConnected(session);
            });
        },
        [self, session](const int &status) {
            postToGuiThread([self, session, status] {
                if (self)
                    self->onChatSocketClosed(session, status);
            });
        });
}

void mainwindow::onChatServerConnected(quint64 session)
{
    if (session != currentChatSession)
        return;
    QPointer<mainwindow> self(this);
    setSocketCloseCallback([self, session](const int &status) {
        postToGuiThread([self, session, status] {
            if (self)
                self->onChatSocketClosed(session, status);
        });
    });
    AccountInfo account;
    {
        QMutexLocker locker(&guestAccountMutex);
        guestAccount = ::guestAccount(guestAccount);
        account = guestAccount;
    }
    const ChatStepCallback signedIn =
        chatStep(session, QStringLiteral("游客登录失败"), &mainwindow::onGuestSignedIn);
    sessionLogin(account, [signedIn](const int &status, const std::string &message) {
        qDebug().noquote() << QStringLiteral("登陆返回 code = %1 , %2")
                                  .arg(status)
                                  .arg(QString::fromLocal8Bit(message.c_str()));
        signedIn(status, message);
    });
}

mainwindow::ChatStepCallback mainwindow::chatStep(quint64 session, const QString &failureLine,
                                                  void (mainwindow::*next)(quint64))
{
    QPointer<mainwindow> self(this);
    return [self, session, failureLine, next](const int &status, const std::string &) {
        if (status != 0)
            qDebug().noquote() << failureLine;
        postToGuiThread([self, session, status, next] {
            if (!self || session != currentChatSession)
                return;
            if (status != 0)
                self->ReconnectChatServer();
            else
                (self.data()->*next)(session);
        });
    };
}

void mainwindow::onGuestSignedIn(quint64 session)
{
    startHeartBeat();
    requestGiftConfig([](const int &status, const std::string &message) {
        if (status != 0)
            qDebug().noquote() << QString::fromLocal8Bit(message.c_str());
    });
    const std::string roomId = liveRoomIdCopy();
    if (roomId.empty())
        return;
    enterRoom(roomId,
              chatStep(session, QStringLiteral("游客进房失败"), &mainwindow::onRoomEntered));
}

void mainwindow::onRoomEntered(quint64 session)
{
    chatReconnectCount = 0;
    if (bulletScreen)
        bulletScreen->showConnectionResult(true);
    QPointer<mainwindow> self(this);
    startRoomHeartBeat(liveRoomIdCopy(), [self, session](const int &status, const std::string &) {
        if (status != 1001)
            return;
        postToGuiThread([self, session] {
            if (!self || session != currentChatSession)
                return;
            qDebug().noquote() << QStringLiteral("房间心跳连接超时");
            self->ReconnectChatServer();
        });
    });
    addRoomBroadcastCallback([self, session](const broadcast_protos::BusinessType &type,
                                             google::protobuf::Message *message) {
        // Lines of an ended session are not shown again by its successor.
        if (session != currentChatSession)
            return;
        const QString line = BroadcastLine(type, message, liveRoomIdCopy());
        if (line.isEmpty() || !bulletsEnabled)
            return;
        postToGuiThread([self, line] {
            if (!self || !self->bulletScreen)
                return;
            if (self->bulletObserver)
                self->bulletObserver(line);
            self->bulletScreen->addBullet(line);
        });
    });
}

void mainwindow::onChatSocketClosed(quint64 session, int status)
{
    // The socket's close and the heartbeat's time-out may both report one loss: only the first
    // report of a session counts.
    if (status != 1001 || session != currentChatSession)
        return;
    qDebug().noquote() << QStringLiteral("socket连接断开");
    ReconnectChatServer();
}

void mainwindow::ReconnectChatServer()
{
    // Three attempts in a row, re-armed by every room entry; and however often a server admits
    // the room and then drops, no more than maxChatReconnects within chatReconnectWindow.
    const auto now = std::chrono::steady_clock::now();
    while (!chatReconnectTimes.empty() && now - chatReconnectTimes.front() > chatReconnectWindow)
        chatReconnectTimes.pop_front();
    if (chatReconnectCount < 3 && chatReconnectTimes.size() < maxChatReconnects) {
        qDebug().noquote() << QStringLiteral("游客登录失败，连接弹幕服务器失败，正在重连");
        endChatSession();
        chatReconnectCount++;
        chatReconnectTimes.push_back(now);
        connectChatServer(true);
        return;
    }
    qDebug().noquote() << QStringLiteral("游客登录失败，重连弹幕服务器超过3次，请重新登陆！");
    if (bulletScreen)
        bulletScreen->showConnectionResult(false);
    endChatSession();
    alertdialog alert(this);
    alert.showAlertWithButton(
        QStringLiteral("连接弹幕服务器失败，请重连！"), [this] { connectChatServer(); }, nullptr,
        true, QStringLiteral("重连"));
}

QString mainwindow::BroadcastLine(int type, const google::protobuf::Message *message,
                                  const std::string &roomId)
{
    switch (type) {
    case broadcast_protos::BusinessType_PublicChat: {
        const auto *chat = dynamic_cast<const chat_protos::PublicChatNotify *>(message);
        logBroadcast(QStringLiteral("收到聊天广播"), chat);
        if (!chat)
            return QString();
        return QStringLiteral("%1：%2").arg(broadcastText(chat->nick()),
                                            broadcastText(chat->info().text_msg()));
    }
    case broadcast_protos::BusinessType_FreeGift: {
        const auto *gift = dynamic_cast<const gift_protos::NotifyFreeGift *>(message);
        logBroadcast(QStringLiteral("收到免费礼物广播"), gift);
        if (!gift || gift->roomid() != roomId)
            return QString();
        return QStringLiteral("%1 送出 %2 x%3")
            .arg(broadcastText(gift->from_nick()), giftNameById(int(gift->gift_id())),
                 QString::number(gift->gift_cnt()));
    }
    case broadcast_protos::BusinessType_PaidGift: {
        const auto *gift = dynamic_cast<const gift_protos::GiftNotyInfo *>(message);
        logBroadcast(QStringLiteral("收到付费送礼广播"), gift);
        if (!gift || gift->roomid() != roomId || gift->hits() == 0)
            return QString();
        int giftId = 0;
        if (!giftIdFromText(gift->gift_id(), giftId))
            giftId = 0;
        return QStringLiteral("%1 送出 %2 x%3")
            .arg(broadcastText(gift->from_nick()), giftNameById(giftId),
                 QString::number(gift->gift_cnt()));
    }
    default:
        return QString();
    }
}

// ================================================================================================
// Stream output and live statistics
// ================================================================================================

bool mainwindow::liveKey(const char *key) const
{
    return profileConfig && config_get_bool(profileConfig, "Live", key);
}

void mainwindow::StartStreaming()
{
    hostWantsLive = true;
    startCancelled = false;
    if (saveBlockCounter == 0) {
        collectionChanged = true;
        QMetaObject::invokeMethod(this, "SaveProjectDeferred", Qt::QueuedConnection);
    }
    // Without a handler (the engine set-up stopped early) there is nothing to go live with.
    if (outputHandler && outputHandler->beginStream(StreamService())) {
        streamStarting = true;
        return;
    }
    streamStarting = false;
    const char *error = outputHandler ? obs_output_get_last_error(outputHandler->streamOutput)
                                      : "no output handler";
    qWarning().noquote() << QStringLiteral("the stream output did not start: %1")
                                .arg(maskPushAddresses(QString::fromUtf8(error ? error : "")));
    streamEnded(OBS_OUTPUT_ERROR);
}

void mainwindow::StopStreaming()
{
    hostWantsLive = false;
    // An output that is still connecting cannot be stopped yet: its start is undone on arrival.
    if (streamStarting)
        startCancelled = true;
    if (saveBlockCounter == 0) {
        collectionChanged = true;
        QMetaObject::invokeMethod(this, "SaveProjectDeferred", Qt::QueuedConnection);
    }
    if (IsStreamActive())
        outputHandler->endStream();
    endLiveStatistics();
}

void mainwindow::StreamingStart()
{
    streamStarting = false;
    if (startCancelled) {
        // Stopped or logged out while the output connected: it does not stay live.
        startCancelled = false;
        StopStreaming();
        return;
    }
    liveSince.start();
    setStartButton(form->startLiveBtn, QStringLiteral("停止直播"), true);
    // Every stream start, restarts included, opens a new chat session.
    connectChatServer();
    if (liveStatusBar && outputHandler)
        liveStatusBar->AttachStreamOutput(outputHandler->streamOutput);
    showLiveStatistics();
}

bool mainwindow::streamBusy() const
{
    return IsStreamActive() || streamStarting || closingStopCode != 0;
}

void mainwindow::StreamingStop(int errorcode)
{
    // The data capture has ended here (the handler holds the stop back until then). A failed
    // output may still hold its connection to the ingest, though, and the ingest refuses a second
    // publisher of the stream: the connection is closed first, and the stop is handled once that
    // close has stopped the output again, so that a restart or a new go-live finds it idle.
    streamStarting = false;
    if (errorcode != OBS_OUTPUT_SUCCESS && closingStopCode == 0 && outputHandler) {
        closingStopCode = errorcode;
        outputHandler->abortStream();
        return;
    }
    if (closingStopCode != 0) {
        errorcode = closingStopCode;
        closingStopCode = 0;
    }
    if (liveSince.isValid() && liveSince.elapsed() >= stableLiveTime.count())
        streamRestartCount = 0;
    liveSince.invalidate();
    // Only a stream the host still wants is restarted or reported.
    if (hostWantsLive && errorcode != OBS_OUTPUT_SUCCESS && errorcode != OBS_OUTPUT_DISCONNECTED &&
        streamRestartCount < 2) {
        streamRestartCount++;
        SetPushUrl(defaultPushUrl);
        StartStreaming();
        QPointer<mainwindow> self(this);
        postToGuiThread([self] {
            if (self && self->hostWantsLive)
                self->form->myRoomLink->show();
        });
        return;
    }
    if (hostWantsLive && errorcode == OBS_OUTPUT_DISCONNECTED) {
        StreamingReconnect();
        return;
    }
    streamEnded(errorcode);
}

void mainwindow::streamEnded(int errorcode)
{
    // A normal stop leaves the intent alone: it was cleared by the stop the host asked for, and a
    // late stop of an earlier stream must not cancel a new start.
    const bool failed = hostWantsLive && errorcode != OBS_OUTPUT_SUCCESS;
    if (failed)
        hostWantsLive = false;
    setStartButton(form->startLiveBtn, QStringLiteral("开始直播"), true);
    endLiveStatistics();
    if (!failed)
        return;
    streamRestartCount = 0;
    alertdialog alert(this);
    alert.showAlert(StopCodeMessage(errorcode), nullptr, true);
}

void mainwindow::StreamDelayStarting(int)
{
    setStartButton(form->startLiveBtn, QStringLiteral("停止直播"), true);
    showLiveStatistics();
}

void mainwindow::StreamDelayStopping(int)
{
    setStartButton(form->startLiveBtn, QStringLiteral("开始直播"), true);
    hideLiveStatistics();
}

void mainwindow::showLiveStatistics()
{
    if (liveKey("ShowArgsOnTool") && liveStatusBar)
        liveStatusBar->show();
    if (liveKey("ShowArgsOnDesktop") && liveArgs)
        liveArgs->show();
}

void mainwindow::hideLiveStatistics()
{
    if (liveKey("ShowArgsOnTool") && liveStatusBar)
        liveStatusBar->hide();
    if (liveKey("ShowArgsOnDesktop") && liveArgs)
        liveArgs->hide();
}

void mainwindow::endLiveStatistics()
{
    if (liveStatusBar)
        liveStatusBar->DetachStreamOutput();
    hideLiveStatistics();
}

void mainwindow::ShowToolStatusBar()
{
    if (liveStatusBar && IsStreamActive())
        liveStatusBar->show();
}

void mainwindow::HideToolStatusBar()
{
    if (liveStatusBar)
        liveStatusBar->hide();
}

void mainwindow::ShowLiveArgs()
{
    if (liveArgs && IsStreamActive()) {
        liveArgs->show();
        liveArgs->repaint();
    }
}

void mainwindow::HideLiveArgs()
{
    if (liveArgs)
        liveArgs->hide();
}
