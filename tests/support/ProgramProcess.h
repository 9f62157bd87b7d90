#pragma once

#include "support/NginxProcess.h"
#include "support/PlatformServerProcess.h"

#include <QProcess>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

struct _XDisplay;

// Runs the program itself (CastrelForKuvo) as a child on the test's display, the way a host
// starts it: the local platform server and a version server of its own answer it, and a saved
// account of the sample host with automatic sign-in waits in the configuration root, so the
// program signs in by itself and opens its main window. The test looks at the windows on the X
// server, as a host would, and closes the main window like the desktop's close request.
//
//   TestConfigRoot root;
//   ProgramProcess program;
//   QVERIFY(program.prepare());                        // servers, settings, saved account
//   ... write hostile files into root.appDataDir() ...
//   QVERIFY(program.start());
//   QVERIFY(program.waitForWindow(ProgramProcess::mainWindowTitle()));
//   QVERIFY(program.closeWindow(ProgramProcess::mainWindowTitle()));
//   QVERIFY(program.waitForWindow(ProgramProcess::alertTitle()));   // "确认退出？"
//   QVERIFY(program.clickAlertButton(ProgramProcess::Confirm));
//   QVERIFY(program.waitForExit());
//   QCOMPARE(program.exitStatus(), QProcess::NormalExit);
//
// The configuration root is the test's ($XDG_CONFIG_HOME, tests/support/TestConfigRoot).
class ProgramProcess
{
public:
    ProgramProcess();
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess &) = delete;
    ProgramProcess &operator=(const ProgramProcess &) = delete;

    static QString mainWindowTitle();
    static QString loginWindowTitle();
    static QString alertTitle();

    // The environment for start() that preloads the host script (support/HostScript.cpp) with
    // these steps (separated by ",").
    static QProcessEnvironment hostScript(const QString &steps);
    // A wrapper for start(): the program sees path (a folder or a file) read-only, as after a
    // disk was remounted read-only, through a bind mount in a mount namespace of its own (root
    // writes wherever the permissions say not to). The mount ends with the program.
    static QStringList readOnlyWrapper(const QString &path);

    // The host's rooms 1001 and 1002 push to this object's nginx.
    bool prepare();
    // Starts the program, with extra (added to this process's environment) and through wrapper
    // (a command that runs the program, for example strace), when given.
    bool start(const QProcessEnvironment &extra = QProcessEnvironment(),
               const QStringList &wrapper = QStringList());

    // Waits until a mapped top-level window with this title shows on the display; false when the
    // program ends first or after the time-out.
    bool waitForWindow(const QString &title, int timeoutMs = 60000);
    bool windowShown(const QString &title) const;
    // Where the window lies on the display; empty when it is not shown.
    QRect windowGeometry(const QString &title) const;
    // Asks the window to close, as a desktop's close button does (WM_DELETE_WINDOW).
    bool closeWindow(const QString &title);
    // Clicks a button of the shown alert that has both (support/HostPointer), as the host's hand
    // does; false when no alert shows.
    enum AlertButton { Confirm, Cancel };
    bool clickAlertButton(AlertButton button);

    bool waitForExit(int timeoutMs = 30000);
    bool isRunning() const { return process_.state() != QProcess::NotRunning; }
    QProcess::ExitStatus exitStatus() const { return process_.exitStatus(); }
    int exitCode() const { return process_.exitCode(); }
    // What the program wrote to stdout and stderr so far.
    QByteArray output();

    PlatformServerProcess &platform() { return platform_; }
    // The program's site settings (castrel.ini), written by prepare(); a test may change them
    // before start().
    QString settingsPath() const { return dir_.filePath(QStringLiteral("castrel.ini")); }
    // Serves the update server's files under "update/" (its "Version" says: no newer version).
    NginxProcess &web() { return web_; }

private:
    // The test's own connection to the display, to look at the program's windows.
    _XDisplay *display_ = nullptr;
    PlatformServerProcess platform_;
    NginxProcess web_;
    QTemporaryDir dir_;
    QProcess process_;
    QByteArray output_;
};
