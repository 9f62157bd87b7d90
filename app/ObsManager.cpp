#include "app/ObsManager.h"

#include "base/AppPaths.h"
#include "base/ConfigChecks.h"
#include "base/EngineIds.h"
#include "base/FileUtil.h"
#include "base/MessageHandler.h"
#include "platform/socket/HttpDownloadService.h"
#include "session/loginwindow.h"
#include "studio/SaveFailureAlerts.h"
#include "studio/mainwindow.h"
#include "studio/settings/ProfileUpgrades.h"
#include "widgets/WindowPositionSync.h"
#include "widgets/WindowStateSync.h"
#include "widgets/alertdialog.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QX11Info>

#include <obs-nix-platform.h>
#include <obs.h>
#include <util/platform.h>

#include <X11/Xlib.h>

#include <exception>
#include <string>

namespace {

// A folder that exists but takes no file (a disk remounted read-only after errors) fails as one
// that cannot be made: every save into it would be lost. "crashes" is made but never written.
bool makeUserDir(const char *name, bool written = true)
{
    char path[512];
    if (get_app_config_path(path, sizeof(path), name) <= 0)
        return false;
    if (os_mkdirs(path) == MKDIR_ERROR)
        return false;
    if (written && !canCreateFileIn(QString::fromUtf8(path))) {
        qWarning().noquote() << QStringLiteral("cannot write into %1").arg(QString::fromUtf8(path));
        return false;
    }
    return true;
}

bool create_user_dirs()
{
    for (const char *name : {"MorvaneCastrel", "MorvaneCastrel/basic", "MorvaneCastrel/logs",
                             "MorvaneCastrel/plugin_config"}) {
        if (!makeUserDir(name))
            return false;
    }
    return makeUserDir("MorvaneCastrel/crashes", false);
}

bool create_profile_dirs()
{
    return makeUserDir("MorvaneCastrel/basic/profiles") &&
           makeUserDir("MorvaneCastrel/basic/scenes");
}

// The first layout kept the profile's files directly in "basic".
void migrate_basic_to_profiles()
{
    const QDir basic(appDataDir() + QStringLiteral("/basic"));
    if (!basic.exists() || basic.exists(QStringLiteral("profiles")))
        return;
    if (!basic.mkdir(QStringLiteral("profiles")) ||
        !basic.mkdir(QStringLiteral("profiles/Untitled")))
        return;
    const QFileInfoList files = basic.entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo &file : files) {
        if (file.fileName().compare(QLatin1String("scenes.json"), Qt::CaseInsensitive) == 0)
            continue;
        QFile::rename(file.absoluteFilePath(),
                      basic.filePath(QStringLiteral("profiles/Untitled/") + file.fileName()));
    }
}

// ... and its one scene collection as "basic/scenes.json".
void migrate_scenes_to_collections()
{
    const QDir basic(appDataDir() + QStringLiteral("/basic"));
    if (!basic.exists() || basic.exists(QStringLiteral("scenes")))
        return;
    if (!basic.mkdir(QStringLiteral("scenes")))
        return;
    QFile::rename(basic.filePath(QStringLiteral("scenes.json")),
                  basic.filePath(QStringLiteral("scenes/Untitled.json")));
}

} // namespace

ObsManager *App()
{
    return qobject_cast<ObsManager *>(QCoreApplication::instance());
}

ObsManager::ObsManager(int &argc, char **argv)
    : QApplication(argc, argv)
{
    // The forms name the Windows UI font; let the installed CJK family stand in for it.
    const QString cjk = QStringLiteral("WenQuanYi Micro Hei");
    QFont::insertSubstitution(QStringLiteral("微软雅黑"), cjk);
    QFont::insertSubstitution(QStringLiteral("Microsoft YaHei"), cjk);
    // Pure raster windows: showing one loads no OpenGL driver (with a software renderer, most of
    // the start-up). The engine draws the preview through its own context; only the web sign-in's
    // browser window composes with OpenGL, and its module lifts this for it.
    setAttribute(Qt::AA_ForceRasterWidgets);
    WindowPositionSync::install();
    WindowStateSync::install();
    installEngineLogHandler();
    installProtobufLogHandler();
}

