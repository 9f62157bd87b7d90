#pragma once

#include "support/PlatformServerProcess.h"
#include "support/VersionServer.h"

#include <functional>
#include <string>

class QSize;
class QWidget;
class RoomChannelsDialog;
class mainwindow;

// The real main window with the engine behind it, for the engine tests. The engine starts once
// per process, so a test executable opens one window and closes it in cleanupTestCase().
//
//   MainWindowFixture fixture;
//   mainwindow *window = fixture.open();                    // as the program opens it
//   mainwindow *window = fixture.open(MainWindowFixture::AfterSignIn); // behind a login window
//   mainwindow *window = fixture.open(MainWindowFixture::ThroughLoginWindow); // signed in there
//   fixture.close();
class MainWindowFixture
{
public:
    enum Opening {
        Direct,
        // As after a host's sign-in: the login window (first start) opens before the main window,
        // its version check answered by a VersionServer of the fixture's own.
        AfterSignIn,
        // The whole road: the login window opens (first start), the sample host "host01" types
        // its name and password and presses the sign-in button, and the login window opens the
        // main window. The platform server must be set up (SocketClient::SetOptions).
        ThroughLoginWindow,
    };

    // Runs the application's set-up, then `prepare` (what a test wants in place before the
    // engine starts), then opens the main window and with it the engine. Null on failure.
    mainwindow *open(Opening opening = Direct, const std::function<void()> &prepare = {});

    // Closes the window (which removes every source), deletes it, waits for the engine's destroy
    // queue and shuts the engine down, ending its threads before the application object goes.
    void close();

    // The window tests' start: as AfterSignIn, with the sample host signed in on `server`
    // (started here with the sample scenario, serving the program), the overlay switched off and
    // the window exposed. Null on failure.
    mainwindow *openSignedIn(PlatformServerProcess &server);

    mainwindow *window() const { return window_; }

    // Points the chat connection (Chat/Host, Chat/Port) at a platform server of the fixture's
    // own, for tests that go live without caring for the chat: a chat server that refuses the
    // connection would end in the host's reconnect alert.
    bool serveChat();

    // The sample scenario's host "host01" signs in with its password, as the login window does
    // (a PlatformServerProcess answers). Returns the platform's status: 0 when signed in.
    static int signInSampleHost();
    // The sample host types its name and password into the login window's form and presses the
    // sign-in button; false when the window has no such form.
    static bool typeSignIn(QWidget *login);

    // The profile's canvas and output of this size (no longer following the screen), applied by
    // a video reset as the settings dialog does; false when the reset fails.
    static bool useCanvas(mainwindow *window, const QSize &size);

    // An exec hook for the room chooser (RoomChannelsDialog::setExecHook): the host picks the
    // room of this id and confirms.
    static std::function<void(RoomChannelsDialog *)> pickRoom(const std::string &roomId);

private:
    mainwindow *signInThroughLoginWindow();

    VersionServer versions_;
    PlatformServerProcess chat_;
    mainwindow *window_ = nullptr;
    bool closed_ = false;
};
