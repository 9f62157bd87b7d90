#include "bench/StreamBench.h"

#include "app/ObsManager.h"
#include "base/AppPaths.h"
#include "session/SessionData.h"
#include "studio/mainwindow.h"
#include "studio/output/BasicOutputHandler.h"
#include "support/AlertResponder.h"
#include "support/KnownScene.h"
#include "support/MainWindowFixture.h"
#include "support/PlatformServerProcess.h"
#include "support/StreamRecording.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <obs.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <unistd.h>

namespace StreamBench {

namespace {

// Runs the event loop as the program does, for the given time.
void runEventLoop(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

struct FrameCounts
{
    long long sent = 0;
    long long dropped = 0;
    long long lagged = 0;
};

FrameCounts frameCounts(obs_output_t *output)
{
    FrameCounts counts;
    counts.sent = obs_output_get_total_frames(output);
    counts.dropped = obs_output_get_frames_dropped(output);
    // Rendered late, or skipped by the video output.
    counts.lagged = obs_get_lagged_frames() + video_output_get_skipped_frames(obs_get_video());
    return counts;
}

} // namespace

const QSize canvas(1280, 720);

bool applyStreamSettings(mainwindow &window)
{
    config_t *profile = window.ProfileConfig();
    config_set_int(profile, "Video", "FPSType", 2);
    config_set_uint(profile, "Video", "FPSNum", framesPerSecond);
    config_set_uint(profile, "Video", "FPSDen", 1);
    config_set_uint(profile, "SimpleOutput", "VBitrate", 2500);
    config_set_uint(profile, "SimpleOutput", "ABitrate", 160);
    config_set_string(profile, "SimpleOutput", "Preset", "veryfast");
    config_save_safe(profile, "tmp", nullptr);
    if (!MainWindowFixture::useCanvas(&window, canvas))
        return false;
    window.RebuildOutputs();
    return true;
}

std::unique_ptr<mainwindow> startEngineOnly(ObsManager &app)
{
    app.InitApplication();
    auto window = std::make_unique<mainwindow>();
    if (!app.StartupEngine()) {
        fprintf(stderr, "the engine did not start\n");
        return nullptr;
    }
    try {
        window->InitEngine();
    } catch (const char *text) {
        fprintf(stderr, "engine set-up failed: %s\n", text);
        return nullptr;
    }
    return window;
}

void shutDown(std::unique_ptr<mainwindow> window)
{
    if (window)
        window->close();
    window.reset();
    // Ends the engine's threads before the application object goes.
    App()->StopEngine();
}

bool markWindow(obs_output_t *output, int seconds)
{
    runEventLoop(warmupSeconds * 1000);
    if (!obs_output_active(output))
        return false;
    const FrameCounts before = frameCounts(output);
    printf("window-begin\n");
    fflush(stdout);
    QElapsedTimer wall;
    wall.start();
    runEventLoop(seconds * 1000);
    const FrameCounts after = frameCounts(output);
    const long long expected = qRound64(double(wall.elapsed()) / 1000.0 * framesPerSecond);
    printf("window-end %lld %lld %lld %lld\n", expected, after.sent - before.sent,
           after.dropped - before.dropped, after.lagged - before.lagged);
    fflush(stdout);
    return obs_output_active(output);
}

bool streamThroughEngine(mainwindow &window, const QString &url, int seconds)
{
    const int cut = url.lastIndexOf(QLatin1Char('/'));
    OBSDataAutoRelease settings = obs_data_create();
    obs_data_set_string(settings, "server", qPrintable(url.left(cut)));
    obs_data_set_string(settings, "key", qPrintable(url.mid(cut + 1)));
    window.streamService =
        OBSServiceAutoRelease(
            obs_service_create("rtmp_custom", "default_service", settings, nullptr))
            .Get();

    window.RebuildOutputs();
    BasicOutputHandler *handler = window.outputHandler;
    window.StartStreaming();
    if (!QTest::qWaitFor([handler] { return bool(handler->streamingActive); }, 20000)) {
        fprintf(stderr, "the stream did not start\n");
        return false;
    }
    const bool marked = markWindow(handler->streamOutput, seconds);
    window.StopStreaming();
    if (!QTest::qWaitFor([handler] { return !handler->streamingActive; }, 20000)) {
        fprintf(stderr, "the stream did not stop\n");
        return false;
    }
    return marked;
}

QString glRenderer()
{
    using GetString = const unsigned char *(*)(unsigned int);
    void *gl = dlopen("libOpenGL.so.0", RTLD_NOW);
    if (!gl)
        gl = dlopen("libGL.so.1", RTLD_NOW);
    auto getString = gl ? reinterpret_cast<GetString>(dlsym(gl, "glGetString")) : nullptr;
    if (!getString)
        return QStringLiteral("(unknown)");
    obs_enter_graphics();
    const unsigned char *renderer = getString(0x1F01 /* GL_RENDERER */);
    const QString text = renderer ? QString::fromLatin1(reinterpret_cast<const char *>(renderer))
                                  : QStringLiteral("(unknown)");
    obs_leave_graphics();
    return text;
}

VirtualDisplay::~VirtualDisplay()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }
}

