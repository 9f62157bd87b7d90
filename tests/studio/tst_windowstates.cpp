#include "app/ObsManager.h"
#include "base/MessageHandler.h"
#include "session/loginwindow.h"
#include "studio/mainwindow.h"
#include "support/AlertResponder.h"
#include "support/MainWindowFixture.h"
#include "support/ObsManagerTestMain.h"
#include "support/PlatformServerProcess.h"
#include "support/ServerWindow.h"
#include "support/TestConfigRoot.h"
#include "ui_mainwindow.h"

#include <QDeadlineTimer>
#include <QExposeEvent>
#include <QTest>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

#include <functional>

enum class Minimise { Never, AtHostsPace, RestoredAtOnce };
Q_DECLARE_METATYPE(Minimise)

namespace {

// Waits for the X server, without running the program's event loop.
bool untilOnServer(const std::function<bool()> &condition)
{
    QDeadlineTimer deadline(10000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qSleep(10);
    }
    return true;
}

QString describe(const QRect &r)
{
    return QStringLiteral("(%1, %2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

// The main window's state on the X server across a host's session, under a real window manager
// (openbox, started by CTest on the test's own X server): whatever the host did with the window
// before a logout, the next sign-in shows it normal. States are read from the X server.
class TestWindowStates : public QObject
{
    Q_OBJECT

    TestConfigRoot root;
    PlatformServerProcess server;
    MainWindowFixture fixture;
    mainwindow *window = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY2(QX11Info::isPlatformX11(), "the window tests need X11");
        qInstallMessageHandler(messageHandler);
        window = fixture.openSignedIn(server);
        QVERIFY(window);
        QTRY_COMPARE_WITH_TIMEOUT(ServerWindow::wmState(window), 1u, 30000);
        // Away from the screen's edges, so that each show's growth is the window's own.
        window->move(300, 200);
        QTRY_COMPARE_WITH_TIMEOUT(ServerWindow::geometry(window).topLeft(), QPoint(300, 200),
                                  10000);
    }

    void cleanupTestCase()
    {
        fixture.close();
        qInstallMessageHandler(nullptr);
    }

    void nextSignInShowsTheWindowNormal_data()
    {
        QTest::addColumn<Minimise>("minimise");
        QTest::newRow("left as it was") << Minimise::Never;
        QTest::newRow("minimised and restored from the taskbar") << Minimise::AtHostsPace;
        QTest::newRow("restored before the program heard of the minimise")
            << Minimise::RestoredAtOnce;
    }

    // Whether or not the host minimised the window with the title bar's button and restored it
    // from the taskbar, after a logout the next sign-in brings it back normal, grown as before
    // (each sign-in's show grows it by 2 px on every side).
    void nextSignInShowsTheWindowNormal()
    {
        QFETCH(Minimise, minimise);
        QTRY_VERIFY_WITH_TIMEOUT(
            ServerWindow::viewable(window) && ServerWindow::wmState(window) == 1, 10000);
        QWindow *handle = window->windowHandle();
        if (minimise == Minimise::AtHostsPace) {
            // The program has seen each change (the window manager states it before it unmaps
            // or maps the window) before the next one comes.
            QTest::mouseClick(window->form->miniBtn, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(ServerWindow::wmState(window) == 3 && !handle->isExposed(),
                                     10000);
            ServerWindow::activateAsTaskbar(window);
            QTRY_VERIFY_WITH_TIMEOUT(ServerWindow::viewable(window) &&
                                         ServerWindow::wmState(window) == 1 && handle->isExposed(),
                                     10000);
        } else if (minimise == Minimise::RestoredAtOnce) {
            // The program is busy (its events wait) from the button's click until the window
            // manager has restored the window.
            window->form->miniBtn->click();
            QVERIFY(untilOnServer([this] { return ServerWindow::wmState(window) == 3; }));
            ServerWindow::activateAsTaskbar(window);
            QVERIFY(untilOnServer([this] {
                return ServerWindow::viewable(window) && ServerWindow::wmState(window) == 1;
            }));
            QTRY_VERIFY_WITH_TIMEOUT(handle->isExposed(), 10000);
            QTRY_VERIFY2_WITH_TIMEOUT(!window->isMinimized(),
                                      "the program holds the restored window as minimised", 5000);
        }
        // The shows' growth asked of the window manager has been carried out.
        QTRY_COMPARE_WITH_TIMEOUT(ServerWindow::geometry(window), window->geometry(), 10000);
        const QRect before = ServerWindow::geometry(window);

        {
            AlertResponder alerts(AlertResponder::Confirm);
            window->logoutActionTriggered();
            QCOMPARE(alerts.last().message, QStringLiteral("您确定要注销么？"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            !ServerWindow::viewable(window) && ServerWindow::wmState(window) == 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(App()->GetLoginWindow() && App()->GetLoginWindow()->isVisible(),
                                 10000);
        QVERIFY(MainWindowFixture::typeSignIn(App()->GetLoginWindow()));
        QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 30000);

        // The window manager states how it maps the window once it manages it again.
        QTRY_VERIFY_WITH_TIMEOUT(ServerWindow::wmState(window) != 0, 10000);
        QCOMPARE(ServerWindow::wmState(window), 1u);
        QVERIFY(!ServerWindow::hasNetWmState(window, "_NET_WM_STATE_HIDDEN"));
        QVERIFY(ServerWindow::viewable(window));
        const QRect expected = before.adjusted(-2, -2, 2, 2);
        QTRY_VERIFY2_WITH_TIMEOUT(
            ServerWindow::geometry(window) == expected,
            qPrintable(QStringLiteral("at %1, expected %2")
                           .arg(describe(ServerWindow::geometry(window)), describe(expected))),
            5000);
    }

    // The minimise button holds, also when an exposure of the window still waits in the queue as
    // the host presses it (a busy desktop: the window was just shown): the window still reads
    // normal on the server then, which is no restore. The server is held (grabbed) until the
    // program has taken the exposure, so that the window manager's minimise comes after it.
    void minimiseHoldsWhenExposedBeforeTheWindowManager()
    {
        QTRY_VERIFY_WITH_TIMEOUT(
            ServerWindow::viewable(window) && ServerWindow::wmState(window) == 1, 10000);
        QWindow *handle = window->windowHandle();
        QTRY_VERIFY_WITH_TIMEOUT(handle->isExposed(), 10000);
        xcb_connection_t *connection = QX11Info::connection();
        xcb_grab_server(connection);
        window->form->miniBtn->click();
        QExposeEvent expose(QRegion(0, 0, window->width(), window->height()));
        QCoreApplication::sendEvent(handle, &expose);
        xcb_ungrab_server(connection);
        xcb_flush(connection);
        QVERIFY(untilOnServer([this] { return ServerWindow::wmState(window) == 3; }));

        QTest::qWait(1000);
        QCOMPARE(ServerWindow::wmState(window), 3u);
        QVERIFY(window->isMinimized());

        ServerWindow::activateAsTaskbar(window);
        QTRY_VERIFY_WITH_TIMEOUT(
            ServerWindow::viewable(window) && ServerWindow::wmState(window) == 1, 10000);
    }
};

CASTREL_TEST_MAIN(TestWindowStates)

#include "tst_windowstates.moc"
