#include "session/loginwindow.h"

#include "base/AppSettings.h"
#include "base/PlatformUtil.h"
#include "base/PostToGuiThread.h"
#include "platform/browser/ShowBrowser.h"
#include "platform/security/SecurityUtil.h"
#include "session/AccountStore.h"
#include "session/PlatformRequests.h"
#include "session/SessionData.h"
#include "session/StringUtil.h"
#include "session/WebSignIn.h"
#include "update/UpdateDialog.h"
#include "update/UpdateManifest.h"
#include "update/VersionCheck.h"
#include "widgets/QtWaitingSpinner.h"
#include "widgets/alertdialog.h"

#include "ui_loginwindow.h"

#include <QCloseEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRadioButton>
#include <QRegExpValidator>
#include <QScreen>
#include <QTimer>
#include <QUrlQuery>
#include <QtConcurrent>

namespace {

// These numbers are the keys of accountMap, the AccountType sent with a password sign-in and the
// default kind that AccountStore returns, so all three uses must agree.
constexpr int PhoneAccount = 6;
constexpr int TelvarAccount = 8;
constexpr int QuellinAccount = 11;

QString fromUtf8(const std::string &bytes)
{
    // The size is passed along, so a zero byte does not end the text here, unlike in toQString.
    return QString::fromUtf8(bytes.data(), int(bytes.size()));
}

std::string toUtf8(const QString &text)
{
    return text.toUtf8().toStdString();
}

} // namespace

loginwindow::loginwindow(bool firstStart, QWidget *parent)
    : QMainWindow(parent)
    , firstStart(firstStart)
    , ui(new Ui::LoginWindow)
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    ui->setupUi(this);

    resize(620, 380);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Centres the window by the primary screen's size: 1920 x 1080 gives (650, 350). A screen 600
    // wide gives x = -10; if no monitor holds that point, the window goes to the origin.
    int x = (screen.width() - 620) / 2;
    int y = (screen.height() - 380) / 2;
    if (!isPointOnAnyMonitor(x, y)) {
        x = 0;
        y = 0;
    }
    setGeometry(x, y, 620, 380);

    phoneRegExp = QRegExp(QStringLiteral("1[3|5|7|8|][0-9]{9}"));
    phoneValidator = new QRegExpValidator(phoneRegExp, this);

    // Checking a radio button while loading refills the check boxes, whose slots would save the
    // account at once; the flag holds those saves back until the stored records are in place.
    loadingAccounts = true;
    loadAccounts();
    loadingAccounts = false;
    if (currentAccount.isEmpty())
        ui->telvarAccount->setChecked(true);

    countdownTimer = new QTimer(this);
    connect(countdownTimer, &QTimer::timeout, this, &loginwindow::countdownTick);
}

loginwindow::~loginwindow()
{
    // The row that is out of the column has no parent to delete it.
    if (!ui->authHorizontalLayout->parent())
        delete ui->authHorizontalLayout;
}

void loginwindow::on_closeButton_clicked()
{
    // quit goes out before the close, whose event can emit closedWithoutSignIn as well when this
    // is not the first start.
    emit quit();
    close();
}

void loginwindow::on_mobileAccount_toggled(bool isToggled)
{
    // A change of type also toggles the button that loses the check; only the one that gains it
    // may switch the form.
    if (isToggled)
        switchAccountType(PhoneAccount);
}

void loginwindow::on_telvarAccount_toggled(bool isToggled)
{
    if (isToggled)
        switchAccountType(TelvarAccount);
}

void loginwindow::on_quellinAccount_toggled(bool isToggled)
{
    if (isToggled)
        switchAccountType(QuellinAccount);
}

// Makes the stored record of the type the working copy and checks its radio button, but leaves the
// input fields alone; switchAccountType fills those.
void loginwindow::restoreAccount(int type)
{
    if (!accountMap.contains(type))
        accountMap.insert(type, AccountInfo());
    // A copy, so what the host types stays out of accountMap until saveAccount.
    currentAccount = accountMap.value(type);
    // An empty record does not know its type yet; login and the choice between code and password
    // field depend on it.
    if (currentAccount.isEmpty())
        currentAccount.AccountType = type;

    // When a toggled slot led here, the button is checked already and setChecked emits nothing,
    // which ends the recursion.
    if (type == PhoneAccount)
        ui->mobileAccount->setChecked(true);
    else if (type == TelvarAccount)
        ui->telvarAccount->setChecked(true);
    else if (type == QuellinAccount)
        ui->quellinAccount->setChecked(true);
    ui->errorLabel->clear();
}

