// Preloaded (LD_PRELOAD) into the shipped program by live_cost's whole-program way: it plays the
// host from inside the process, through the windows' own fields and buttons, and marks the
// measured window on the program's standard output (bench/StreamBench.h). CASTREL_BENCH_PLAY
// holds "<seconds> <minimise: 0 or 1> <files folder>". In turn:
//   - the login window: the sample host types its name and password and presses the sign-in
//     button;
//   - the main window: the profile's stream settings, the host's scene through the source dialogs
//     (bench/HostScene), the overlay on;
//   - live through the start button and room 1001 in the room chooser; then "live" is printed and
//     the benchmark's platform server starts sending one chat line per second;
//   - once a line reached the overlay, minimised when asked, the measured window;
//   - the start button again (its question confirmed), the main window's close button (confirmed).
// What goes wrong is printed as a "problem" line; the stop button's question is the only alert
// expected.
#include "app/ObsManager.h"
#include "bench/HostScene.h"
#include "bench/StreamBench.h"
#include "session/RoomChannelsDialog.h"
#include "session/loginwindow.h"
#include "studio/mainwindow.h"
#include "studio/output/BasicOutputHandler.h"
#include "support/AlertResponder.h"
#include "support/MainWindowFixture.h"
#include "ui_mainwindow.h"

#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <cstdio>

using namespace StreamBench;

namespace {

void problem(const QString &text)
{
    printf("problem %s\n", qPrintable(text));
    fflush(stdout);
}

mainwindow *signIn()
{
    loginwindow *login = nullptr;
    if (!QTest::qWaitFor(
            [&login] {
                login = App() ? App()->GetLoginWindow() : nullptr;
                return login && login->isVisible();
            },
            60000)) {
        problem(QStringLiteral("no login window"));
        return nullptr;
    }
    if (!MainWindowFixture::typeSignIn(login)) {
        problem(QStringLiteral("no login form"));
        return nullptr;
    }
    if (!QTest::qWaitFor(
            [] { return App()->GetMainWindow() && App()->GetMainWindow()->isVisible(); }, 60000)) {
        problem(QStringLiteral("the sign-in did not open the main window"));
        return nullptr;
    }
    return App()->GetMainWindow();
}

// The whole play; false when the program should not be closed as a host closes it.
bool play(AlertResponder &alerts)
{
    const QStringList args = qEnvironmentVariable("CASTREL_BENCH_PLAY").split(QLatin1Char(' '));
    const int seconds = args.value(0).toInt();
    const bool minimise = args.value(1) == QLatin1String("1");
    mainwindow *window = signIn();
    if (!window)
        return false;

    HostScene scene(canvas);
    if (!applyStreamSettings(*window)) {
        problem(QStringLiteral("the video reset failed"));
        return false;
    }
    if (!scene.makeFiles(args.value(2))) {
        problem(QStringLiteral("the scene's files failed"));
        return false;
    }
    const QString added = scene.addTo(*window, HostScene::Keyed);
    if (!added.isEmpty()) {
        problem(added);
        return false;
    }
    window->form->toggle->setChecked(true);
    int lines = 0;
    window->bulletObserver = [&lines](const QString &) {
        ++lines;
    };
    const auto forgetLines = qScopeGuard([window] { window->bulletObserver = nullptr; });
    QTest::qWait(1000);
    printf("renderer %s\n", qPrintable(glRenderer()));

    RoomChannelsDialog::setExecHook(MainWindowFixture::pickRoom("1001"));
    QPushButton *start = window->form->startLiveBtn;
    QTest::mouseClick(start, Qt::LeftButton);
    RoomChannelsDialog::setExecHook(nullptr);
    if (!QTest::qWaitFor(
            [&] { return window->IsStreamActive() && start->text() == QStringLiteral("停止直播"); },
            30000)) {
        problem(QStringLiteral("the program did not go live"));
        return true;
    }
    printf("live\n");
    fflush(stdout);
    if (!QTest::qWaitFor([&lines] { return lines > 0; }, 20000)) {
        problem(QStringLiteral("no chat line reached the overlay"));
        return true;
    }
    if (minimise)
        window->showMinimized();
    const int linesBefore = lines;
    const bool marked = markWindow(window->outputHandler->streamOutput, seconds);
    printf("note %d chat lines\n", lines - linesBefore);
    if (!marked)
        problem(QStringLiteral("the stream stopped"));
    if (minimise)
        window->showNormal();

    const int alertsBefore = alerts.count();
    QTest::mouseClick(start, Qt::LeftButton);
    if (!QTest::qWaitFor([window] { return !window->IsStreamActive(); }, 20000))
        problem(QStringLiteral("the stream did not stop"));
    for (const AlertResponder::Alert &alert : alerts.alerts().mid(0, alertsBefore))
        problem(QStringLiteral("alert: ") + alert.message);
    return true;
}

void startPlay()
{
    if (qEnvironmentVariableIsEmpty("CASTREL_BENCH_PLAY"))
        return;
    QTimer::singleShot(0, [] {
        // Lives as long as the process: the close button's question comes after the play.
        auto *alerts = new AlertResponder(AlertResponder::Confirm);
        const bool close = play(*alerts);
        fflush(stdout);
        mainwindow *window = App()->GetMainWindow();
        if (close && window && window->isVisible())
            QMetaObject::invokeMethod(window, "on_closeBtn_clicked", Qt::QueuedConnection);
        else
            QCoreApplication::exit(3);
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startPlay)
