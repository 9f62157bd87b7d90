#include "session/loginwindow.h"

#include "app/ObsManager.h"

#include "ui_loginwindow.h"

#include <QCloseEvent>

loginwindow::loginwindow(bool firstStart, QWidget *parent)
    : QMainWindow(parent)
    , firstStart(firstStart)
    , ui(new Ui::LoginWindow)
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