bool VirtualDisplay::start()
{
    // Xvfb writes the display number it took to the given descriptor: its standard output.
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.start(QStringLiteral("Xvfb"),
                   {"-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
    if (!process_.waitForStarted(10000))
        return false;
    QElapsedTimer clock;
    clock.start();
    while (!process_.canReadLine() && clock.elapsed() < 10000)
        process_.waitForReadyRead(500);
    const QByteArray number = process_.readLine().trimmed();
    if (number.isEmpty())
        return false;
    display_ = QStringLiteral(":") + QString::fromLatin1(number);
    return true;
}

namespace {

// utime + stime and the parent of a process, from /proc/<pid>/stat.
bool readStat(const QString &path, double *seconds, qint64 *parent)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = file.readAll();
    // The fields after the command name (which may hold spaces) start with the state, field 3;
    // the parent is field 4, utime and stime are fields 14 and 15.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    *parent = fields.value(1).toLongLong();
    *seconds =
        (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
    return true;
}

} // namespace

double processTreeCpuSeconds(qint64 pid, const QList<qint64> &excluded)
{
    if (pid <= 0)
        return 0;
    QHash<qint64, qint64> parents;
    QHash<qint64, double> cpu;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 id = entry.toLongLong(&number);
        double seconds = 0;
        qint64 parent = 0;
        if (number && readStat(QStringLiteral("/proc/%1/stat").arg(id), &seconds, &parent)) {
            parents.insert(id, parent);
            cpu.insert(id, seconds);
        }
    }
    double total = 0;
    for (auto it = cpu.cbegin(); it != cpu.cend(); ++it) {
        for (qint64 id = it.key(); id > 1; id = parents.value(id)) {
            if (excluded.contains(id))
                break;
            if (id == pid) {
                total += it.value();
                break;
            }
        }
    }
    return total;
}

int streamEngineOnly(ObsManager &app, const QString &url, int seconds, bool gpuConversion)
{
    AlertResponder alerts(AlertResponder::Confirm);
    PlatformServerProcess chat;
    QTemporaryDir files;
    KnownScene scene(canvas);
    if (!chat.start() || !scene.makeFiles(files.path())) {
        printf("problem the platform server or the scene's files failed\n");
        return 1;
    }
    printf("server %lld\n", chat.processId());
    fflush(stdout);
    std::unique_ptr<mainwindow> window = startEngineOnly(app);
    if (!window)
        return 1;
    chat.serveTheProgram();
    setLiveRoomId("1001");
    if (!applyStreamSettings(*window)) {
        printf("problem the video reset failed\n");
        return 1;
    }
    if (!gpuConversion) {
        obs_video_info video = {};
        obs_get_video_info(&video);
        video.gpu_conversion = false;
        if (obs_reset_video(&video) != OBS_VIDEO_SUCCESS) {
            printf("problem the video reset failed\n");
            return 1;
        }
    }
    scene.addTo(window->CurrentScene());
    runEventLoop(1000);
    printf("renderer %s\n", qPrintable(glRenderer()));
    const bool streamed = streamThroughEngine(*window, url, seconds);
    for (const AlertResponder::Alert &alert : alerts.alerts())
        printf("problem alert: %s\n", qPrintable(alert.message));
    fflush(stdout);
    shutDown(std::move(window));
    return streamed ? 0 : 1;
}

QStringList recordingFaults(const QString &path)
{
    const StreamRecording recording(path);
    if (!recording.isValid())
        return {QStringLiteral("no recording: ") + recording.error()};
    // Three frames a second apart (and the tone between them) at the start, in the middle and
    // near the end.
    const double end = recording.duration();
    QStringList faults;
    for (double at : {1.0, end / 2.0 - 1, end - 3.5})
        faults += KnownScene(canvas).faults(recording, {at, at + 1, at + 2});
    return faults;
}

void Run::checkFrames()
{
    if (!problem.isEmpty())
        return;
    if (expected <= 0) {
        problem = QStringLiteral("no measured window");
        return;
    }
    const long long bad = dropped + lagged + qMax(0LL, expected - sent);
    if (bad * 100 > expected)
        problem = QStringLiteral("frames: %1 expected, %2 sent, %3 dropped, %4 lagged")
                      .arg(expected)
                      .arg(sent)
                      .arg(dropped)
                      .arg(lagged);
}

QProcessEnvironment childEnvironment(const VirtualDisplay &display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display.display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The built program's site settings (the local platform's hosts).
    if (!environment.contains(QStringLiteral("CASTREL_SETTINGS")))
        environment.insert(QStringLiteral("CASTREL_SETTINGS"),
                           QStringLiteral(CASTREL_TEST_BIN_DIR "/castrel.ini"));
    // The engine's service module would fetch its list from the internet.
    if (!environment.contains(QStringLiteral("http_proxy"))) {
        environment.insert(QStringLiteral("http_proxy"), QStringLiteral("http://127.0.0.1:9"));
        environment.insert(QStringLiteral("https_proxy"), QStringLiteral("http://127.0.0.1:9"));
        environment.insert(QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1,localhost"));
    }
    return environment;
}

Run runStreamingChild(const QStringList &args, const VirtualDisplay &display, int timeoutSeconds)
{
    Run run;
    QProcess child;
    child.setProcessEnvironment(childEnvironment(display));
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), args);
    if (!child.waitForStarted(20000)) {
        run.problem = QStringLiteral("the child did not start");
        return run;
    }
    QElapsedTimer clock;
    clock.start();
    QList<qint64> servers;
    qint64 beginNs = 0;
    double cpuBegin = 0;
    double xBegin = 0;
    bool ended = false;
    while (!ended && clock.elapsed() < timeoutSeconds * 1000LL) {
        if (!child.canReadLine() && !child.waitForReadyRead(1000)) {
            if (child.state() == QProcess::NotRunning)
                break;
            continue;
        }
        while (child.canReadLine()) {
            const QString line = QString::fromUtf8(child.readLine()).trimmed();
            if (line == QLatin1String("window-begin")) {
                beginNs = clock.nsecsElapsed();
                cpuBegin = processTreeCpuSeconds(child.processId(), servers);
                xBegin = processTreeCpuSeconds(display.pid());
            } else if (line.startsWith(QLatin1String("window-end ")) && beginNs > 0) {
                const double cpu = processTreeCpuSeconds(child.processId(), servers) - cpuBegin;
                run.xServerSeconds = processTreeCpuSeconds(display.pid()) - xBegin;
                run.cpuSeconds = cpu + run.xServerSeconds;
                run.minutes = double(clock.nsecsElapsed() - beginNs) / 60e9;
                const QStringList fields = line.split(QLatin1Char(' '));
                run.expected = fields.value(1).toLongLong();
                run.sent = fields.value(2).toLongLong();
                run.dropped = fields.value(3).toLongLong();
                run.lagged = fields.value(4).toLongLong();
                ended = true;
            } else if (line.startsWith(QLatin1String("server "))) {
                servers.append(line.mid(7).toLongLong());
            } else if (line.startsWith(QLatin1String("renderer "))) {
                run.renderer = line.mid(9);
            } else if (line.startsWith(QLatin1String("note "))) {
                run.note += (run.note.isEmpty() ? QString() : QStringLiteral(", ")) + line.mid(5);
            } else if (line.startsWith(QLatin1String("problem "))) {
                run.problem +=
                    (run.problem.isEmpty() ? QString() : QStringLiteral(", ")) + line.mid(8);
            }
        }
    }
    // The child stops its stream and ends on its own; one that does not is killed, and the
    // servers it started with it.
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished(5000);
        for (qint64 server : servers)
            kill(pid_t(server), SIGTERM);
        run.problem = QStringLiteral("the child did not end");
    }
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("problem "))
            run.problem += (run.problem.isEmpty() ? QString() : QStringLiteral(", ")) +
                           QString::fromUtf8(line.mid(8));
    }
    if (!ended && run.problem.isEmpty())
        run.problem = QStringLiteral("the child ended without a measured window");
    else if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        run.problem += (run.problem.isEmpty() ? QString() : QStringLiteral(", ")) +
                       QStringLiteral("the child failed");
    run.checkFrames();
    return run;
}

