/*
 * Streams a known scene from a child process while a parent process measures what that costs and
 * whether the frames arrive. The child starts the engine, adds the scene, pushes to the given
 * address and reports in plain lines on standard output, such as "server", "window-begin",
 * "window-end" and "problem". The parent runs that child on a virtual X display, samples CPU times
 * from /proc when the two window lines arrive, and keeps the differences in a Run. The frame
 * number from "window-begin" later locates the measured window in the recording, which is checked
 * for gaps and content. Both sides must agree on canvas, frame rate and line format.
 */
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
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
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
    // A nested event loop keeps timers, queued calls and window events running during the wait; a
    // plain sleep would hold them up.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

// Shared by the video settings, the scene and the check of the recording; the check compares
// against a scene laid out for this size, so the three must stay the same.
const QSize canvas(1280, 720);

namespace {
// An environment variable, so that a rate set in the parent reaches the child, whose environment
// is copied from the parent's.
const char framesPerSecondVariable[] = "CASTREL_BENCH_FPS";
}

int framesPerSecond()
{
    // An unset variable or one that is not a number reads as 0, so those cases, like a negative
    // value, give 30.
    const int given = qEnvironmentVariableIntValue(framesPerSecondVariable);
    return given > 0 ? given : 30;
}

void setFramesPerSecond(int fps)
{
    qputenv(framesPerSecondVariable, QByteArray::number(fps));
}

// The counts are running totals, and the lagged ones belong to the whole engine rather than to
// this output. A single reading says little; markWindow() uses the difference of two.
FrameCounts frameCounts(obs_output_t *output)
{
    FrameCounts counts;
    counts.sent = obs_output_get_total_frames(output);
    counts.dropped = obs_output_get_frames_dropped(output);
    // Rendered late, or skipped by the video output.
    counts.lagged = obs_get_lagged_frames() + video_output_get_skipped_frames(obs_get_video());
    return counts;
}

bool applyStreamSettings(mainwindow &window)
{
    config_t *profile = window.ProfileConfig();
    config_set_int(profile, "Video", "FPSType", 2);
    // The rate is stored as a fraction: 30 frames per second is 30/1.
    config_set_uint(profile, "Video", "FPSNum", uint64_t(framesPerSecond()));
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

// Null when a step fails, with the reason on standard error; a window already made is destroyed on
// the way out. InitEngine() reports failure by throwing a text, and an exception of another type
// passes through to the caller.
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
    // The window is destroyed here, before the engine is stopped below, and not at the end of the
    // function, where the parameter would otherwise go. A null window is accepted and still stops
    // the engine.
    window.reset();
    // Ends the engine's threads before the application object goes.
    App()->StopEngine();
}

// Measures a stream that is already running: a warm-up, the window itself, then a tail. Returns
// false without printing the window lines when the output is not active after the warm-up, which
// leaves the parent without a measurement.
bool markWindow(obs_output_t *output, int seconds)
{
    runEventLoop(warmupSeconds * 1000);
    if (!obs_output_active(output))
        return false;
    const FrameCounts before = frameCounts(output);
    // The total before the window serves as the index of the window's first frame in the
    // recording. The flush matters because standard output into a pipe is buffered, and the parent
    // takes its first CPU sample when this line arrives.
    printf("window-begin %lld\n", before.sent);
    fflush(stdout);
    QElapsedTimer wall;
    wall.start();
    runEventLoop(seconds * 1000);
    const FrameCounts after = frameCounts(output);
    // Counted from the time that really passed, since the event loop can return late: 60.02 s at
    // 30 frames per second gives 1800.6, rounded to 1801.
    const long long expected = qRound64(double(wall.elapsed()) / 1000.0 * framesPerSecond());
    printf("window-end %lld %lld %lld %lld\n", expected, after.sent - before.sent,
           after.dropped - before.dropped, after.lagged - before.lagged);
    fflush(stdout);
    // Read before the tail, so the result speaks for the window alone. The tail keeps the stream
    // going past the window, which gives the recording frames beyond its end.
    const bool active = obs_output_active(output);
    runEventLoop(tailSeconds * 1000);
    return active;
}

