// live_cost [seconds [rounds [frames per second]]]: what the product adds over the engine while
// live. The host's scene (bench/HostScene) is streamed to nginx-rtmp on loopback with
// bench/stream_cost's settings (1280x720 at 30 frames a second or the rate given, x264 "veryfast"
// 2500 kbit/s CBR, AAC 160 kbit/s), three ways, each a process of its own on the benchmark's own
// virtual X server:
//   engine only  bench/stream_cost's engine-only path: the program's engine set-up, no window;
//   program      the shipped executable (CastrelForKuvo) started as a host starts it, played from
//                inside by live_cost/HostPlay (preloaded): the host signs in through the login
//                window on a local platform server, builds the scene through the source dialogs,
//                turns the overlay on and goes live through the start button and the room
//                chooser; the platform sends one chat line per second;
//   minimised    the same with the main window minimised once live.
// Each run streams 5 s before its measured window of the given seconds (30 by default); the ways
// alternate (A B C, then C B A, ...) for the given rounds (4 by default). It prints each run's CPU
// seconds per streamed minute of the way's processes and the X server (the platform server and
// nginx stand for the platform's machines and are not counted), each way's median and spread and
// the medians of the rounds' ratios to the engine-only path, and whether they meet the goals
// (shown at most 1.10, minimised at most 1.02, over at least 4 rounds in which both ways were
// valid). Each run's recording is read afterwards (bench/StreamBench.h); a run with missing frames
// or a wrong picture or sound gets no figure.
#include "app/ObsManager.h"
#include "bench/StreamBench.h"
#include "support/NginxProcess.h"
#include "support/PlatformServerProcess.h"
#include "support/TestConfigRoot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace StreamBench;

namespace {

const char *const engineMode = "--engine-only";
const char *const programMode = "--whole-program";
const char *const minimisedMode = "--minimised";

// The program's site settings: the built program's, with the platform server's port and the
// version document's address.
bool writeSettings(const QString &path, quint16 platformPort, const QString &updateUrl)
{
    const QString built = qEnvironmentVariable("CASTREL_SETTINGS");
    if (!QFile::copy(built, path))
        return false;
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(QStringLiteral("Update/BaseUrl"), updateUrl);
    settings.setValue(QStringLiteral("Platform/Port"), platformPort);
    settings.setValue(QStringLiteral("Chat/Host"), QStringLiteral("127.0.0.1"));
    settings.setValue(QStringLiteral("Chat/Port"), platformPort);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

// Runs the shipped program with HostPlay preloaded and passes its marks on; the platform server
// starts its chat lines once the program is live.
int runWholeProgram(const QString &url, int seconds, bool minimise, const QString &updateUrl)
{
    PlatformServerProcess server;
    QTemporaryDir files;
    QTemporaryDir temporary;
    const QString settings = files.filePath(QStringLiteral("castrel.ini"));
    if (!server.start(scenarioPushingTo(url)) ||
        !writeSettings(settings, server.port(), updateUrl)) {
        printf("problem the platform server or the site settings failed\n");
        return 1;
    }
    printf("server %lld\n", server.processId());
    fflush(stdout);

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CASTREL_SETTINGS"), settings);
    // Its own temporary folder: the program keeps machine-wide keys there.
    environment.insert(QStringLiteral("TMPDIR"), temporary.path());
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(CASTREL_HOST_PLAY_LIBRARY));
    environment.insert(
        QStringLiteral("CASTREL_BENCH_PLAY"),
        QStringLiteral("%1 %2 %3").arg(seconds).arg(minimise ? 1 : 0).arg(files.path()));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(CASTREL_TEST_BIN_DIR "/CastrelForKuvo"), QStringList());
    if (!program.waitForStarted(20000)) {
        printf("problem the program did not start\n");
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    const qint64 limit = (warmupSeconds + seconds + 240) * 1000LL;
    while (program.state() != QProcess::NotRunning && clock.elapsed() < limit) {
        if (!program.canReadLine() && !program.waitForReadyRead(1000))
            continue;
        while (program.canReadLine()) {
            const QByteArray line = program.readLine();
            printf("%s", line.constData());
            fflush(stdout);
            // One chat line per second, from before the measurement until after it.
            if (line.trimmed() == "live" &&
                !server
                     .control(
                         {{"op", "broadcast"},
                          {"room", "1001"},
                          {"items", QJsonArray{PlatformServerProcess::chatItem("观众", "主播好")}},
                          {"repeat", warmupSeconds + seconds + 30},
                          {"intervalUs", 1000000}})
                     .value("ok")
                     .toBool())
                printf("problem the platform refused the chat lines\n");
        }
    }
    if (program.state() != QProcess::NotRunning && !program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished(5000);
        printf("problem the program did not end\n");
        return 1;
    }
    const QByteArray rest = program.readAllStandardOutput();
    printf("%s", rest.constData());
    if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0) {
        printf("problem the program ended with %d\n", program.exitCode());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 4 && strcmp(argv[1], engineMode) == 0) {
        TestConfigRoot root;
        ObsManager app(argc, argv);
        return streamEngineOnly(app, QString::fromLocal8Bit(argv[2]), atoi(argv[3]));
    }
    if (argc == 5 && (strcmp(argv[1], programMode) == 0 || strcmp(argv[1], minimisedMode) == 0)) {
        TestConfigRoot root;
        QCoreApplication app(argc, argv);
        return runWholeProgram(QString::fromLocal8Bit(argv[2]), atoi(argv[3]),
                               strcmp(argv[1], minimisedMode) == 0,
                               QString::fromLocal8Bit(argv[4]));
    }

    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? qMax(5, atoi(argv[1])) : 30;
    const int rounds = argc > 2 ? qMax(1, atoi(argv[2])) : 4;
    if (argc > 3)
        setFramesPerSecond(qBound(1, atoi(argv[3]), 60));
    NginxProcess nginx;
    VirtualDisplay display;
    // nginx also answers the login window's version check.
    if (!nginx.start() || !display.start() ||
        !nginx.addFile(QStringLiteral("update/Version"), CASTREL_VERSION "\nfalse\n")) {
        fprintf(stderr, "nginx or the virtual X server failed\n");
        return 1;
    }

