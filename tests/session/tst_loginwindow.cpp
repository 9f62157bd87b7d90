#include "SessionTestSupport.h"

#include "app/ObsManager.h"
#include "base/AppSettings.h"
#include "platform/browser/ShowBrowser.h"
#include "platform/security/SecurityUtil.h"
#include "platform/socket/SocketClient.h"
#include "session/AccountStore.h"
#include "session/SessionData.h"
#include "session/WebSignIn.h"
#include "session/loginwindow.h"
#include "studio/mainwindow.h"
#include "support/AlertResponder.h"
#include "support/PlatformServerProcess.h"
#include "support/TestConfigRoot.h"
#include "support/VersionServer.h"
#include "update/UpdateDialog.h"
#include "widgets/QtWaitingSpinner.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Gives null when no child has both this object name and this type. Callers use the result at
// once, so a renamed widget in the form has to be renamed here too.
template<class T> T *child(QWidget *window, const char *name)
{
    return window->findChild<T *>(QLatin1String(name));
}

QLineEdit *edit(QWidget *w, const char *name)
{
    return child<QLineEdit>(w, name);
}

QString errorText(QWidget *w)
{
    return child<QLabel>(w, "errorLabel")->text();
}

// Index of the column's item that is the widget or a row holding it; -1 when none.
int rowOf(QLayout *column, QWidget *widget)
{
    for (int i = 0; i < column->count(); ++i) {
        QLayoutItem *item = column->itemAt(i);
        // Looks one level deep: the item is the widget itself, or a row layout that directly holds
        // it. A widget taken out of the column gives -1 although child() still finds it by name.
        if (item->widget() == widget || (item->layout() && item->layout()->indexOf(widget) >= 0))
            return i;
    }
    return -1;
}

// The spinner exists as a child only while a sign-in runs, so its presence is the sign. A null
// window counts as not signing in, which lets a wait end when success has deleted the window.
bool signingIn(QWidget *w)
{
    return w && w->findChild<QtWaitingSpinner *>();
}

// Tests visibility and not mere existence, because init only hides a main window left by an
// earlier test.
bool mainWindowShown()
{
    mainwindow *main = App()->GetMainWindow();
    return main && main->isVisible();
}

// Reads the store afresh on each call, so it sees what was written and not what the window holds.
// A type with no record gives a default AccountInfo, and the comparisons then fail on its empty
// fields.
AccountInfo savedAccount(int type)
{
    AccountStore::AccountMap accounts;
    AccountStore().load(accounts);
    return accounts.value(type);
}

// Writes one saved default account, as an earlier session would have left it.
void saveDefault(const AccountInfo &account)
{
    // Starts from an empty map and not from the stored one. A test that needs a second record
    // beside the first loads the map before saving, as savedAccountOpens does.
    AccountStore::AccountMap accounts;
    AccountStore().save(accounts, account);
}

// Carries a ticket and uuid but no password, so an automatic sign-in with this record can only go
// by the ticket.
AccountInfo telvarHost(bool autoLogin, const std::string &ticket = "ticket-10001")
{
    AccountInfo account;
    account.AccountType = 8;
    account.Username = "host01";
    account.uuid = "10001";
    account.AccessToken = ticket;
    account.isautologin = autoLogin;
    return account;
}

// The web site's result for a JSON record, encrypted with the key.
QByteArray webPayload(const QByteArray &json, const QString &key)
{
    // The ciphertext is arbitrary bytes, so it is written as hex, two digits per byte, to fit into
    // an address or a script string.
    const std::string cipher = SecurityUtil::DesEncrypt(json.toStdString(), key.toStdString());
    return QByteArray::fromStdString(cipher).toHex();
}

QString webKey()
{
    return AppSettings::instance().value(QStringLiteral("Security/WebSignInKey"));
}

// Acts on a real modal run once it is up.
void whenModal(std::function<void(QWidget *)> act)
{
    // Checks every 10 ms and arms itself again until a modal widget is active, then runs the
    // action once. The timer also fires inside the modal's own event loop, so this must be called
    // before the code that opens the dialog, which may not return until the dialog closes.
    QTimer::singleShot(10, [act] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) {
            whenModal(act);
            return;
        }
        act(modal);
    });
}

} // namespace

// Records the addresses the desktop would have opened.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QStringList urls;
public slots:
    // Has to be a slot named "open", because QDesktopServices calls the handler by that name.
    void open(const QUrl &url) { urls << url.toString(); }
};

