// live_cost [seconds]: what the product adds over the engine while live. The clip of
// bench/stream_cost is streamed to nginx-rtmp on loopback with its settings (1280x720 30 fps,
// x264 "veryfast" 2500 kbit/s CBR, AAC 160 kbit/s) for the given seconds (60 by default) twice,
// each in a child process of its own so that the CPU figures do not mix:
//   1. bench/stream_cost's engine-only path: the program's engine set-up, no window shown;
//   2. the whole program live: the host signed in on the local platform server, the main window
//      and its preview shown, the overlay on, live through the start button and the room chooser,
//      the platform sending one chat line per second into the room.
// The clip plays in a loop in a media source of the scene either way. It prints the CPU seconds
// of each process per streamed minute, dropped and lagged frames, and the ratio.
#include "app/ObsManager.h"
#include "base/AppSettings.h"
#include "bench/StreamBench.h"
#include "platform/socket/SocketClient.h"
#include "session/RoomChannelsDialog.h"
#include "session/SessionData.h"
#include "studio/BasicOutputHandler.h"
#include "studio/mainwindow.h"
#include "support/AlertResponder.h"
#include "support/MainWindowFixture.h"
#include "support/NginxProcess.h"
#include "support/PlatformServerProcess.h"
#include "support/TestConfigRoot.h"
#include "ui_mainwindow.h"

#include <QCoreApplication>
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
const char *const productMode = "--whole-program";

// A child's result for the parent: one line on stdout.
void report(const Figures &figures)
{
    printf("figures %f %lld %lld %s\n", figures.cpuPerMinute, figures.dropped, figures.lagged,
           qPrintable(figures.note));
    fflush(stdout);
}

int runEngineOnly(ObsManager &app, const QString &clip, const QString &url, int seconds)
{
    // No chat server here: the chat session's failures end in an alert that nobody would answer.
    AlertResponder alerts(AlertResponder::Escape);
    std::unique_ptr<mainwindow> window = startEngineOnly(app);
    if (!window)
        return 1;
    if (!applyStreamSettings(*window)) {
        fprintf(stderr, "video reset failed\n");
        return 1;
    }
    addClip(*window, clip);
    QTest::qWait(1000);
    printf("renderer %s\n", qPrintable(glRenderer()));
    report(streamThroughEngine(*window, url, seconds));
    shutDown(std::move(window));
    return 0;
}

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

int runWholeProgram(const QString &clip, const QString &url, int seconds)
{
    // The stop button's question is confirmed; any other alert is recorded and printed.
    AlertResponder alerts(AlertResponder::Confirm);
    PlatformServerProcess server;
    if (!server.start(scenario(url))) {
        fprintf(stderr, "the platform server did not start\n");
        return 1;
    }
    SocketClient::SetOptions(server.socketOptions());
    AppSettings::instance().setValue("Platform/Port", QString::number(server.port()));
    AppSettings::instance().setValue("Chat/Port", QString::number(server.port()));

    MainWindowFixture fixture;
    int signedIn = -1;
    mainwindow *window = fixture.open(MainWindowFixture::AfterSignIn, [&signedIn] {
        signedIn = MainWindowFixture::signInSampleHost();
    });
    if (signedIn != 0 || !window || !window->isVisible()) {
        fprintf(stderr, "sign-in or the main window failed (status %d)\n", signedIn);
        fixture.close();
        return 1;
    }
    if (!applyStreamSettings(*window)) {
        fprintf(stderr, "video reset failed\n");
        fixture.close();
        return 1;
    }
    addClip(*window, clip);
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
        fprintf(stderr, "the program did not go live in room 1001\n");
        fixture.close();
        return 1;
    }

    // One chat line per second, from before the measurement until after it.
    const QJsonObject sent =
        server.control({{"op", "broadcast"},
                        {"room", "1001"},
                        {"items", QJsonArray{PlatformServerProcess::chatItem("观众", "主播好")}},
                        {"repeat", seconds + 30},
                        {"intervalUs", 1000000}});
    if (!sent.value("ok").toBool() || !QTest::qWaitFor([&lines] { return lines > 0; }, 10000)) {
        fprintf(stderr, "no chat line reached the overlay\n");
        fixture.close();
        return 1;
    }

    const int linesBefore = lines;
    Figures figures = measureStream(window->outputHandler->streamOutput, seconds);
    figures.note += QStringLiteral(", %1 chat lines shown").arg(lines - linesBefore);
    if (alerts.count() > 0)
        figures.note += QStringLiteral(", alert: ") + alerts.last().message;
    report(figures);

    QTest::mouseClick(start, Qt::LeftButton);
    if (!QTest::qWaitFor([window] { return !window->IsStreamActive(); }, 20000))
        fprintf(stderr, "the stream did not stop\n");
    fixture.close();
    return 0;
}