ObsManager::~ObsManager()
{
    // The application object's end waits for the pool's tasks: a download from a slow server
    // (the avatar) must not keep the process alive once the windows closed.
    HttpDownloadService::cancelAll();
    ShutdownEngine();
    // The saves of the close and of the engine shutdown ran while the event loop was ending,
    // when no alert could show: the host learns now what they could not save.
    SaveFailureAlerts::showPending();
    // Closed without saving: only the engine shutdown writes "global.ini".
    CloseGlobalConfig();
}

void ObsManager::ShutdownEngine()
{
    // The engine's graphics thread draws into the main window's preview until the engine stops:
    // the window (with its displays) and the engine go before the application object closes the
    // X connection, whichever way the event loop ended (the close button, the login window
    // closed after a logout, the self-update).
    if (mainWindow) {
        mainWindow->close();
        delete mainWindow;
    }
    StopEngine();
}

void ObsManager::StopEngine()
{
    if (obs_initialized()) {
        obs_wait_for_destroy_queue();
        obs_shutdown();
    }
    if (engineDisplay) {
        XCloseDisplay(engineDisplay);
        engineDisplay = nullptr;
    }
}

mainwindow *ObsManager::GetMainWindow() const
{
    return mainWindow;
}

loginwindow *ObsManager::GetLoginWindow() const
{
    return loginWindow;
}

void ObsManager::InitApplication()
{
    if (!create_user_dirs())
        throw "Failed to create required user directories";
    if (!OpenGlobalConfig())
        throw "Failed to initialize global config";

    config_t *globalConfig = GetGlobalConfig();
    config_set_default_string(globalConfig, "Basic", "Profile", "Untitled");
    config_set_default_string(globalConfig, "Basic", "ProfileDir", "Untitled");
    config_set_default_string(globalConfig, "Basic", "SceneCollection", "Default");
    config_set_default_string(globalConfig, "Basic", "SceneCollectionFile", "Default");
    ConfigChecks::checkGlobal(globalConfig);

    migrate_basic_to_profiles();
    migrate_scenes_to_collections();

    if (!create_profile_dirs())
        throw "Failed to create profile directories";
}

bool ObsManager::OpenGlobalConfig()
{
    return ::OpenGlobalConfig();
}

void ObsManager::SetGlobalConfigDefaults()
{
    ::SetGlobalConfigDefaults();
}

const char *ObsManager::RenderModuleName() const
{
    return EngineIds::RenderModuleName();
}

const char *ObsManager::InputAudioSourceId()
{
    return EngineIds::InputAudioSourceId();
}

const char *ObsManager::OutputAudioSourceId()
{
    return EngineIds::OutputAudioSourceId();
}

bool ObsManager::StartupEngine()
{
    char path[512];
    if (get_app_config_path(path, sizeof(path), "MorvaneCastrel/plugin_config") <= 0)
        return false;

    engineDisplay = XOpenDisplay(DisplayString(QX11Info::display()));
    if (!engineDisplay)
        return false;
    obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
    obs_set_nix_platform_display(engineDisplay);
    if (!obs_startup("zh-CN", path, nullptr)) {
        StopEngine();
        return false;
    }
    return true;
}

bool ObsManager::StartEngine()
{
    if (!StartupEngine())
        return false;
    if (!mainWindow)
        return false;
    mainWindow->InitEngine();
    return true;
}

void ObsManager::OpenLoginWindow(bool firstStart)
{
    if (!loginWindow) {
        loginWindow = new loginwindow(firstStart);
        loginWindow->setAttribute(Qt::WA_DeleteOnClose);
        connect(loginWindow, &loginwindow::quit, this, &QApplication::quit);
        FollowSignIn(loginWindow);
    }
    loginWindow->show();
}

