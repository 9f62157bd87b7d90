/*
 * Brings up the application and its main window in a fixed order: set-up, the caller's hook, the
 * login window if asked for, then the main window. Both ways of opening end by storing the window
 * in window_, which close() later deletes before it stops the engine. The helpers for sign-in,
 * chat and canvas put sample data where the program looks for it. The servers are members, so they
 * live as long as the fixture.
 */
#include "support/MainWindowFixture.h"

#include "app/ObsManager.h"
#include "base/AppSettings.h"
#include "session/PlatformRequests.h"
#include "session/RoomChannelsDialog.h"
#include "session/SessionData.h"
#include "session/loginwindow.h"
#include "studio/mainwindow.h"
#include "ui_mainwindow.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSize>
#include <QTest>

#include <obs.h>

mainwindow *MainWindowFixture::open(Opening opening, const std::function<void()> &prepare)
{
    App()->InitApplication();
    if (prepare)
        prepare();
    // The version server has to listen before the login window opens, because that window's check
    // goes to it.
    if (opening != Direct) {
        if (!versions_.start()) {
            qWarning("MainWindowFixture: the version server does not start");
            return nullptr;
        }
        App()->OpenLoginWindow(true);
    }
    // Here the login window opens the main window itself. After AfterSignIn the code below does
    // it, with the login window already up.
    if (opening == ThroughLoginWindow)
        return signInThroughLoginWindow();
    App()->OpenMainWindow();
    window_ = App()->GetMainWindow();
    return window_;
}

mainwindow *MainWindowFixture::openSignedIn(PlatformServerProcess &server)
{
    if (!server.start(PlatformServerProcess::sampleScenario())) {
        qWarning("MainWindowFixture: the platform server does not start");
        return nullptr;
    }
    // After start(), which settles the port, and before open(), whose hook already signs in.
    server.serveTheProgram();
    int signIn = -1;
    // The hook runs inside open(), so the reference to the local is still valid. When the sign-in
    // alone fails, window_ stays set and close() still deletes that window.
    mainwindow *window = open(AfterSignIn, [&signIn] { signIn = signInSampleHost(); });
    if (!window || signIn != 0) {
        qWarning("MainWindowFixture: the sample host did not sign in (%d)", signIn);
        return nullptr;
    }
    window->form->toggle->setChecked(false);
    if (!QTest::qWaitForWindowExposed(window)) {
        qWarning("MainWindowFixture: the main window was not exposed");
        return nullptr;
    }
    return window;
}

// True means that the form was filled in and the button clicked, not that the sign-in succeeded;
// signInThroughLoginWindow() waits for that.
bool MainWindowFixture::typeSignIn(QWidget *login)
{
    auto *account =
        login ? login->findChild<QLineEdit *>(QStringLiteral("telvarZorbAccEdit")) : nullptr;
    auto *password =
        login ? login->findChild<QLineEdit *>(QStringLiteral("passwordLineEdit")) : nullptr;
    auto *button = login ? login->findChild<QPushButton *>(QStringLiteral("loginBtn")) : nullptr;
    if (!account || !password || !button) {
        qWarning("MainWindowFixture: no login form");
        return false;
    }
    // A login window after a sign-in shows the remembered account already.
    account->clear();
    password->clear();
    // Key clicks add to what a field holds: without the clearing, a remembered host01 would become
    // host01host01.
    QTest::keyClicks(account, QStringLiteral("host01"));
    QTest::keyClicks(password, QStringLiteral("castrel123"));
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

mainwindow *MainWindowFixture::signInThroughLoginWindow()
{
    if (!typeSignIn(App()->GetLoginWindow()))
        return nullptr;
    if (!QTest::qWaitFor(
            [] { return App()->GetMainWindow() && App()->GetMainWindow()->isVisible(); }, 30000)) {
        qWarning("MainWindowFixture: the sign-in did not open the main window");
        return nullptr;
    }
    window_ = App()->GetMainWindow();
    return window_;
}

// A second call does nothing. The engine is stopped even when no window was opened.
void MainWindowFixture::close()
{
    if (closed_)
        return;
    closed_ = true;
    if (window_) {
        window_->close();
        delete window_;
        window_ = nullptr;
    }
    App()->StopEngine();
}

bool MainWindowFixture::serveChat()
{
    if (!chat_.start())
        return false;
    // The port is known once chat_ has started, so the settings are written after it.
    AppSettings::instance().setValue(QStringLiteral("Chat/Host"), QStringLiteral("127.0.0.1"));
    AppSettings::instance().setValue(QStringLiteral("Chat/Port"), QString::number(chat_.port()));
    return true;
}

int MainWindowFixture::signInSampleHost()
{
    AccountInfo account;
    account.Username = "host01";
    account.Password = "castrel123";
    account.AccountType = 8;
    // Stays -1 if the callback does not run. The callback writes to this local, so it has to come
    // before requestPasswordLogin returns.
    int result = -1;
    requestPasswordLogin(account,
                         [&result](const int &status, const std::string &) { result = status; });
    return result;
}

bool MainWindowFixture::useCanvas(mainwindow *window, const QSize &size)
{
    config_t *profile = window->ProfileConfig();
    config_set_int(profile, "Video", "OutputCType", 1);
    // Base and output get the same size, so nothing is scaled: 640 x 360 sets both widths to 640.
    // The size must not be negative, as the cast to unsigned would make it huge.
    for (const char *key : {"BaseCX", "OutputCX"})
        config_set_uint(profile, "Video", key, uint64_t(size.width()));
    for (const char *key : {"BaseCY", "OutputCY"})
        config_set_uint(profile, "Video", key, uint64_t(size.height()));
    return window->ApplyVideoSettings() == 0;
}

// The id is captured by value because the hook runs after this call has returned. With no matching
// room, the chooser's current choice is confirmed; with several, the last match.
std::function<void(RoomChannelsDialog *)> MainWindowFixture::pickRoom(const std::string &roomId)
{
    return [roomId](RoomChannelsDialog *chooser) {
        QComboBox *rooms = chooser->comboBox();
        for (int i = 0; i < rooms->count(); ++i) {
            if (rooms->itemData(i).value<RoomInfo>().roomid == roomId)
                rooms->setCurrentIndex(i);
        }
        chooser->confirmButton()->click();
    };
}