// Drops the record of a failed sign-in, which may have come from a web provider, and returns to
// the type on screen. The typed text stays in the fields for another try.
void loginwindow::restoreCheckedAccount()
{
    currentAccount.clear();
    if (ui->mobileAccount->isChecked())
        restoreAccount(PhoneAccount);
    else if (ui->telvarAccount->isChecked())
        restoreAccount(TelvarAccount);
    else if (ui->quellinAccount->isChecked())
        restoreAccount(QuellinAccount);
}

void loginwindow::switchAccountType(int type)
{
    // Must come first, as the fields below are filled from currentAccount.
    restoreAccount(type);
    if (type != PhoneAccount && type != TelvarAccount && type != QuellinAccount)
        return;

    QLineEdit *accountEdit = ui->telvarZorbAccEdit;
    QVBoxLayout *column = ui->verticalLayout_8;
    if (type == PhoneAccount) {
        accountEdit->setPlaceholderText(tr("输入手机号"));
        accountEdit->setValidator(phoneValidator);
        accountEdit->setText(fromUtf8(currentAccount.Username));

        ui->passwordLineEdit->hide();
        column->removeWidget(ui->passwordLineEdit);
        // Position 2 of the column holds either the SMS code row or the password field. The index
        // test keeps the row from being inserted twice when the phone type is chosen again.
        if (column->indexOf(ui->authHorizontalLayout) < 0)
            column->insertLayout(2, ui->authHorizontalLayout);
        ui->authCodeBtn->show();
        ui->authCodeEdit->show();

        ui->autoLogin->show();
        ui->rememberPwd->hide();
        ui->autoLogin->setChecked(currentAccount.isautologin);
        ui->registerBtn->hide();
        ui->forgotPwdBtn->hide();
        return;
    }

    ui->registerBtn->setText(type == TelvarAccount ? tr("注册Telvar通行证")
                                                   : tr("注册Quellin通行证"));
    accountEdit->setPlaceholderText(tr("输入账号"));
    // Takes the phone number check off the shared account field; otherwise it would also apply to
    // the names of the other two types.
    accountEdit->setValidator(nullptr);
    accountEdit->setText(fromUtf8(currentAccount.Username));

    ui->authCodeBtn->hide();
    ui->authCodeEdit->hide();
    column->removeItem(ui->authHorizontalLayout);
    ui->passwordLineEdit->setText(fromUtf8(currentAccount.Password));
    ui->passwordLineEdit->show();
    // Between Telvar and Quellin the field is already in the column, so it is taken out before it
    // is put back at position 2.
    column->removeWidget(ui->passwordLineEdit);
    column->insertWidget(2, ui->passwordLineEdit);

    ui->autoLogin->show();
    ui->rememberPwd->show();
    ui->registerBtn->show();
    ui->forgotPwdBtn->show();
    // If the box changes, its slot writes the same value back into currentAccount and, once
    // loading is over, saves the record.
    ui->autoLogin->setChecked(currentAccount.isautologin);
    ui->rememberPwd->setChecked(currentAccount.isrememberpwd);
}

void loginwindow::on_authCodeBtn_clicked()
{
    const QString phone = ui->telvarZorbAccEdit->text();
    if (phone.isEmpty()) {
        ui->errorLabel->setText(tr("请输入手机号码!"));
        return;
    }
    // Disabled before the request starts, so one countdown allows one request. The button comes
    // back when the countdown ends, not when the result arrives; a failed request waits just as
    // long.
    ui->authCodeBtn->setEnabled(false);
    ui->authCodeBtn->setText(QString::number(countdownSeconds) + tr("秒后重新发送"));
    countdownTimer->start(1000);

    qDebug("获取手机验证码:%s", qUtf8Printable(phone));
    // The task may outlive the window. It only carries the guard along, and the pointer is tested
    // on the GUI thread.
    QPointer<loginwindow> self(this);
    QtConcurrent::run([self, phone = toUtf8(phone)] {
        requestPhoneCode(phone, [self](int code, const std::string &message) {
            onPhoneCodeResult(self, code, message);
        });
    });
}

