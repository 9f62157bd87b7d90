#include "session/loginwindow.h"

#include "app/ObsManager.h"
#include "session/AccountStore.h"

#include "ui_loginwindow.h"

#include <QCloseEvent>
#include <QRadioButton>

loginwindow::loginwindow(bool firstStart, QWidget *parent)
    : QMainWindow(parent)
    , firstStart(firstStart)
    , ui(new Ui::loginwindow)
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    ui->setupUi(this);
    resize(620, 380);
}

loginwindow::~loginwindow() = default;

void loginwindow::on_closeButton_clicked()
{
    emit quit();
    close();
}

void loginwindow::checkUpdateFinished(int, QByteArray, QString) {}

void loginwindow::finishSignIn()
{
    loginSucceeded = true;
    if (ObsManager *app = App())
        app->OpenMainWindow();
    close();
}

void loginwindow::closeEvent(QCloseEvent *event)
{
    if (!firstStart && !loginSucceeded) {
        if (ObsManager *app = App())
            app->ShutdownMainWindow();
    }
    event->accept();
}

void loginwindow::loadAccounts()
{
    const int defaultKind = AccountStore().load(accountMap);
    const char *button = defaultKind == 6    ? "mobileAccount"
                         : defaultKind == 8  ? "telvarAccount"
                         : defaultKind == 11 ? "quellinAccount"
                                             : nullptr;
    if (button) {
        if (auto *radio = findChild<QRadioButton *>(QLatin1String(button)))
            radio->setChecked(true);
    }
}

void loginwindow::saveAccount(AccountInfo account)
{
    AccountStore().save(accountMap, std::move(account));
}
