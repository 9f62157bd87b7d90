// live_cost [seconds [rounds]]: what the product adds over the engine while live. The known scene
// of bench/stream_cost is streamed to nginx-rtmp on loopback with its settings (1280x720 30 fps,
// x264 "veryfast" 2500 kbit/s CBR, AAC 160 kbit/s), three ways, each a process of its own on the
// benchmark's own virtual X server:
//   engine only  bench/stream_cost's engine-only path: the program's engine set-up, no window;
//   program      the whole program live: the host signed in on a local platform server, the main
//                window and its preview shown, the overlay on, live through the start button and
//                the room chooser, the platform sending one chat line per second;
//   minimised    the same with the main window minimised once live.
// Each run streams 5 s before its measured window of the given seconds (30 by default); the ways
// alternate (A B C, then C B A, ...) for the given rounds (3 by default). It prints each run's CPU
// seconds per streamed minute of the way's process and the X server (the platform server and
// nginx stand for the platform's machines and are not counted), each way's median and spread and
// the medians of the rounds' ratios to the engine-only path. Each run's recording is decoded
// afterwards and the scene looked for in it; a run with a wrong picture or sound gets no figure.
#include "app/ObsManager.h"
#include "bench/StreamBench.h"
#include "session/RoomChannelsDialog.h"
#include "session/SessionData.h"
#include "studio/mainwindow.h"
#include "studio/output/BasicOutputHandler.h"
#include "support/AlertResponder.h"
#include "support/KnownScene.h"
#include "support/MainWindowFixture.h"
#include "support/NginxProcess.h"
#include "support/PlatformServerProcess.h"
#include "support/TestConfigRoot.h"
#include "ui_mainwindow.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonDocument>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>

using namespace StreamBench;

namespace {

const char *const engineMode = "--engine-only";
const char *const programMode = "--whole-program";
const char *const minimisedMode = "--minimised";

// The sample scenario with room 1001 pushing to url and nothing else preferred.
QByteArray scenario(const QString &url)
{
    QJsonObject scenario =
        QJsonDocument::fromJson(PlatformServerProcess::sampleScenario()).object();
    QJsonArray rooms = scenario["rooms"].toArray();
    for (int i = 0; i < rooms.size(); ++i) {
        QJsonObject room = rooms[i].toObject();
        if (room["roomid"].toString() == QLatin1String("1001")) {
            room["pushUrl"] = url;
            room.remove("preferredPushUrl");
            rooms[i] = room;
        }
    }
    scenario["rooms"] = rooms;
    return QJsonDocument(scenario).toJson();
}

int runWholeProgram(const QString &url, int seconds, bool minimise)
{
    // The stop button's question is confirmed; any other alert makes the run invalid.
    AlertResponder alerts(AlertResponder::Confirm);
    PlatformServerProcess server;
    QTemporaryDir files;
    KnownScene scene(canvas);
    if (!server.start(scenario(url)) || !scene.makeFiles(files.path())) {
        printf("problem the platform server or the scene's files failed\n");
        return 1;
    }
    printf("server %lld\n", server.processId());
    fflush(stdout);
    server.serveTheProgram();

    MainWindowFixture fixture;
    int signedIn = -1;
    mainwindow *window = fixture.open(MainWindowFixture::AfterSignIn, [&signedIn] {
        signedIn = MainWindowFixture::signInSampleHost();
    });
    if (signedIn != 0 || !window || !window->isVisible()) {
        printf("problem sign-in or the main window failed (status %d)\n", signedIn);
        fixture.close();
        return 1;
    }
    if (!applyStreamSettings(*window)) {
        printf("problem the video reset failed\n");
        fixture.close();
        return 1;
    }
    scene.addTo(window->CurrentScene());
    window->form->toggle->setChecked(true);
    int lines = 0;
    window->bulletObserver = [&lines](const QString &) {
        ++lines;
    };
    QTest::qWait(1000);

    // Live as the host goes live: the start button, room 1001 in the chooser.
    RoomChannelsDialog::setExecHook(MainWindowFixture::pickRoom("1001"));
    QPushButton *start = window->form->startLiveBtn;
    QTest::mouseClick(start, Qt::LeftButton);
    RoomChannelsDialog::setExecHook(nullptr);
    const bool live = QTest::qWaitFor(
        [&] { return window->IsStreamActive() && start->text() == QStringLiteral("停止直播"); },
        30000);
    if (!live || !server.waitForLog("roomHeartbeat room=1001", 20000)) {
        printf("problem the program did not go live in room 1001\n");
        fixture.close();
        return 1;
    }

    // One chat line per second, from before the measurement until after it.
    const QJsonObject sent =
        server.control({{"op", "broadcast"},
                        {"room", "1001"},
                        {"items", QJsonArray{PlatformServerProcess::chatItem("观众", "主播好")}},
                        {"repeat", warmupSeconds + seconds + 30},
                        {"intervalUs", 1000000}});
    if (!sent.value("ok").toBool() || !QTest::qWaitFor([&lines] { return lines > 0; }, 10000)) {
        printf("problem no chat line reached the overlay\n");
        fixture.close();
        return 1;
    }
    if (minimise)
        window->showMinimized();

    const int linesBefore = lines;
    const bool marked = markWindow(window->outputHandler->streamOutput, seconds);
    printf("note %d chat lines\n", lines - linesBefore);
    if (!marked)
        printf("problem the stream stopped\n");
    for (const AlertResponder::Alert &alert : alerts.alerts())
        printf("problem alert: %s\n", qPrintable(alert.message));
    fflush(stdout);

    if (minimise)
        window->showNormal();
    QTest::mouseClick(start, Qt::LeftButton);
    if (!QTest::qWaitFor([window] { return !window->IsStreamActive(); }, 20000))
        printf("problem the stream did not stop\n");
    fixture.close();
    return marked ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 4 && (strcmp(argv[1], engineMode) == 0 || strcmp(argv[1], programMode) == 0 ||
                      strcmp(argv[1], minimisedMode) == 0)) {
        TestConfigRoot root;
        ObsManager app(argc, argv);
        const QString url = QString::fromLocal8Bit(argv[2]);
        const int seconds = atoi(argv[3]);
        if (strcmp(argv[1], engineMode) == 0)
            return streamEngineOnly(app, url, seconds);
        return runWholeProgram(url, seconds, strcmp(argv[1], minimisedMode) == 0);
    }

    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? qMax(5, atoi(argv[1])) : 30;
    const int rounds = argc > 2 ? qMax(1, atoi(argv[2])) : 3;
    NginxProcess nginx;
    VirtualDisplay display;
    if (!nginx.start() || !display.start()) {
        fprintf(stderr, "nginx or the virtual X server failed\n");
        return 1;
    }