void loginwindow::countdownTick()
{
    // n is the value before the decrement. From 60, the first tick shows 59; the sixtieth finds n
    // = 1, stops the timer and restores 60 for the next request.
    const int n = countdownSeconds--;
    if (n == 1) {
        countdownTimer->stop();
        countdownSeconds = 60;
        ui->authCodeBtn->setText(tr("获取验证码"));
        ui->authCodeBtn->setEnabled(true);
        return;
    }
    ui->authCodeBtn->setText(QString::number(n - 1) + tr("秒后重新发送"));
}

// Called on the request's pool thread, so it touches no widget and posts copies of the guard and
// the message.
void loginwindow::onPhoneCodeResult(QPointer<loginwindow> window, int code,
                                    const std::string &message)
{
    if (code == 0)
        qDebug("获取验证码成功");
    else
        qDebug("%d：获取验证码失败", code);
    postToGuiThread([window, message] {
        // The guard covers a deleted window, closed one that is shut but still exists.
        if (window && !window->closed)
            window->ui->errorLabel->setText(toQString(message));
    });
}

void loginwindow::on_rememberPwd_toggled(bool isToggled)
{
    currentAccount.isrememberpwd = isToggled;
    // Saved at once, so the choice is kept even if the host never signs in.
    if (!loadingAccounts)
        saveAccount(currentAccount);
}

void loginwindow::on_autoLogin_toggled(bool isToggled)
{
    currentAccount.isautologin = isToggled;
    if (!loadingAccounts)
        saveAccount(currentAccount);
}

void loginwindow::on_loginBtn_clicked()
{
    ui->errorLabel->clear();
    // Trims both ends and shortens inner runs of white space to one space, so input of blanks
    // alone counts as empty below.
    const QString account = ui->telvarZorbAccEdit->text().simplified();
    // For a phone account the SMS code takes the password's place and travels in the same Password
    // field.
    const QString password =
        (currentAccount.AccountType == PhoneAccount ? ui->authCodeEdit->text()
                                                    : ui->passwordLineEdit->text())
            .simplified();
    if (account.isEmpty()) {
        ui->errorLabel->setText(tr("账号不能为空!"));
        return;
    }
    if (password.isEmpty()) {
        ui->errorLabel->setText(tr("密码不能为空!"));
        return;
    }
    // Stored only after both checks have passed; accountMap is not touched until the sign-in
    // succeeds.
    currentAccount.Username = toUtf8(account);
    currentAccount.Password = toUtf8(password);
    login(false);
}

// Starts a sign-in with currentAccount: by ticket with the saved uuid and AccessToken, otherwise
// with user name and password. It returns at once; handleLoginResult gets the outcome.
void loginwindow::login(bool byTicket)
{
    // A sign-in under way (the button pressed while the automatic one starts) keeps no spinner.
    stopSpinner();
    auto *spinner = new QtWaitingSpinner(ui->widget_2, true, true);
    spinner->setAttribute(Qt::WA_DeleteOnClose);
    spinner->setCornerRoundness(70);
    spinner->setMinTrailOpacity(15);
    spinner->setTrailFadePercent(70);
    spinner->setSpokeCount(12);
    spinner->setSpokeLength(10);
    spinner->setSpokeWidth(5);
    spinner->setInnerRadius(10);
    spinner->setTurnsPerSecond(2);
    spinner->setSpokeColor(QColor(81, 4, 71));
    spinner->start();
    waitingSpinner = spinner;

    loginSucceeded = false;

    QPointer<loginwindow> self(this);
    // Runs on the pool thread that delivers the result, hence the guard instead of this.
    auto callback = [self](int code, const std::string &message) {
        onLoginResult(self, code, message);
    };
    // The task works on its own copy, which the adapter fills in, so the host can go on using the
    // form. The lambdas are mutable because of that write; the filled account comes back through
    // loggedInAccount.
    AccountInfo account = currentAccount;
    if (byTicket) {
        qDebug().noquote() << QStringLiteral("开始免密登录，账号：") + fromUtf8(account.Username);
        QtConcurrent::run([account, callback]() mutable { requestTicketLogin(account, callback); });
    } else {
        qDebug("开始登录，账号：%s，类型:%d", account.Username.c_str(), account.AccountType);
        QtConcurrent::run(
            [account, callback]() mutable { requestPasswordLogin(account, callback); });
    }
    // Runs beside the sign-in, which does not wait for it; if it fails, that is only logged.
    QtConcurrent::run([] { requestChannelBanList(); });
}