bool streamThroughEngine(mainwindow &window, const QString &url, int seconds)
{
    const int cut = url.lastIndexOf(QLatin1Char('/'));
    OBSDataAutoRelease settings = obs_data_create();
    obs_data_set_string(settings, "server", qPrintable(url.left(cut)));
    obs_data_set_string(settings, "key", qPrintable(url.mid(cut + 1)));
    // The temporary drops the reference from obs_service_create() at the end of this statement, so
    // the service lives on through the reference that streamService holds.
    window.streamService =
        OBSServiceAutoRelease(
            obs_service_create("rtmp_custom", "default_service", settings, nullptr))
            .Get();

    // The service has to be in place before the outputs are rebuilt, and the handler is read after
    // the rebuild because the waits and the output below go through that pointer.
    window.RebuildOutputs();
    BasicOutputHandler *handler = window.outputHandler;
    window.StartStreaming();
    // qWaitFor() processes events between its checks, so the start can complete on this thread
    // while it waits, for up to 20 s.
    if (!QTest::qWaitFor([handler] { return bool(handler->streamingActive); }, 20000)) {
        fprintf(stderr, "the stream did not start\n");
        return false;
    }
    // The result is held back until the stream has been stopped, so a failed window still ends
    // with an orderly stop.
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
    // The library is looked up at run time; when neither name loads, or the function is not in it,
    // the answer is "(unknown)".
    void *gl = dlopen("libOpenGL.so.0", RTLD_NOW);
    if (!gl)
        gl = dlopen("libGL.so.1", RTLD_NOW);
    auto getString = gl ? reinterpret_cast<GetString>(dlsym(gl, "glGetString")) : nullptr;
    if (!getString)
        return QStringLiteral("(unknown)");
    // glGetString() needs a current GL context, which the engine's graphics lock provides on this
    // thread. The text is copied before the lock is left, and no return may come between the two
    // calls.
    obs_enter_graphics();
    const unsigned char *renderer = getString(0x1F01 /* GL_RENDERER */);
    const QString text = renderer ? QString::fromLatin1(reinterpret_cast<const char *>(renderer))
                                  : QStringLiteral("(unknown)");
    obs_leave_graphics();
    return text;
}