class TestLoginWindow : public QObject
{
    Q_OBJECT

    TestConfigRoot config;
    PlatformServerProcess server;
    VersionServer versions;
    QTemporaryDir pages;

    // The window deletes itself when it closes, so callers keep it in a QPointer and see success
    // as a null pointer. FollowSignIn ties it to the application, which the tests that expect a
    // main window rely on. Tests that look at the form alone create the window directly and own it
    // through a QScopedPointer.
    loginwindow *openWindow(bool firstStart)
    {
        auto *window = new loginwindow(firstStart);
        window->setAttribute(Qt::WA_DeleteOnClose);
        App()->FollowSignIn(window);
        return window;
    }

    SocketOptions options() const
    {
        SocketOptions options = server.socketOptions();
        // Two seconds keeps an unanswered request well inside the 15-second waits used by the
        // tests.
        options.requestTimeoutMs = 2000;
        return options;
    }

    // The document has the version on its first line and whether the update is mandatory on its
    // second, as in "9.9.9\ntrue\n". An empty document stands for a missing file.
    void setVersion(const QByteArray &document) { QVERIFY(versions.setDocument(document)); }

    // Which field gets the secret depends on the window's current account type, so the radio
    // button must be set before this call. The click is handled synchronously: a sign-in that has
    // started already shows its spinner on return.
    void typeAndSignIn(loginwindow *window, const QString &account, const QString &password)
    {
        edit(window, "telvarZorbAccEdit")->setText(account);
        edit(window, window->account().AccountType == 6 ? "authCodeEdit" : "passwordLineEdit")
            ->setText(password);
        child<QPushButton>(window, "loginBtn")->click();
    }

private slots:
    void initTestCase()
    {
        // A second host whose account and password are two words each.
        const QJsonObject twoWords{{"username", "host 02"},
                                   {"password", "castrel 456"},
                                   {"loginType", 8},
                                   {"uuid", "10005"},
                                   {"nickname", "主播二号"},
                                   {"token", "token-10005"},
                                   {"ticket", "ticket-10005"},
                                   {"artist", true},
                                   {"artistRoom", "guild-1"},
                                   {"privileges", QJsonArray{privilege("1001", "guild-1", 2)}}};
        // The sample scenario is extended and not replaced, so the accounts of the other tests,
        // such as host01 and banned01, stay available.
        QVERIFY(server.start(
            extendedScenario(PlatformServerProcess::sampleScenario(), QJsonArray{twoWords})));
        // Follows server.start(), which the socket options depend on, and comes before the
        // application is initialised.
        SocketClient::SetOptions(options());
        QVERIFY(versions.start());
        App()->InitApplication();
    }

    // Qt Test runs this before every test function and every data row. Without it a record saved
    // by one sign-in would decide the account type with which the next window opens.
    void init()
    {
        QFile::remove(accountFilePath());
        setVersion("1.0.0\nfalse\n");
        loggedInAccount.clear();
        if (mainwindow *main = App()->GetMainWindow())
            main->hide();
    }

    // The sign-ins opened the main window: it goes while the test's configuration root is there,
    // since its shutdown writes global.ini into it.
    void cleanupTestCase()
    {
        delete App()->GetMainWindow();
        App()->StopEngine();
    }

