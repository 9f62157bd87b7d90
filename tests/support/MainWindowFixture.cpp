#include "support/MainWindowFixture.h"

#include "app/AppSettings.h"
#include "app/ObsManager.h"
#include "session/PlatformRequests.h"
#include "session/SessionData.h"
#include "studio/mainwindow.h"

#include <obs.h>

mainwindow *MainWindowFixture::open(Opening opening, const std::function<void()> &prepare)
{
    App()->InitApplication();
    if (prepare)
        prepare();
    if (opening == AfterSignIn) {
        if (!versions_.start()) {
            qWarning("MainWindowFixture: the version server does not start");
            return nullptr;
        }
        App()->OpenLoginWindow(true);
    }
    App()->OpenMainWindow();
    window_ = App()->GetMainWindow();
    return window_;
}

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
    obs_wait_for_destroy_queue();
    obs_shutdown();
}

bool MainWindowFixture::serveChat()
{
    if (!chat_.start())
        return false;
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
    int result = -1;
    requestPasswordLogin(account,
                         [&result](const int &status, const std::string &) { result = status; });
    return result;
}