VirtualDisplay::~VirtualDisplay()
{
    // A polite request first, then a kill after 5 s; the last wait collects the ended process
    // before the QProcess member is destroyed.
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
    // With -displayfd the server picks a free display number itself, so no number has to be agreed
    // on beforehand.
    process_.start(QStringLiteral("Xvfb"),
                   {"-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
    if (!process_.waitForStarted(10000))
        return false;
    QElapsedTimer clock;
    clock.start();
    // Waits for a whole line, because a first read could bring the "1" of "12". After 10 s without
    // one, the empty read below makes the start fail.
    while (!process_.canReadLine() && clock.elapsed() < 10000)
        process_.waitForReadyRead(500);
    const QByteArray number = process_.readLine().trimmed();
    if (number.isEmpty())
        return false;
    // "99" becomes the display name ":99".
    display_ = QStringLiteral(":") + QString::fromLatin1(number);
    return true;
}

namespace {

// utime + stime, the parent and the name of a process or thread, from its stat file.
bool readStat(const QString &path, double *seconds, qint64 *parent, QString *name = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = file.readAll();
    // The fields after the command name (which may hold spaces) start with the state, field 3;
    // the parent is field 4, utime and stime are fields 14 and 15.
    const int nameEnd = stat.lastIndexOf(')');
    // The text is cut after the last ")", since the name itself may hold one, and 2 skips that
    // bracket and the space. Index 0 is then field 3, so field n sits at n - 3: "42 (a b) S 7 ..."
    // has "S" at 0 and the parent 7 at 1, and utime, field 14, at 11. With 100 ticks a second, 250
    // + 50 ticks are 3 s.
    const QList<QByteArray> fields = stat.mid(nameEnd + 2).split(' ');
    *parent = fields.value(1).toLongLong();
    *seconds =
        (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
    if (name) {
        // From the first "(" to the last ")", so brackets and spaces within the name are kept.
        const int nameStart = stat.indexOf('(') + 1;
        *name = QString::fromUtf8(stat.mid(nameStart, nameEnd - nameStart));
    }
    return true;
}

// The processes of pid's tree with their CPU so far, leaving out the trees of the excluded.
QHash<qint64, double> processTree(qint64 pid, const QList<qint64> &excluded)
{
    // Two passes: first the parent and CPU time of the processes in /proc, then a climb from each
    // one towards the root to see whether it meets pid.
    QHash<qint64, qint64> parents;
    QHash<qint64, double> cpu;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 id = entry.toLongLong(&number);
        double seconds = 0;
        qint64 parent = 0;
        // Entries that are not numbers are no processes, and one that ended since the listing can
        // no longer be read; both are left out.
        if (number && readStat(QStringLiteral("/proc/%1/stat").arg(id), &seconds, &parent)) {
            parents.insert(id, parent);
            cpu.insert(id, seconds);
        }
    }
    QHash<qint64, double> tree;
    // QProcess gives 0 as the id of a process that is not running; the tree is then empty.
    for (auto it = cpu.cbegin(); it != cpu.cend() && pid > 0; ++it) {
        // With pid 100, its child 120 and 120's child 130, the climb 130, 120, 100 counts 130 in.
        // Excluding 120 ends that climb early and leaves out both 120 and 130. A parent that was
        // not read comes back as 0 and ends the loop.
        for (qint64 id = it.key(); id > 1; id = parents.value(id)) {
            if (excluded.contains(id))
                break;
            if (id == pid) {
                tree.insert(it.key(), it.value());
                break;
            }
        }
    }
    return tree;
}

} // namespace

double processTreeCpuSeconds(qint64 pid, const QList<qint64> &excluded)
{
    double total = 0;
    for (double seconds : processTree(pid, excluded))
        total += seconds;
    return total;
}

QHash<QString, double> threadCpuSeconds(qint64 pid, const QList<qint64> &excluded)
{
    // Strips a trailing number and the separators before it, so "worker-1" and "worker-12" are
    // added up under "worker".
    static const QRegularExpression number(QStringLiteral("[-_: ]*[0-9]+$"));
    QHash<QString, double> groups;
    const QList<qint64> tree = processTree(pid, excluded).keys();
    for (qint64 process : tree) {
        const QString tasks = QStringLiteral("/proc/%1/task").arg(process);
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            double seconds = 0;
            qint64 parent = 0;
            QString name;
            // A thread's stat file has the layout of a process's but holds that thread's own
            // times. Threads that ended since the listing are skipped.
            if (readStat(tasks + QLatin1Char('/') + task + QStringLiteral("/stat"), &seconds,
                         &parent, &name))
                groups[QString(name).remove(number)] += seconds;
        }
    }
    return groups;
}

QByteArray scenarioPushingTo(const QString &url)
{
    QJsonObject scenario =
        QJsonDocument::fromJson(PlatformServerProcess::sampleScenario()).object();
    QJsonArray rooms = scenario["rooms"].toArray();
    for (int i = 0; i < rooms.size(); ++i) {
        QJsonObject room = rooms[i].toObject();
        if (room["roomid"].toString() == QLatin1String("1001")) {
            room["pushUrl"] = url;
            room.remove("preferredPushUrl");
            // The JSON classes hand out copies, so the changed room goes back into the array here
            // and the array back into the scenario below; without both steps the new address would
            // be lost.
            rooms[i] = room;
        }
    }
    scenario["rooms"] = rooms;
    return QJsonDocument(scenario).toJson();
}

int streamEngineOnly(ObsManager &app, const QString &url, int seconds, HostScene::Filter filter)
{
    // The order of these locals matters: on an early return they are destroyed in reverse, so the
    // window goes first, while the scene's files, the server and the alert responder still exist.
    AlertResponder alerts(AlertResponder::Confirm);
    PlatformServerProcess chat;
    QTemporaryDir files;
    HostScene scene(canvas);
    if (!chat.start() || !scene.makeFiles(files.path())) {
        printf("problem the platform server or the scene's files failed\n");
        return 1;
    }
    // Printed and flushed before the engine starts, so that the parent knows the server's process
    // by the time the window begins: it leaves it out of the CPU figures and ends it if the child
    // has to be killed.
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
    const QString problem = scene.addTo(*window, filter);
    if (!problem.isEmpty()) {
        printf("problem %s\n", qPrintable(problem));
        return 1;
    }
    runEventLoop(1000);
    printf("renderer %s\n", qPrintable(glRenderer()));
    const bool streamed = streamThroughEngine(*window, url, seconds);
    // An alert is reported even after a stream that went well; the parent then records it as a
    // problem although the exit code is 0.
    for (const AlertResponder::Alert &alert : alerts.alerts())
        printf("problem alert: %s\n", qPrintable(alert.message));
    fflush(stdout);
    shutDown(std::move(window));
    return streamed ? 0 : 1;
}

QStringList recordingFaults(const QString &path, int measuredSeconds, long long firstFrame,
                            long long windowFrames)
{
    const StreamRecording recording(path);
    const QList<double> all = recording.frameTimes();
    // A gap needs two frames, and the code below relies on a first and a last one.
    if (all.size() < 2)
        return {QStringLiteral("no frames in the recording: ") + recording.error()};
    const long long windowEnd = firstFrame + windowFrames;
    if (windowFrames <= 0 || windowEnd > all.size())
        return {QStringLiteral("the recording holds %1 frames, the window ends at frame %2")
                    .arg(all.size())
                    .arg(windowEnd)};
    const int fps = framesPerSecond();
    // Takes one second more on both sides, as far as the recording reaches: at 30 frames per
    // second, a window of 1800 frames from frame 150 becomes frames 120 to 1979, 1860 in all.
    const int from = int(qMax(0LL, firstFrame - fps));
    const QList<double> times =
        all.mid(from, int(qMin<long long>(all.size(), windowEnd + fps)) - from);

    // Every frame there: no gap over two frame intervals (FLV keeps milliseconds), and as many
    // frames as the time they span holds.
    QStringList faults;
    const double interval = 1.0 / fps;
    for (int i = 1; i < times.size(); ++i) {
        // At 30 frames per second the limit is 68.7 ms, so one missing frame (66.7 ms) passes here
        // and two in a row (100 ms) do not. Times that stand still or run backwards are faults
        // too.
        const double gap = times[i] - times[i - 1];
        if (gap > 2 * interval + 0.002 || gap <= 0)
            faults << QStringLiteral("frame %1 at %2 s comes %3 ms after the one before")
                          .arg(from + i)
                          .arg(times[i], 0, 'f', 3)
                          .arg(gap * 1000, 0, 'f', 1);
    }
    // n frames have n - 1 gaps between them, so one interval is added for the last frame: 1860
    // evenly spaced frames span 62 s. The 1 % allowed is then 18.6 frames, which lets a difference
    // of 18 pass and faults 19.
    const double span = times.last() - times.first() + interval;
    const double expected = span * fps;
    if (qAbs(times.size() - expected) > expected / 100)
        faults << QStringLiteral("%1 frames in %2 s, expected %3")
                      .arg(times.size())
                      .arg(span, 0, 'f', 2)
                      .arg(qRound(expected));
    if (span < measuredSeconds)
        faults << QStringLiteral("the window's frames span %1 s, less than the %2 s measured")
                      .arg(span, 0, 'f', 2)
                      .arg(measuredSeconds);

    // The scene once a second, the clip moving and its tone from each second to the next.
    QList<double> seconds;
    // Whole seconds from 1 up to a second before the last frame, over the entire recording and not
    // just the window.
    for (double at = 1; at <= all.last() - 1; at += 1)
        seconds << at;
    faults += KnownScene(canvas).faults(recording, seconds);
    return faults;
}

void Run::checkFrames()
{
    // An earlier problem is kept, since it tells more than the frame counts that follow from it.
    if (!problem.isEmpty())
        return;
    if (expected <= 0) {
        problem = QStringLiteral("no measured window");
        return;
    }
    // Frames that were not sent count as bad, but a surplus does not make up for dropped or lagged
    // ones. Up to 1 % is accepted: of 1800 expected frames, 18 bad ones pass and 19 do not.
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
    // Replaces the desktop's own display, and the xcb platform keeps Qt on X11 even in a Wayland
    // session, so the child's windows open on the virtual display.
    environment.insert(QStringLiteral("DISPLAY"), display.display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The built program's site settings (the local platform's hosts).
    if (!environment.contains(QStringLiteral("CASTREL_SETTINGS")))
        environment.insert(QStringLiteral("CASTREL_SETTINGS"),
                           QStringLiteral(CASTREL_TEST_BIN_DIR "/castrel.ini"));
    // The engine's service module would fetch its list from the internet.
    if (!environment.contains(QStringLiteral("http_proxy"))) {
        // Local addresses bypass the proxy, which keeps the local servers reachable. A proxy the
        // user has set stays as it is, and then none of the three is touched.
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
    // Standard error goes straight to the parent's own, while standard output stays a pipe that
    // carries the report lines.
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
    QHash<QString, double> threadsBegin;
    bool ended = false;
    // The time limit covers the part up to "window-end"; the child's stop and exit have their own
    // limit below.
    while (!ended && clock.elapsed() < timeoutSeconds * 1000LL) {
        // Lines already buffered are looked for first, because waiting reacts to new data alone. A
        // silent second is no failure as long as the child still runs.
        if (!child.canReadLine() && !child.waitForReadyRead(1000)) {
            if (child.state() == QProcess::NotRunning)
                break;
            continue;
        }
        while (child.canReadLine()) {
            const QString line = QString::fromUtf8(child.readLine()).trimmed();
            if (line.startsWith(QLatin1String("window-begin"))) {
                // The clock is read before the first CPU samples, and at the end after the last
                // ones, so the minutes enclose the time the samples cover.
                beginNs = clock.nsecsElapsed();
                run.firstFrame = line.section(QLatin1Char(' '), 1, 1).toLongLong();
                cpuBegin = processTreeCpuSeconds(child.processId(), servers);
                xBegin = processTreeCpuSeconds(display.pid());
                threadsBegin = threadCpuSeconds(child.processId(), servers);
            } else if (line.startsWith(QLatin1String("window-end ")) && beginNs > 0) {
                // The X server is the parent's process and not in the child's tree, so its time is
                // added without being counted twice. A "window-end" with no "window-begin" before
                // it does not get here.
                const double cpu = processTreeCpuSeconds(child.processId(), servers) - cpuBegin;
                run.xServerSeconds = processTreeCpuSeconds(display.pid()) - xBegin;
                run.cpuSeconds = cpu + run.xServerSeconds;
                const QHash<QString, double> threads = threadCpuSeconds(child.processId(), servers);
                // A group of threads that did not exist when the window began starts from 0.
                for (auto it = threads.cbegin(); it != threads.cend(); ++it)
                    run.threadSeconds[it.key()] = it.value() - threadsBegin.value(it.key());
                run.minutes = double(clock.nsecsElapsed() - beginNs) / 60e9;
                // "window-end 1800 1795 3 2" means 1800 expected, 1795 sent, 3 dropped and 2
                // lagged.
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
        // A killed child runs no destructors, so the servers it started would go on running.
        for (qint64 server : servers)
            kill(pid_t(server), SIGTERM);
        run.problem = QStringLiteral("the child did not end");
    }
    // The loop above stops reading at "window-end", while alerts and later failures are printed
    // after it; they are picked up here.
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
    // Comes last because it leaves a problem found earlier as it is.
    run.checkFrames();
    return run;
}

Run runCheckedWay(const char *mode, const QString &url, const QString &recordingPath, int seconds,
                  const VirtualDisplay &display, int timeoutSeconds, const QStringList &furtherArgs)
{
    Run run = runStreamingChild(
        QStringList{QString::fromLatin1(mode), url, QString::number(seconds)} + furtherArgs,
        display, timeoutSeconds);
    if (run.valid()) {
        QThread::msleep(1000); // nginx closes the recording
        // The range is given in sent frames, not expected ones, because the recording can hold
        // just what was sent. The child has ended by now, so its stream is over.
        const QStringList faults =
            recordingFaults(recordingPath, seconds, run.firstFrame, run.sent);
        if (!faults.isEmpty())
            run.problem =
                QStringLiteral("wrong recording (%1 faults): ").arg(faults.size()) + faults.first();
    }
    return run;
}

double medianOf(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const int n = values.size();
    // 1, 3, 4 give 3; 1, 2, 3, 10 give the mean of the middle two, 2.5. The list is a copy, so
    // sorting leaves the caller's order alone.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QString medianAndSpread(QList<double> values, int decimals)
{
    if (values.isEmpty())
        return QStringLiteral("(no valid run)");
    // Sorted for the lowest and highest value: 4, 1, 3 with one decimal reads "median 3.0 (1.0 to
    // 4.0, 3 runs)".
    std::sort(values.begin(), values.end());
    const int n = values.size();
    return QStringLiteral("median %1 (%2 to %3, %4 runs)")
        .arg(medianOf(values), 0, 'f', decimals)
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
        // With one run in the list, each median is simply that run's value.
        printf("           threads, CPU s/min: %s\n", qPrintable(threadMedians({run})));
    }
    fflush(stdout);
}

// The runs must have a measured window, since their thread times are divided by its minutes.
QString threadMedians(const QList<Run> &runs)
{
    QHash<QString, QList<double>> perMinute;
    for (const Run &run : runs) {
        for (auto it = run.threadSeconds.cbegin(); it != run.threadSeconds.cend(); ++it)
            perMinute[it.key()].append(it.value() / run.minutes);
    }
    QList<QPair<double, QString>> medians;
    for (auto it = perMinute.begin(); it != perMinute.end(); ++it) {
        QList<double> &values = *it;
        // A run without the thread counts as 0.
        while (values.size() < runs.size())
            values.append(0);
        // For a group seen in one of three runs with 6.0, the values are 6, 0, 0 and the median is
        // 0.
        medians.append({medianOf(values), it.key()});
    }
    // Largest median first; equal ones are ordered by name, so the result does not depend on the
    // order of the hash.
    std::sort(medians.begin(), medians.end(), std::greater<>());
    QStringList parts;
    double rest = 0;
    for (int i = 0; i < medians.size(); ++i) {
        if (i < 8)
            parts
                << QStringLiteral("%1 %2").arg(medians[i].second).arg(medians[i].first, 0, 'f', 1);
        else
            rest += medians[i].first;
    }
    // The eight largest groups are named. "others" is the sum of the remaining medians, which is
    // not the same as the median of their sums.
    if (medians.size() > 8)
        parts << QStringLiteral("others %1").arg(rest, 0, 'f', 1);
    return parts.join(QStringLiteral(", "));
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed())
                                          : QStringLiteral("?");
}

} // namespace StreamBench