    // The form as the window first shows it, and its reshaping per account type.
    void accountTypes()
    {
        // The window is never shown, so the version check that comes with showing it does not run
        // and the form can be examined by itself.
        QScopedPointer<loginwindow> window(new loginwindow(true));
        QCOMPARE(window->windowTitle(), QStringLiteral("Kuvo直播助手-登录"));
        QCOMPARE(window->size(), QSize(620, 380));
        QLineEdit *account = edit(window.data(), "telvarZorbAccEdit");
        QLineEdit *password = edit(window.data(), "passwordLineEdit");
        auto *column = child<QVBoxLayout>(window.data(), "verticalLayout_8");
        auto *authCode = child<QWidget>(window.data(), "authCodeEdit");
        auto *reg = child<QPushButton>(window.data(), "registerBtn");

        // No saved account: the Telvar passport.
        QVERIFY(child<QRadioButton>(window.data(), "telvarAccount")->isChecked());
        QCOMPARE(account->placeholderText(), QStringLiteral("输入账号"));
        QCOMPARE(reg->text(), QStringLiteral("注册Telvar通行证"));
        // Password and code fields share position 2 of the column. The one not in use is taken out
        // of the layout as well as hidden, hence -1 and not just another row.
        QCOMPARE(rowOf(column, password), 2);
        QCOMPARE(rowOf(column, authCode), -1);

        child<QRadioButton>(window.data(), "mobileAccount")->setChecked(true);
        QCOMPARE(window->account().AccountType, 6);
        QCOMPARE(account->placeholderText(), QStringLiteral("输入手机号"));
        // Only the phone type restricts what can be typed. Leaving the validator in place would
        // block ordinary account names after switching back, which is checked below.
        QVERIFY(account->validator());
        QVERIFY(password->isHidden());
        QCOMPARE(rowOf(column, authCode), 2);
        QVERIFY(!child<QWidget>(window.data(), "authCodeBtn")->isHidden());
        QVERIFY(child<QWidget>(window.data(), "rememberPwd")->isHidden());
        QVERIFY(reg->isHidden());
        QVERIFY(child<QWidget>(window.data(), "forgotPwdBtn")->isHidden());

        // Switches from the phone form and not from the first one, so everything the phone type
        // changed has to be undone: placeholder, validator, field position and hidden buttons.
        child<QRadioButton>(window.data(), "quellinAccount")->setChecked(true);
        QCOMPARE(account->placeholderText(), QStringLiteral("输入账号"));
        QVERIFY(!account->validator());
        QCOMPARE(rowOf(column, password), 2);
        QCOMPARE(rowOf(column, authCode), -1);
        QVERIFY(!password->isHidden());
        QVERIFY(child<QWidget>(window.data(), "authCodeEdit")->isHidden());
        QVERIFY(!reg->isHidden());
        QCOMPARE(reg->text(), QStringLiteral("注册Quellin通行证"));
    }