Run runCheckedWay(const char *mode, const QString &url, const QString &recordingPath, int seconds,
                  const VirtualDisplay &display, int timeoutSeconds)
{
    Run run = runStreamingChild({QString::fromLatin1(mode), url, QString::number(seconds)}, display,
                                timeoutSeconds);
    if (run.valid()) {
        QThread::msleep(1000); // nginx closes the recording
        const QStringList faults = recordingFaults(recordingPath);
        if (!faults.isEmpty())
            run.problem = QStringLiteral("wrong picture or sound: ") + faults.first();
    }
    return run;
}

QString medianAndSpread(QList<double> values, int decimals)
{
    if (values.isEmpty())
        return QStringLiteral("(no valid run)");
    std::sort(values.begin(), values.end());
    const int n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return QStringLiteral("median %1 (%2 to %3, %4 runs)")
        .arg(median, 0, 'f', decimals)
        .arg(values.first(), 0, 'f', decimals)
        .arg(values.last(), 0, 'f', decimals)
        .arg(n);
}

void printRun(const QString &way, int round, const Run &run)
{
    if (!run.valid()) {
        printf("  round %d  %-34s INVALID: %s\n", round, qPrintable(way), qPrintable(run.problem));
    } else {
        printf("  round %d  %-34s %7.2f CPU s/min (X server %.2f)  frames %lld/%lld, dropped "
               "%lld, lagged %lld%s%s\n",
               round, qPrintable(way), run.cpuPerMinute(), run.xServerSeconds / run.minutes,
               run.sent, run.expected, run.dropped, run.lagged, run.note.isEmpty() ? "" : ", ",
               qPrintable(run.note));
    }
    fflush(stdout);
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed())
                                          : QStringLiteral("?");
}

} // namespace StreamBench
