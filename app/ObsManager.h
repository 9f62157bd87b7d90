#pragma once

#include <QApplication>
#include <QPointer>

#include "base/GlobalConfig.h"

class mainwindow;
class loginwindow;
struct _XDisplay;

// The application object: global configuration "global.ini", the user folders, the engine start
// and the switching between the login window and the main window. It lives on the stack of
// runApplication(); App() reaches it from everywhere on the GUI thread.
class ObsManager : public QApplication
{
    Q_OBJECT

public:
    ObsManager(int &argc, char **argv);
    ~ObsManager() override;

    // Folders, "global.ini" with its defaults, the older-layout migrations and the profile
    // folders. Throws a message text (const char *) on failure.
    void InitApplication();
    // InitApplication failed (its text): the host is told which folder could not be written and
    // the program ends with exit code 1.
    int ConfigFolderFailed(const QString &failure);
    bool OpenGlobalConfig();
    void SetGlobalConfigDefaults();

    config_t *GetGlobalConfig() const { return ::GetGlobalConfig(); }
    // Null when the window does not exist (yet, or any more).
    mainwindow *GetMainWindow() const;
    loginwindow *GetLoginWindow() const;

    // File name of the graphics module the engine loads; always the OpenGL one on Linux.
    const char *RenderModuleName() const;
    // Engine source ids of microphone and desktop-audio capture.
    static const char *InputAudioSourceId();
    static const char *OutputAudioSourceId();

    // Starts libobs (X11 EGL, locale "zh-CN", "plugin_config") and runs the main window's engine
    // set-up. False when the engine does not start or the main window is gone; exceptions of the
    // set-up pass through.
    bool StartEngine();
    // Starts libobs alone, on an X connection of its own: the engine's graphics thread reads
    // events from the connection it draws through, and on the windows' connection it would take
    // theirs (a dialog whose exposure it took stays blank). False when it does not start.
    bool StartupEngine();
    // Stops libobs, once its objects are released, and closes its X connection.
    void StopEngine();

    // Opens the login window, or shows the one that is open.
    void OpenLoginWindow(bool firstStart);
    // A login window's sign-in opens the main window; its close after a logout without a sign-in
    // releases the main window's engine state. OpenLoginWindow connects its window so.
    void FollowSignIn(loginwindow *window);
    // Creates the main window and sets the engine up the first time. A set-up that fails ends in
    // an alert with its message, and the program then ends with exit code 1. The window's logout
    // (or return to the login) opens the login window.
    void OpenMainWindow();
    void ShutdownMainWindow();
    // Brings older profiles' settings up to date; every opening of the main window runs it.
    void UpgradeProfiles();

    // Any exception out of an event handler is caught here: std::exception and std::string texts
    // are logged as debug messages, everything else is dropped; the event counts as handled.
    bool notify(QObject *receiver, QEvent *event) override;

private:
    void EngineSetUpFailed(const QString &failure);
    // Closes and deletes the main window, then stops the engine; the destructor runs it.
    void ShutdownEngine();

    QPointer<mainwindow> mainWindow;
    QPointer<loginwindow> loginWindow;
    _XDisplay *engineDisplay = nullptr;
};

// The one application object; null before it is constructed.
ObsManager *App();