    // A saved default phone account opens on its type, and loading it writes nothing.
    void savedAccountOpens()
    {
        AccountInfo telvar = telvarHost(false);
        telvar.isrememberpwd = true;
        telvar.Password = "castrel123";
        saveDefault(telvar);
        AccountInfo phone;
        phone.AccountType = 6;
        phone.Username = "13800000000";
        phone.isautologin = true;
        AccountStore::AccountMap accounts;
        // Loads the map first so that the Telvar record is kept beside the phone record. The phone
        // account is saved last and is therefore the default on which the window opens.
        AccountStore().load(accounts);
        AccountStore().save(accounts, phone);

        QFile file(accountFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Taken before the window exists, because constructing it is what loads the record and
        // fills the widgets. Their change signals must not lead to a save.
        const QByteArray before = file.readAll();
        file.close();

        QScopedPointer<loginwindow> window(new loginwindow(true));
        QVERIFY(child<QRadioButton>(window.data(), "mobileAccount")->isChecked());
        QCOMPARE(edit(window.data(), "telvarZorbAccEdit")->text(), QStringLiteral("13800000000"));
        QVERIFY(child<QCheckBox>(window.data(), "autoLogin")->isChecked());
        QVERIFY(edit(window.data(), "passwordLineEdit")->isHidden());

        // The encryption is salted: any rewrite would change the bytes.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        file.close();

        // Switching shows the other type's saved record.
        child<QRadioButton>(window.data(), "telvarAccount")->setChecked(true);
        QCOMPARE(edit(window.data(), "telvarZorbAccEdit")->text(), QStringLiteral("host01"));
        QCOMPARE(edit(window.data(), "passwordLineEdit")->text(), QStringLiteral("castrel123"));
        QVERIFY(child<QCheckBox>(window.data(), "rememberPwd")->isChecked());
    }

    // Password sign-in against the local platform: what each outcome shows.
    void passwordSignIn_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("noServer");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("alert");
        QTest::addColumn<QStringList>("signedInAs"); // the platform's name and uuid; empty: none

        // The account is nothing but blanks, so it is empty once simplified and gets the message
        // for an empty account.
        QTest::newRow("empty account") << " \t "
                                       << "castrel123" << false << "账号不能为空!"
                                       << "" << QStringList();
        QTest::newRow("blank password") << "host01"
                                        << "   " << false << "密码不能为空!"
                                        << "" << QStringList();
        QTest::newRow("wrong password") << "host01"
                                        << "nope" << false << "账号或密码错误"
                                        << "" << QStringList();
        QTest::newRow("banned") << "banned01"
                                << "castrel123" << false << "您的账号已被封禁"
                                << "" << QStringList();
        // The credentials are correct here, but the account is not a host. That outcome goes to an
        // alert and leaves the message line empty.
        QTest::newRow("not a host")
            << "viewer01"
            << "castrel123" << false << ""
            << "您还未成为Kuvo的主播，请先在网站上申请成为主播" << QStringList();
        QTest::newRow("no server") << "host01"
                                   << "castrel123" << true << "服务端连接出现问题，请稍后重试"
                                   << "" << QStringList();
        // A pasted account or password keeps no surrounding blanks.
        QTest::newRow("signed in, both simplified") << "  host01 "
                                                    << "\tcastrel123 " << false << ""
                                                    << "" << QStringList{"host01", "10001"};
        // Runs of blanks inside count as one blank: the two-word account and its password.
        QTest::newRow("signed in, blanks inside") << " host \t 02 "
                                                  << "castrel  \t456" << false << ""
                                                  << "" << QStringList{"host 02", "10005"};
    }
    void passwordSignIn()
    {
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(bool, noServer);
        QFETCH(QString, error);
        QFETCH(QString, alert);
        QFETCH(QStringList, signedInAs);

        SocketOptions target = options();
        if (noServer)
            target.requestPort = 1; // nothing listens there
        SocketClient::SetOptions(target);
        // Created before the sign-in starts, so an alert raised during it is answered and counted.
        AlertResponder alerts;
        QPointer<loginwindow> window = openWindow(true);
        typeAndSignIn(window, account, password);
        // Ends when the spinner has gone or the window has been deleted. Rows refused for an empty
        // field may pass at once, while the row without a server has to wait for the failed
        // connection.
        QTRY_VERIFY_WITH_TIMEOUT(!signingIn(window), 15000);
        // Restored before the first check, because a failing check returns from the function and
        // would leave the dead port set for later tests.
        SocketClient::SetOptions(options());

        QCOMPARE(mainWindowShown(), !signedInAs.isEmpty());
        if (!signedInAs.isEmpty()) {
            // A window with WA_DeleteOnClose is deleted through the event loop, so it may still
            // exist for a moment after the main window has appeared.
            QTRY_VERIFY(window.isNull());
            const AccountInfo saved = savedAccount(8);
            // The saved name is the cleaned one: " host \t 02 " was typed and "host 02" is stored.
            QCOMPARE(QString::fromStdString(saved.Username), signedInAs.at(0));
            QCOMPARE(QString::fromStdString(saved.uuid), signedInAs.at(1));
            QVERIFY(saved.isdefaultaccount);
            QVERIFY(saved.Password.empty()); // not remembered
            return;
        }
        QVERIFY(window);
        QCOMPARE(errorText(window), error);
        QCOMPARE(alerts.count(), alert.isEmpty() ? 0 : 1);
        // Read for every failing row: with no alert raised, the last message is expected to be
        // empty.
        QCOMPARE(alerts.last().message, alert);
        QVERIFY(child<QWidget>(window, "widget_2")->isEnabled());
        QVERIFY(loggedInAccount.isEmpty());
        QVERIFY(window->account().Password.empty()); // reloaded from the saved record
        // The window never closed, so it has not deleted itself and the test must do it.
        delete window;
    }

