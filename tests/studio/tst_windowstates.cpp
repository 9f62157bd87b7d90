#include "app/ObsManager.h"
#include "base/MessageHandler.h"
#include "session/loginwindow.h"
#include "studio/mainwindow.h"
#include "support/AlertResponder.h"
#include "support/HostPointer.h"
#include "support/MainWindowFixture.h"
#include "support/ObsManagerTestMain.h"
#include "support/PlatformServerProcess.h"
#include "support/TestConfigRoot.h"
#include "ui_mainwindow.h"

#include <QTest>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

xcb_atom_t atom(const char *name)
{
    xcb_connection_t *connection = QX11Info::connection();
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
    xcb_atom_t result = XCB_ATOM_NONE;
    if (reply)
        result = reply->atom;
    std::free(reply);
    return result;
}

// The window's 32-bit property as the X server has it; empty when it has none.
QVector<quint32> windowProperty(const QWidget *window, const char *name, xcb_atom_t type)
{
    xcb_connection_t *connection = QX11Info::connection();
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, xcb_window_t(window->winId()), atom(name), type, 0, 64),
        nullptr);
    QVector<quint32> values;
    if (reply && reply->format == 32) {
        const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply));
        values = QVector<quint32>(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

// The ICCCM state the window manager gives the window: 1 normal, 3 iconic, 0 withdrawn or none.
quint32 wmState(const QWidget *window)
{
    const QVector<quint32> state = windowProperty(window, "WM_STATE", atom("WM_STATE"));
    return state.isEmpty() ? 0 : state.first();
}

bool hiddenByWindowManager(const QWidget *window)
{
    return windowProperty(window, "_NET_WM_STATE", XCB_ATOM_ATOM)
        .contains(atom("_NET_WM_STATE_HIDDEN"));
}

bool viewable(const QWidget *window)
{
    xcb_connection_t *connection = QX11Info::connection();
    xcb_get_window_attributes_reply_t *reply = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, xcb_window_t(window->winId())), nullptr);
    const bool result = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return result;
}

// What a taskbar sends when the host clicks the window's entry: _NET_ACTIVE_WINDOW from a pager.
void activateAsTaskbar(const QWidget *window)
{
    xcb_connection_t *connection = QX11Info::connection();
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window->winId());
    message.type = atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2; // source: a pager or taskbar
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, xcb_window_t(QX11Info::appRootWindow()),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
}

QString describe(const QRect &r)
{
    return QStringLiteral("(%1, %2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The window's rectangle on the screen as the X server has it.
QRect onServer(const QWidget *window)
{
    xcb_connection_t *connection = QX11Info::connection();
    xcb_get_geometry_reply_t *reply = xcb_get_geometry_reply(
        connection, xcb_get_geometry(connection, xcb_window_t(window->winId())), nullptr);
    QRect rect;
    if (reply)
        rect = QRect(HostPointer::onServer(window), QSize(reply->width, reply->height));
    std::free(reply);
    return rect;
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
        QVERIFY(server.start(PlatformServerProcess::sampleScenario()));
        server.serveTheProgram();
        window = fixture.open(MainWindowFixture::AfterSignIn,
                              [] { QCOMPARE(MainWindowFixture::signInSampleHost(), 0); });
        QVERIFY(window);
        window->form->toggle->setChecked(false);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE_WITH_TIMEOUT(wmState(window), 1u, 30000);
    }

    void cleanupTestCase()
    {
        fixture.close();
        qInstallMessageHandler(nullptr);
    }

    void nextSignInShowsTheWindowNormal_data()
    {
        QTest::addColumn<bool>("minimiseFirst");
        QTest::newRow("left as it was") << false;
        QTest::newRow("minimised and restored from the taskbar") << true;
    }

    // Whether or not the host minimised the window with the title bar's button and restored it
    // from the taskbar, after a logout the next sign-in brings it back normal, grown as before
    // (each sign-in's show grows it by 2 px on every side).
    void nextSignInShowsTheWindowNormal()
    {
        QFETCH(bool, minimiseFirst);
        QTRY_VERIFY_WITH_TIMEOUT(viewable(window) && wmState(window) == 1, 10000);
        if (minimiseFirst) {
            // At a host's pace: the program has seen each change (the window manager's state
            // comes before it unmaps or maps the window) before the next one comes.
            QWindow *handle = window->windowHandle();
            QTest::mouseClick(window->form->miniBtn, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(wmState(window) == 3 && !handle->isExposed(), 10000);
            activateAsTaskbar(window);
            QTRY_VERIFY_WITH_TIMEOUT(
                viewable(window) && wmState(window) == 1 && handle->isExposed(), 10000);
        }
        // The shows' growth asked of the window manager has been carried out.
        QTRY_COMPARE_WITH_TIMEOUT(onServer(window), window->geometry(), 10000);
        const QRect before = onServer(window);

        {
            AlertResponder alerts(AlertResponder::Confirm);
            window->logoutActionTriggered();
            QCOMPARE(alerts.last().message, QStringLiteral("您确定要注销么？"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!viewable(window) && wmState(window) == 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(App()->GetLoginWindow() && App()->GetLoginWindow()->isVisible(),
                                 10000);
        QVERIFY(MainWindowFixture::typeSignIn(App()->GetLoginWindow()));
        QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 30000);

        // The window manager states how it maps the window once it manages it again.
        QTRY_VERIFY_WITH_TIMEOUT(wmState(window) != 0, 10000);
        QCOMPARE(wmState(window), 1u);
        QVERIFY(!hiddenByWindowManager(window));
        QVERIFY(viewable(window));
        const QRect expected = before.adjusted(-2, -2, 2, 2);
        QTRY_VERIFY2_WITH_TIMEOUT(
            onServer(window) == expected,
            qPrintable(QStringLiteral("at %1, expected %2")
                           .arg(describe(onServer(window)), describe(expected))),
            5000);
    }
};

CASTREL_TEST_MAIN(TestWindowStates)

#include "tst_windowstates.moc"