    printf("live_cost: the known scene, 1280x720 30 fps, x264 veryfast 2500 kbit/s CBR, AAC 160 "
           "kbit/s; %d s "
           "measured after %d s, %d rounds\n",
           seconds, warmupSeconds, rounds);
    printf("load average at the start: %s\n", qPrintable(loadAverage()));
    fflush(stdout);

    const QList<Way> ways = {{QStringLiteral("engine only"), engineMode},
                             {QStringLiteral("program"), programMode},
                             {QStringLiteral("program, minimised"), minimisedMode}};
    QHash<QString, QList<double>> figures;
    QHash<QString, QList<double>> ratios;
    QString renderer;
    for (int round = 1; round <= rounds; ++round) {
        QHash<QString, Run> runs;
        QList<Way> order = ways;
        if (round % 2 == 0)
            std::reverse(order.begin(), order.end());
        for (const Way &way : order) {
            const QString stream =
                QStringLiteral("%1-%2").arg(QString::fromLatin1(way.mode + 2)).arg(round);
            const Run run = runCheckedWay(way.mode, nginx.rtmpUrl(stream),
                                          nginx.recordingPath(stream), seconds, display,
                                          warmupSeconds + seconds + 240);
            if (!run.renderer.isEmpty())
                renderer = run.renderer;
            printRun(way.name, round, run);
            runs.insert(way.name, run);
            if (run.valid())
                figures[way.name].append(run.cpuPerMinute());
        }
        const Run engine = runs.value(ways.first().name);
        for (const Way &way : ways.mid(1)) {
            const Run run = runs.value(way.name);
            if (engine.valid() && run.valid() && engine.cpuPerMinute() > 0)
                ratios[way.name].append(run.cpuPerMinute() / engine.cpuPerMinute());
        }
    }

    printf("OpenGL renderer: %s\n", qPrintable(renderer));
    for (const Way &way : ways)
        printf("%-20s CPU s per streamed minute: %s\n", qPrintable(way.name),
               qPrintable(medianAndSpread(figures.value(way.name))));
    for (const Way &way : ways.mid(1))
        printf("ratio %s / engine only (per round): %s\n", qPrintable(way.name),
               qPrintable(medianAndSpread(ratios.value(way.name), 2)));
    printf("load average at the end: %s\n", qPrintable(loadAverage()));
    return ratios.isEmpty() ? 1 : 0;
}