    // The version check at every show decides: alert and quit, update dialog, or the automatic
    // ticket sign-in (first start only).
    void showAndVersionCheck_data()
    {
        QTest::addColumn<QByteArray>("version"); // empty: no "Version" document (404)
        QTest::addColumn<bool>("firstStart");
        QTest::addColumn<QString>("ticket");
        QTest::addColumn<QString>("outcome"); // signed in, error text, "alert", "update", "idle"

        QTest::newRow("ticket sign-in") << QByteArray("1.0.0\nfalse\n") << true << "ticket-10001"
                                        << "signed in";
        QTest::newRow("optional update, signs in")
            << QByteArray("9.9.9\nfalse\n") << true << "ticket-10001"
            << "signed in";
        QTest::newRow("stale ticket") << QByteArray("1.0.0\nfalse\n") << true << "old"
                                      << "token已失效，请重新登录";
        QTest::newRow("after a logout") << QByteArray("1.0.0\nfalse\n") << false << "ticket-10001"
                                        << "idle";
        QTest::newRow("mandatory update") << QByteArray("9.9.9\ntrue\n") << true << "ticket-10001"
                                          << "update";
        QTest::newRow("no version file") << QByteArray() << true << "ticket-10001"
                                         << "alert";
        // A server's own text as the version would reach the update dialog's title and the log.
        QTest::newRow("no version in the document")
            << QByteArray("<html>\ntrue\n") << true << "ticket-10001"
            << "alert";
        QTest::newRow("version line beyond the cap") << QByteArray(5000, '9') + "\ntrue\n"
                                                     << true << "ticket-10001"
                                                     << "alert";
    }
    void showAndVersionCheck()
    {
        QFETCH(QByteArray, version);
        QFETCH(bool, firstStart);
        QFETCH(QString, ticket);
        QFETCH(QString, outcome);

        saveDefault(telvarHost(true, ticket.toStdString()));
        setVersion(version);

        AlertResponder alerts;
        QPointer<loginwindow> window = openWindow(firstStart);
        QSignalSpy quit(window.data(), &loginwindow::quit);
        bool updateShown = false;
        if (outcome == QLatin1String("update")) {
            whenModal([&updateShown](QWidget *modal) {
                updateShown = qobject_cast<UpdateDialog *>(modal) != nullptr;
                modal->close();
            });
        }
        window->show();

        if (outcome == QLatin1String("signed in")) {
            QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 15000);
            QVERIFY(mainWindowShown());
            QVERIFY(server.waitForLog(QStringLiteral("queryToken uuid=10001")));
        } else if (outcome == QLatin1String("alert")) {
            QTRY_COMPARE_WITH_TIMEOUT(alerts.count(), 1, 15000);
            QCOMPARE(alerts.last().message,
                     QStringLiteral("检测更新信息失败，请检查网络连接是否完好"));
            QVERIFY(!alerts.last().cancelShown);
            QCOMPARE(quit.count(), 1); // confirming quits
            QVERIFY(!signingIn(window));
        } else if (outcome == QLatin1String("update")) {
            QTRY_VERIFY_WITH_TIMEOUT(updateShown, 15000);
            QVERIFY(!signingIn(window));
            QCOMPARE(alerts.count(), 0);
        } else if (outcome == QLatin1String("idle")) {
            // The check's own outcome is invisible here: answer it directly as the fetch would.
            window->checkUpdateFinished(200, version, QString());
            QVERIFY(!signingIn(window));
            QCOMPARE(alerts.count(), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(errorText(window), outcome, 15000);
            QVERIFY(!signingIn(window));
        }
        QVERIFY(!mainWindowShown() || outcome == QLatin1String("signed in"));
        delete window;
    }

