#pragma once

#include <QByteArray>
#include <QMainWindow>
#include <QString>

#include <memory>

namespace Ui {
class LoginWindow;
}

// The sign-in window. The application object shows it at start (firstStart true) and after a
// logout (false). After a successful sign-in it opens the main window and closes itself; closing
// it after a logout without a new sign-in shuts the hidden main window's engine side down.
class loginwindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit loginwindow(bool firstStart, QWidget *parent = nullptr);
    ~loginwindow() override;

signals:
    void quit();
    void showMainWindow();

public slots:
    void on_closeButton_clicked();
    void checkUpdateFinished(int code, QByteArray byteArray, QString url);

protected:
    void closeEvent(QCloseEvent *event) override;

    // A sign-in succeeded: open the main window and close this one.
    void finishSignIn();

    bool firstStart = false;
    bool loginSucceeded = false;
    std::unique_ptr<Ui::LoginWindow> ui;
};
