#pragma once

#include "session/AccountInfo.h"

#include <QByteArray>
#include <QMainWindow>
#include <QMap>
#include <QString>

#include <memory>

namespace Ui {
class loginwindow;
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

    // Saved accounts (AccountStore, GUI thread only). loadAccounts fills accountMap from
    // "ua.byte" and checks the radio button (mobileAccount, telvarAccount, quellinAccount) of the
    // default record; the constructor calls it once, before the window shows anything.
    void loadAccounts();
    // Stores the record as the default of its kind and rewrites "ua.byte"; an empty record
    // changes nothing.
    void saveAccount(AccountInfo account);

    bool firstStart = false;
    bool loginSucceeded = false;
    // One saved record per account kind, ascending by kind.
    QMap<int, AccountInfo> accountMap;
    std::unique_ptr<Ui::loginwindow> ui;
};