void ObsManager::FollowSignIn(loginwindow *window)
{
    connect(window, &loginwindow::showMainWindow, this, &ObsManager::OpenMainWindow);
    connect(window, &loginwindow::closedWithoutSignIn, this, &ObsManager::ShutdownMainWindow);
}

void ObsManager::OpenMainWindow()
{
    UpgradeProfiles();
    if (!mainWindow) {
        mainWindow = new mainwindow();
        mainWindow->setAttribute(Qt::WA_DeleteOnClose);
        connect(mainWindow, &mainwindow::quit, this, &QApplication::quit);
        connect(mainWindow, &mainwindow::showLoginWindow, this, [this] { OpenLoginWindow(false); });
        QString failure;
        try {
            if (!StartEngine())
                failure = QStringLiteral("Failed to start the engine");
        } catch (const char *text) {
            failure = QString::fromUtf8(text);
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        if (!failure.isEmpty()) {
            EngineSetUpFailed(failure);
            return;
        }
    }
    mainWindow->show();
    mainWindow->GrowByOnePixel();
}

namespace {

// The host's words for what the engine set-up reports; the engine's own go to the log only.
QString setUpFailureReason(const QString &failure)
{
    static const struct
    {
        const char *failure; // the start of the set-up's text
        const char *reason;
    } reasons[] = {
        {"Failed to start the engine", "图形引擎无法启动"},
        {"Failed to get scene collection", "场景文件的路径无效"},
        {"Failed to create scene collection", "场景文件的路径无效"},
        {"Failed to load basic.ini", "无法读取设置文件 basic.ini"},
        {"Failed to initialize audio", "音频无法初始化"},
        {"Failed to initialize video", "视频无法初始化"},
        {"Failed to initialize service", "推流服务无法初始化"},
    };
    for (const auto &entry : reasons) {
        if (failure.startsWith(QLatin1String(entry.failure)))
            return QString::fromUtf8(entry.reason);
    }
    return QStringLiteral("未知错误");
}

} // namespace

void ObsManager::EngineSetUpFailed(const QString &failure)
{
    // The engine starts once per process, so a failed set-up cannot be tried again here: the
    // host is told what failed and where the settings lie, and the program ends (whichever way
    // the alert is closed) instead of leaving the login window waiting for a main window.
    qWarning().noquote() << QStringLiteral("engine set-up failed: %1").arg(failure);
    alertdialog alert(loginWindow);
    alert.showAlert(QStringLiteral("直播引擎启动失败（%1）。程序将退出，请检查显卡驱动和设置文件夹"
                                   " %2 后重新启动。")
                        .arg(setUpFailureReason(failure), appDataDir()),
                    nullptr, false);
    exit(1);
}

int ObsManager::ConfigFolderFailed(const QString &failure)
{
    // Most likely the log cannot be written either; it is tried all the same.
    qWarning().noquote() << QStringLiteral("start-up failed: %1").arg(failure);
    alertdialog alert;
    alert.showAlert(QStringLiteral("无法写入设置文件夹 %1。程序将退出，请检查该文件夹的权限和磁盘"
                                   "空间后重新启动。")
                        .arg(appDataDir()),
                    nullptr, false);
    return 1;
}

void ObsManager::ShutdownMainWindow()
{
    if (mainWindow)
        mainWindow->ShutdownEngine();
}

void ObsManager::UpgradeProfiles()
{
    upgradeAllProfiles();
}

bool ObsManager::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        qDebug().noquote() << QString::fromUtf8(e.what());
    } catch (const std::string &text) {
        qDebug().noquote() << QString::fromStdString(text);
    } catch (...) {
        // Message texts of abandoned operations are dropped on purpose.
    }
    return true;
}