void loginwindow::onLoginResult(QPointer<loginwindow> window, int code, const std::string &message)
{
    if (code == 0)
        qDebug("%d：登录成功", code);
    else if (code == 2)
        qDebug("%d：登录成功，但不是艺人", code);
    else
        qDebug("%d：登录失败，服务器错误", code);
    postToGuiThread([window, code, message] {
        if (window && !window->closed)
            window->handleLoginResult(code, message);
    });
}

void loginwindow::handleLoginResult(int code, const std::string &message)
{
    if (code == 0) {
        // Brings in what the platform added, such as uuid and AccessToken; saving it lets a later
        // start sign in by ticket.
        currentAccount = currentUserSnapshot();
        saveAccount(currentAccount);
        finishSignIn();
        return;
    }
    if (code == 2) {
        restoreCheckedAccount();
        // Stopped before the alert, so the window does not go on spinning behind it.
        stopSpinner();
        alertdialog alert(this);
        alert.showAlert(toQString(message), nullptr, false);
        return;
    }
    loggedInAccount.clear();
    // Must precede the error text: restoreAccount clears errorLabel and would wipe the message.
    restoreCheckedAccount();
    ui->errorLabel->setText(toQString(message));
    stopSpinner();
}

void loginwindow::stopSpinner()
{
    if (waitingSpinner) {
        waitingSpinner->stop();
        delete waitingSpinner;
    }
}

void loginwindow::finishSignIn()
{
    // Set before close(), as closeEvent would otherwise report a window closed without sign-in on
    // a later start. showMainWindow goes out while this window is still open.
    loginSucceeded = true;
    emit showMainWindow();
    close();
}

void loginwindow::checkUpdateFinished(int code, QByteArray byteArray, QString)
{
    // The check of a window that has closed meanwhile has nobody to answer.
    if (closed)
        return;
    const VersionDocument newest = parseVersionDocument(byteArray);
    // A document that names no version (an error page, a hostile server) is no answer either.
    if (code != 200 || !newest.valid) {
        qDebug("检查更新失败");
        alertdialog alert(this);
        alert.showAlert(
            tr("检测更新信息失败，请检查网络连接是否完好"), [this] { emit quit(); }, false);
        return;
    }
    if (isForcedUpdate(currentVersion(), newest.version, newest.force)) {
        qDebug("需要强制更新，版本号为%s", qUtf8Printable(newest.version));
        UpdateDialog dialog(newest.version, newest.force, this);
        dialog.exec();
        return;
    }
    if (firstStart && !currentAccount.isEmpty() && currentAccount.isautologin)
        login(true);
}

void loginwindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Runs at each show, not once per window.
    updateActionTriggered(this);
}

void loginwindow::closeEvent(QCloseEvent *event)
{
    // From here on late results of the sign-in, the SMS code, the browser and the update check are
    // dropped, even though the object may still exist.
    closed = true;
    if (waitingSpinner)
        waitingSpinner->stop();
    // Tells a closed window apart from a finished sign-in; on the first start the signal is not
    // sent.
    if (!firstStart && !loginSucceeded)
        emit closedWithoutSignIn();
    event->accept();
}

void loginwindow::receiveShow()
{
    show();
}

void loginwindow::openPassportPage(bool registration)
{
    QString page;
    if (currentAccount.AccountType == TelvarAccount) {
        page = AppSettings::instance().value(QStringLiteral("Passport/TelvarSite")) +
               (registration ? QStringLiteral("/reg/") : QStringLiteral("/password/"));
    } else if (currentAccount.AccountType == QuellinAccount) {
        page = AppSettings::instance().value(QStringLiteral("Passport/QuellinSite")) +
               (registration ? QStringLiteral("/register") : QStringLiteral("/resetpwd"));
    } else {
        // A phone account has no passport page, and its two buttons are hidden.
        return;
    }
    QDesktopServices::openUrl(QUrl::fromUserInput(page));
}

void loginwindow::on_registerBtn_clicked()
{
    openPassportPage(true);
}

void loginwindow::on_forgotPwdBtn_clicked()
{
    openPassportPage(false);
}

