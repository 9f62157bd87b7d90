#pragma once

#include "session/AccountInfo.h"

#include <QByteArray>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QRegExp>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <string>

namespace Ui {
class LoginWindow;
}
class QRegExpValidator;
class QTimer;
class QtWaitingSpinner;

// The sign-in window. The application object shows it at start (firstStart true) and after a
// logout (false). The host picks an account type (phone number with an SMS code, Telvar or
// Quellin passport), signs in with password, SMS code, a provider's web sign-in or, at start,
// automatically with the saved ticket. A successful sign-in saves the account, asks for the main
// window (showMainWindow) and closes this one; closing it after a logout without a new sign-in
// asks to shut the hidden main window's engine side down (closedWithoutSignIn). The application
// object connects both. Every show runs the version check first.
//
// Platform results arrive on other threads; the static result handlers hand them to the GUI thread
// through a guarded pointer, so a result that arrives after the window closed is dropped.
class loginwindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit loginwindow(bool firstStart, QWidget *parent = nullptr);
    ~loginwindow() override;

    // Starts a sign-in of currentAccount on the global thread pool, with the ban-list request
    // beside it.
    void login(bool byTicket);
    // Selects an account type (6, 8 or 11) and reshapes the form for it.
    void switchAccountType(int type);
    void restoreAccount(int type);
    void restoreCheckedAccount();

    // Results of the sign-in and SMS-code requests; any thread.
    static void onLoginResult(QPointer<loginwindow> window, int code, const std::string &message);
    static void onPhoneCodeResult(QPointer<loginwindow> window, int code,
                                  const std::string &message);

    // The web sign-in: the browser's result text (any thread), its decoding (GUI thread).
    static void onBrowserLoginData(QPointer<loginwindow> window, const char *text);
    void applyThirdLoginData(const QStringList &parts);
    // Fills record with every field of the payload's JSON object (a top-level array gives an
    // empty object, so the fallbacks of AccountInfo::fromJson). False, leaving record untouched,
    // when the payload does not decrypt to a JSON document.
    static bool decodeThirdLoginData(const char *payload, AccountInfo &record);

    const AccountInfo &account() const { return currentAccount; }

signals:
    void quit();
    // The sign-in succeeded: the main window opens, then this window closes.
    void showMainWindow();
    // A window opened after a logout (not the first start) closes without a sign-in.
    void closedWithoutSignIn();

public slots:
    void on_closeButton_clicked();
    void on_mobileAccount_toggled(bool isToggled);
    void on_telvarAccount_toggled(bool isToggled);
    void on_quellinAccount_toggled(bool isToggled);
    void on_authCodeBtn_clicked();
    void on_rememberPwd_toggled(bool isToggled);
    void on_autoLogin_toggled(bool isToggled);
    void on_loginBtn_clicked();
    void on_registerBtn_clicked();
    void on_forgotPwdBtn_clicked();
    void on_wechatBtn_clicked();
    void on_weiboBtn_clicked();
    void on_qqBtn_clicked();
    void receiveShow();
    void onWebViewUrlChanged(QUrl url);
    void checkUpdateFinished(int code, QByteArray byteArray, QString url);
    // One second of the SMS-code countdown (the countdown timer's slot).
    void countdownTick();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

    // A sign-in succeeded: open the main window and close this one.
    void finishSignIn();

    // Saved accounts (AccountStore, GUI thread only). loadAccounts fills accountMap from
    // "ua.byte" and checks the radio button (mobileAccount, telvarAccount, quellinAccount) of the
    // default record; the constructor calls it once, before the window shows anything.
    void loadAccounts();
    // Stores the record as the default of its kind and rewrites "ua.byte"; an empty record
    // changes nothing.
    void saveAccount(AccountInfo account);

    // One saved record per account kind, ascending by kind.
    QMap<int, AccountInfo> accountMap;

private:
    void handleLoginResult(int code, const std::string &message);
    void stopSpinner();
    void openPassportPage(bool registration);
    void showProviderPage(const QString &title, const QString &url);

    AccountInfo currentAccount;
    bool firstStart = false;
    bool loginSucceeded = false;
    // Set by the close: results that arrive later are dropped (a modal alert or dialog of a
    // closed window would outlive its parent, which is deleted on close).
    bool closed = false;
    // Set while loadAccounts runs: the radio buttons it checks must not save a half-loaded map.
    bool loadingAccounts = false;
    std::unique_ptr<Ui::LoginWindow> ui;
    QPointer<QtWaitingSpinner> waitingSpinner;
    QRegExp phoneRegExp;
    QRegExpValidator *phoneValidator = nullptr;
    QTimer *countdownTimer = nullptr;
    int countdownSeconds = 60;
};