    printf("live_cost: the host's scene, 1280x720 %d fps, x264 veryfast 2500 kbit/s CBR, AAC 160 "
           "kbit/s; %d s measured after %d s, %d rounds\n",
           framesPerSecond(), seconds, warmupSeconds, rounds);
    printf("load average at the start: %s\n", qPrintable(loadAverage()));
    fflush(stdout);

    const QList<Way> ways = {{QStringLiteral("engine only"), engineMode},
                             {QStringLiteral("program"), programMode},
                             {QStringLiteral("program, minimised"), minimisedMode}};
    QHash<QString, QList<double>> figures;
    QHash<QString, QList<double>> ratios;
    QHash<QString, QList<Run>> validRuns;
    QString renderer;
    for (int round = 1; round <= rounds; ++round) {
        QHash<QString, Run> runs;
        QList<Way> order = ways;
        if (round % 2 == 0)
            std::reverse(order.begin(), order.end());
        for (const Way &way : order) {
            const QString stream =
                QStringLiteral("%1-%2").arg(QString::fromLatin1(way.mode + 2)).arg(round);
            const Run run = runCheckedWay(
                way.mode, nginx.rtmpUrl(stream), nginx.recordingPath(stream), seconds, display,
                warmupSeconds + seconds + 300, {nginx.httpUrl(QStringLiteral("update"))});
            if (!run.renderer.isEmpty())
                renderer = run.renderer;
            printRun(way.name, round, run);
            runs.insert(way.name, run);
            if (run.valid()) {
                figures[way.name].append(run.cpuPerMinute());
                validRuns[way.name].append(run);
            }
        }
        const Run engine = runs.value(ways.first().name);
        for (const Way &way : ways.mid(1)) {
            const Run run = runs.value(way.name);
            if (engine.valid() && run.valid() && engine.cpuPerMinute() > 0)
                ratios[way.name].append(run.cpuPerMinute() / engine.cpuPerMinute());
        }
    }

    printf("OpenGL renderer: %s\n", qPrintable(renderer));
    printf("where the CPU goes (median CPU s per streamed minute of each way's threads):\n");
    for (const Way &way : ways)
        printf("  %s: %s\n", qPrintable(way.name),
               qPrintable(threadMedians(validRuns.value(way.name))));
    for (const Way &way : ways)
        printf("%-20s CPU s per streamed minute: %s\n", qPrintable(way.name),
               qPrintable(medianAndSpread(figures.value(way.name))));
    for (const Way &way : ways.mid(1))
        printf("ratio %s / engine only (per round): %s\n", qPrintable(way.name),
               qPrintable(medianAndSpread(ratios.value(way.name), 2)));
    // The goals hold for the median of at least four rounds in which both ways were valid.
    const QList<QPair<QString, double>> goals = {{ways.at(1).name, 1.10}, {ways.at(2).name, 1.02}};
    for (const auto &goal : goals) {
        const int n = ratios.value(goal.first).size();
        const QString verdict =
            n < 4 ? QStringLiteral("no figure (%1 valid rounds of the 4 needed)").arg(n)
            : medianOf(ratios.value(goal.first)) <= goal.second ? QStringLiteral("met")
                                                                : QStringLiteral("missed");
        printf("goal %s / engine only at most %.2f: %s\n", qPrintable(goal.first), goal.second,
               qPrintable(verdict));
    }
    printf("load average at the end: %s\n", qPrintable(loadAverage()));
    return ratios.isEmpty() ? 1 : 0;
}