// Runs this program in a child mode and reads its figures.
Figures runChild(const char *mode, const QString &clip, const QString &url, int seconds,
                 QString *renderer)
{
    Figures figures;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(mode), clip, url, QString::number(seconds)});
    if (!child.waitForFinished((seconds + 180) * 1000) || child.exitCode() != 0) {
        figures.note = QStringLiteral("the child process failed");
        return figures;
    }
    for (const QString &line : QString::fromUtf8(child.readAllStandardOutput()).split('\n')) {
        if (line.startsWith(QLatin1String("renderer ")) && renderer)
            *renderer = line.mid(9);
        if (!line.startsWith(QLatin1String("figures ")))
            continue;
        const QStringList fields = line.split(' ');
        figures.cpuPerMinute = fields.value(1).toDouble();
        figures.dropped = fields.value(2).toLongLong();
        figures.lagged = fields.value(3).toLongLong();
        figures.note = fields.mid(4).join(' ');
    }
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 5 && (strcmp(argv[1], engineMode) == 0 || strcmp(argv[1], productMode) == 0)) {
        TestConfigRoot root;
        ObsManager app(argc, argv);
        const QString clip = QString::fromLocal8Bit(argv[2]);
        const QString url = QString::fromLocal8Bit(argv[3]);
        const int seconds = atoi(argv[4]);
        return strcmp(argv[1], engineMode) == 0 ? runEngineOnly(app, clip, url, seconds)
                                                : runWholeProgram(clip, url, seconds);
    }

    QCoreApplication app(argc, argv);
    // The children read the built program's settings (the local platform's hosts) and, like the
    // tests, keep the engine's service-list refresh on this machine.
    if (qEnvironmentVariableIsEmpty("CASTREL_SETTINGS"))
        qputenv("CASTREL_SETTINGS", CASTREL_TEST_BIN_DIR "/castrel.ini");
    if (qEnvironmentVariableIsEmpty("http_proxy")) {
        qputenv("http_proxy", "http://127.0.0.1:9");
        qputenv("https_proxy", "http://127.0.0.1:9");
        qputenv("no_proxy", "127.0.0.1,localhost");
    }
    const int seconds = argc > 1 ? qMax(1, atoi(argv[1])) : 60;
    QTemporaryDir work;
    const QString clip = makeClip(work);
    NginxProcess nginx;
    if (clip.isEmpty() || !nginx.start())
        return 1;

    printf("live_cost: %d s each, 1280x720 30 fps, x264 veryfast 2500 kbit/s CBR, AAC 160 kbit/s\n",
           seconds);
    fflush(stdout);
    QString renderer;
    const Figures engine =
        runChild(engineMode, clip, nginx.rtmpUrl(QStringLiteral("engine")), seconds, &renderer);
    const Figures product =
        runChild(productMode, clip, nginx.rtmpUrl(QStringLiteral("product")), seconds, nullptr);
    printf("OpenGL renderer: %s\n", qPrintable(renderer));
    print("engine only (bench/stream_cost's path)", engine);
    print("whole program live", product);
    if (engine.cpuPerMinute > 0 && product.cpuPerMinute > 0)
        printf("ratio whole program / engine only: %.2f\n",
               product.cpuPerMinute / engine.cpuPerMinute);
    return engine.cpuPerMinute > 0 && product.cpuPerMinute > 0 ? 0 : 1;
}