    // The SMS-code button: request, message line and the 60-second countdown, tick by tick.
    void smsCountdown()
    {
        QScopedPointer<loginwindow> window(new loginwindow(true));
        child<QRadioButton>(window.data(), "mobileAccount")->setChecked(true);
        auto *button = child<QPushButton>(window.data(), "authCodeBtn");
        // Found by type alone, without an object name, so a further QTimer child in the window
        // could make this lookup return the wrong one.
        auto *timer = window->findChild<QTimer *>();

        // No number has been entered yet. The window refuses without starting the countdown, so
        // the button stays usable.
        button->click();
        QCOMPARE(errorText(window.data()), QStringLiteral("请输入手机号码!"));
        QVERIFY(button->isEnabled());
        QVERIFY(!timer->isActive());

        edit(window.data(), "telvarZorbAccEdit")->setText(QStringLiteral("13800000000"));
        button->click();
        // The button is locked and the countdown started by the click itself, before the server
        // has answered. The confirmation text comes later and therefore needs a wait.
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("60秒后重新发送"));
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 1000);
        QTRY_COMPARE_WITH_TIMEOUT(errorText(window.data()), QStringLiteral("验证码已发送"), 15000);
        QVERIFY(server.waitForLog(QStringLiteral("phoneCode phone=13800000000")));

        // Ticks are called directly to avoid waiting a minute. One tick takes 60 to 59, another 58
        // take it to 1, and the last reaches zero, which restores the text, enables the button and
        // stops the timer.
        window->countdownTick();
        QCOMPARE(button->text(), QStringLiteral("59秒后重新发送"));
        for (int i = 0; i < 58; ++i)
            window->countdownTick();
        QCOMPARE(button->text(), QStringLiteral("1秒后重新发送"));
        QVERIFY(!button->isEnabled());
        window->countdownTick();
        QCOMPARE(button->text(), QStringLiteral("获取验证码"));
        QVERIFY(button->isEnabled());
        QVERIFY(!timer->isActive());

        // A second countdown starts at 60 again.
        button->click();
        QCOMPARE(button->text(), QStringLiteral("60秒后重新发送"));
    }

    // Phone number and SMS code sign in like a password; blanks around a pasted code do not count.
    void smsSignIn()
    {
        QPointer<loginwindow> window = openWindow(true);
        // Selected before typing, so that typeAndSignIn fills the code field and not the password
        // field.
        child<QRadioButton>(window, "mobileAccount")->setChecked(true);
        typeAndSignIn(window, QStringLiteral("13800000000"), QStringLiteral(" 123456 ")); // pasted
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 15000);
        QVERIFY(mainWindowShown());
        // The record is stored under the phone type, 6, and not under the Telvar type the window
        // opened with.
        QCOMPARE(savedAccount(6).uuid, std::string("10002"));
    }

    // A result that arrives after the window has gone is dropped.
    void lateResultDropped()
    {
        // The server still receives and logs a muted request but does not answer it, which keeps
        // the sign-in pending while the window is deleted.
        QVERIFY(server.mute(QStringLiteral("login")));
        QPointer<loginwindow> window = openWindow(true);
        typeAndSignIn(window, QStringLiteral("host01"), QStringLiteral("castrel123"));
        QVERIFY(signingIn(window));
        delete window;
        // Any handling of the late result would replace this uuid, so finding it unchanged shows
        // that the result was dropped.
        loggedInAccount.uuid = "marker";
        // The request times out (1001) on its pool thread; its hand-over finds no window.
        QVERIFY(server.waitForLog(QStringLiteral("login")));
        // Waits until the pool thread has given up on the request. Only then can the hand-over be
        // in the event queue, and processEvents delivers it, so the check below does not pass
        // merely by being too early.
        QThreadPool::globalInstance()->waitForDone(15000);
        QCoreApplication::processEvents();
        QCOMPARE(loggedInAccount.uuid, std::string("marker"));
        QVERIFY(server.unmute(QStringLiteral("login")));
        loggedInAccount.clear();

        // Closed but not yet deleted: a late version answer shows nothing either.
        AlertResponder alerts;
        QPointer<loginwindow> closing = openWindow(true);
        // Deletion on close is only scheduled, so the object survives until events are processed.
        // That gap is what is tested: on an open window a 404 would raise the alert seen in the
        // "no version file" row.
        closing->close();
        QVERIFY(closing);
        closing->checkUpdateFinished(404, QByteArray(), QString());
        QCOMPARE(alerts.count(), 0);
        QTRY_VERIFY(closing.isNull());
    }

    // The passport pages follow the account type; the sites are settings.
    void passportPages()
    {
        AppSettings::instance().setValue(QStringLiteral("Passport/TelvarSite"),
                                         QStringLiteral("http://127.0.0.1:9/telvar"));
        AppSettings::instance().setValue(QStringLiteral("Passport/QuellinSite"),
                                         QStringLiteral("http://127.0.0.1:9/quellin"));
        UrlCatcher catcher;
        // Takes over all http addresses in the process, so the clicks open no real browser. The
        // handler is removed before the catcher goes out of scope, because Qt would otherwise keep
        // calling a destroyed object.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
        QScopedPointer<loginwindow> window(new loginwindow(true));
        child<QPushButton>(window.data(), "registerBtn")->click();
        child<QPushButton>(window.data(), "forgotPwdBtn")->click();
        child<QRadioButton>(window.data(), "quellinAccount")->setChecked(true);
        child<QPushButton>(window.data(), "registerBtn")->click();
        child<QPushButton>(window.data(), "forgotPwdBtn")->click();
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        // The list is in click order, so it also proves that the buttons follow the radio button
        // at the moment of the click. The two sites use different paths, for example /reg/ and
        // /register.
        QCOMPARE(catcher.urls, QStringList({"http://127.0.0.1:9/telvar/reg/",
                                            "http://127.0.0.1:9/telvar/password/",
                                            "http://127.0.0.1:9/quellin/register",
                                            "http://127.0.0.1:9/quellin/resetpwd"}));
    }

    // The providers' addresses, pieced together from the settings.
    void providerAddresses()
    {
        // Every setting gets its own value, so a mixed-up key would show in the result. The
        // addresses are compared as whole strings, which fixes the order of the parameters and the
        // unescaped redirect address.
        AppSettings &settings = AppSettings::instance();
        settings.setValue(QStringLiteral("WebLogin/QQBase"), QStringLiteral("https://q.example"));
        settings.setValue(QStringLiteral("WebLogin/QQClientId"), QStringLiteral("101"));
        settings.setValue(QStringLiteral("WebLogin/WechatBase"),
                          QStringLiteral("https://w.example"));
        settings.setValue(QStringLiteral("WebLogin/WechatClientId"), QStringLiteral("wx1"));
        settings.setValue(QStringLiteral("WebLogin/WeiboBase"),
                          QStringLiteral("https://b.example"));
        settings.setValue(QStringLiteral("WebLogin/WeiboClientId"), QStringLiteral("77"));
        settings.setValue(QStringLiteral("WebLogin/PlatformSite"),
                          QStringLiteral("http://kuvo.example"));
        QCOMPARE(qqLoginUrl(),
                 QStringLiteral("https://q.example/oauth2.0/authorize?response_type=code"
                                "&client_id=101&redirect_uri=http://kuvo.example"
                                "/login/qqLogin&state=accessinapp"));
        // The #wechat_redirect fragment has to come last, since everything after # is no longer
        // part of the query.
        QCOMPARE(wechatLoginUrl(),
                 QStringLiteral("https://w.example/connect/qrconnect?appid=wx1&redirect_uri="
                                "http://kuvo.example/login/weixinLogin&response_type=code"
                                "&scope=snsapi_login&state=accessinapp#wechat_redirect"));
        QCOMPARE(weiboLoginUrl(),
                 QStringLiteral("https://b.example/oauth2/authorize?client_id=77&response_type=code"
                                "&redirect_uri=http://kuvo.example/login/weiboLogin"
                                "&state=accessinapp"));
    }

    void hexDecoding_data()
    {
        QTest::addColumn<QByteArray>("hex");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("either case") << QByteArray("0aB0ff") << QByteArray("\x0a\xb0\xff", 3);
        // A lone last digit becomes a byte of its own with that value: AB gives 0xab, and 5 gives
        // 0x05 and not 0x50.
        QTest::newRow("odd last digit") << QByteArray("AB5") << QByteArray("\xab\x05", 2);
        // A pair is read up to its first digit that is not hex: "zz" gives 0 and "1g" gives 1. The
        // explicit length is needed because the expected bytes begin with a zero.
        QTest::newRow("not hex") << QByteArray("zz1g") << QByteArray("\x00\x01", 2);
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void hexDecoding()
    {
        QFETCH(QByteArray, hex);
        QFETCH(QByteArray, bytes);
        std::string out;
        hexToBytes(hex, out);
        QCOMPARE(QByteArray::fromStdString(out), bytes);
    }

    // A provider's page ends at the result address; the decoded record signs in with every field
    // of the payload, the flags and the picture address included.
    void webSignIn()
    {
        const QByteArray json = R"({"AccountType": 8, "Username": "host01",
            "Password": "castrel123", "isautologin": true, "isrememberpwd": true,
            "isdefaultaccount": true, "deviceid": "x", "HeadPic": "http://elsewhere/p.png"})";
        // The page sends itself on to the result address as soon as its script runs, as a provider
        // would after a successful login. No user action is needed.
        const QByteArray page = "<html><body><script>location.href = 'morvane://login?data=" +
                                webPayload(json, webKey()) + "';</script></body></html>";
        QFile file(pages.filePath(QStringLiteral("provider.html")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(page);
        file.close();
        // The provider's path and query end up in the fragment of the local page's address.
        AppSettings::instance().setValue(QStringLiteral("WebLogin/QQBase"),
                                         QUrl::fromLocalFile(file.fileName()).toString() +
                                             QLatin1Char('#'));

        AlertResponder alerts;
        QPointer<loginwindow> window = openWindow(true);
        // init has removed the account file, so this show has no record for an automatic sign-in.
        // The sign-in seen below comes from the web result.
        window->show();
        child<QPushButton>(window, "qqBtn")->click();
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 20000);
        QVERIFY(mainWindowShown());
        const AccountInfo saved = savedAccount(8);
        QCOMPARE(saved.Username, std::string("host01"));
        QCOMPARE(saved.uuid, std::string("10001"));
        QVERIFY(saved.isautologin);
        QCOMPARE(saved.Password, std::string("castrel123")); // remembered, as the payload says
        QCOMPARE(saved.deviceid, std::string("x"));
        QCOMPARE(saved.HeadPic, std::string("http://elsewhere/p.png"));
        // The picture address must also reach the current user in memory and not only the saved
        // record, so it has to survive the handling of the platform's login reply.
        QCOMPARE(currentUserSnapshot().HeadPic, std::string("http://elsewhere/p.png"));
        QCOMPARE(alerts.count(), 0);
    }

    // Result texts: the ones ignored, and the ones that sign in. A payload that does not decode
    // signs in with the default record (a JSON array with an empty one), so the host sees the
    // platform's refusal.
    void webResults_data()
    {
        const QByteArray good = webPayload(R"({"AccountType": 8, "Username": "host01",
            "Password": "castrel123"})",
                                           webKey());
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("signsIn");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("username");
        // In the rows that are ignored, the type stays 8 and the name empty, which is simply the
        // form of a window without a saved account.
        QTest::newRow("valid") << "data=" + good << true << 8 << "host01";
        // The text is percent-decoded before it is split at the equals sign, so %3D separates key
        // and value as well.
        QTest::newRow("percent-encoded =") << "data%3D" + good << true << 8 << "host01";
        QTest::newRow("key case") << "Data=" + good << false << 8 << "";
        // The extra equals sign makes a third part. Only a text of exactly two parts is accepted,
        // even when its payload is good.
        QTest::newRow("three parts") << "data=" + good + "=" << false << 8 << "";
        QTest::newRow("empty payload") << QByteArray("data=") << true << 12 << "";
        // Dropping one digit leaves the last byte with half its value, as in the hexDecoding row
        // "AB5". The ciphertext is then damaged and the default record is used.
        QTest::newRow("odd hex") << "data=" + good.left(good.size() - 1) << true << 12 << "";
        QTest::newRow("wrong key")
            << "data=" + webPayload(R"({"Username": "host01"})", "Zq9wLm3x") << true << 12 << "";
        QTest::newRow("not JSON") << "data=" + webPayload("host01", webKey()) << true << 12 << "";
        QTest::newRow("JSON array") << "data=" + webPayload("[1]", webKey()) << true << 0 << "";
    }
    void webResults()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, signsIn);
        QFETCH(int, type);
        QFETCH(QString, username);
        QVERIFY(server.mute(QStringLiteral("login"))); // keep a started sign-in visible
        QScopedPointer<loginwindow> window(new loginwindow(true));
        loginwindow::onBrowserLoginData(window.data(), text.constData());
        // The result is handed over to the window through the event queue, so nothing can be
        // checked until the events have run.
        QCoreApplication::processEvents();
        QCOMPARE(signingIn(window.data()), signsIn);
        QCOMPARE(window->account().AccountType, type);
        QCOMPARE(QString::fromStdString(window->account().Username), username);
        // The window goes first, while its request is still unanswered. Waiting for the pool then
        // makes sure that the muted request has ended before the server answers logins again.
        window.reset();
        QThreadPool::globalInstance()->waitForDone(15000);
        QVERIFY(server.unmute(QStringLiteral("login")));

        // Only the rows that sign in without a user name go on. The ignored rows have nothing to
        // answer, and a valid record would succeed instead of being refused.
        if (!signsIn || !username.isEmpty())
            return;
        // Answered, the sign-in ends in the platform's refusal on the message line.
        QPointer<loginwindow> answered = openWindow(true);
        loginwindow::onBrowserLoginData(answered.data(), text.constData());
        QTRY_COMPARE_WITH_TIMEOUT(errorText(answered), QStringLiteral("账号或密码错误"), 15000);
        QVERIFY(!signingIn(answered));
        QVERIFY(!mainWindowShown());
        delete answered;
    }
};

// The browser environment is prepared before the application object exists, and the test object is
// created after it, because its members and windows need a running application. The test is also
// destroyed first. The exit code is Qt Test's result, which is 0 only when nothing failed.
int main(int argc, char *argv[])
{
    prepareBrowserEnvironment();
    ObsManager app(argc, argv);
    TestLoginWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_loginwindow.moc"