void loginwindow::showProviderPage(const QString &title, const QString &url)
{
    // utf16() gives pointers into title and url, which stay valid until this function returns.
    ShowBrowser(winId(), reinterpret_cast<const char16_t *>(title.utf16()),
                reinterpret_cast<const char16_t *>(url.utf16()), makeBrowserCallback(this));
}

void loginwindow::on_qqBtn_clicked()
{
    showProviderPage(tr("QQ登录"), qqLoginUrl());
}

void loginwindow::on_wechatBtn_clicked()
{
    showProviderPage(tr("微信登录"), wechatLoginUrl());
}

void loginwindow::on_weiboBtn_clicked()
{
    showProviderPage(tr("微博登录"), weiboLoginUrl());
}

void loginwindow::onBrowserLoginData(QPointer<loginwindow> window, const char *text)
{
    const QByteArray decoded = QByteArray::fromPercentEncoding(QByteArray(text));
    // "data=4A4B" gives the parts "data" and "4A4B". Text without "=" or with a second one does
    // not give two parts and is ignored, as is null text, which reads as empty.
    const QStringList parts = QString::fromUtf8(decoded).split(QLatin1Char('='));
    if (parts.size() != 2 || parts.at(0) != QLatin1String("data"))
        return;
    postToGuiThread([window, parts] {
        if (window && !window->closed)
            window->applyThirdLoginData(parts);
    });
}

void loginwindow::applyThirdLoginData(const QStringList &parts)
{
    // A payload that does not decode leaves the default record: the sign-in still runs, and the
    // platform's refusal tells the host that the web sign-in did not work.
    AccountInfo record;
    // value(1) gives an empty string if the part is missing, where at(1) would require it to
    // exist.
    decodeThirdLoginData(parts.value(1).toUtf8().constData(), record);
    // Replaces the working copy, type included; if the sign-in fails, restoreCheckedAccount brings
    // back the record of the type on screen.
    currentAccount = record;
    login(false);
}

// Undoes the payload in order: hexadecimal text to bytes, decryption, then JSON into the record.
// False leaves the record as the caller passed it.
bool loginwindow::decodeThirdLoginData(const char *payload, AccountInfo &record)
{
    std::string cipher;
    hexToBytes(QByteArray(payload), cipher);
    char *plain = nullptr;
    const std::string key =
        toUtf8(AppSettings::instance().value(QStringLiteral("Security/WebSignInKey")));
    if (SecurityUtil::DesDecrypt(cipher, plain, key) < 0 || !plain)
        return false;
    // Copies the text up to its first zero byte, so the decrypted buffer can be released right
    // after.
    const QByteArray json(plain);
    delete[] plain;

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    // The payload is the platform's own record, made by its web site under the web sign-in
    // key: every field is taken (a top-level array reads as an empty object).
    record.fromJson(document.object());
    return true;
}

// The other way in for a web sign-in: an address with the application's own scheme carries the
// payload in its query, while ordinary page changes are ignored.
void loginwindow::onWebViewUrlChanged(QUrl url)
{
    if (!url.toString().startsWith(QLatin1String("morvane://")))
        return;
    // Fetched still encoded, so that the percent decoding happens in one place, the next step.
    const QString data = QUrlQuery(url).queryItemValue(QStringLiteral("data"), QUrl::FullyEncoded);
    const QString payload = QString::fromUtf8(QByteArray::fromPercentEncoding(data.toUtf8()));
    // Builds the same two-part list as onBrowserLoginData.
    applyThirdLoginData({QStringLiteral("data"), payload});
}

void loginwindow::loadAccounts()
{
    // accountMap has to be filled before a button is checked, since that leads to restoreAccount,
    // which reads it.
    const int defaultKind = AccountStore().load(accountMap);
    const char *button = defaultKind == PhoneAccount     ? "mobileAccount"
                         : defaultKind == TelvarAccount  ? "telvarAccount"
                         : defaultKind == QuellinAccount ? "quellinAccount"
                                                         : nullptr;
    // An unknown kind checks nothing here; if no account is current afterwards, the constructor
    // selects Telvar.
    if (button) {
        if (auto *radio = findChild<QRadioButton *>(QLatin1String(button)))
            radio->setChecked(true);
    }
}

void loginwindow::saveAccount(AccountInfo account)
{
    // account is this function's own copy, so moving it leaves the caller's currentAccount whole.
    AccountStore().save(accountMap, std::move(account));
}
