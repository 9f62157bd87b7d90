#pragma once

#include "bench/HostScene.h"

#include <QHash>
#include <QList>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

class ObsManager;
class QTemporaryDir;
class mainwindow;
struct obs_output;
typedef struct obs_output obs_output_t;

// What the streaming benchmarks share (bench/stream_cost, bench/live_cost).
//
// Every way streams the host's scene (bench/HostScene: two colours, a full-canvas photo with the
// picture dialog's chroma-key filter scaled onto its place, a looping clip with a tone, a Chinese
// text, the sources added through the program's dialogs) on a 1280x720 canvas to nginx-rtmp
// on loopback, as a process of its own on a virtual X server of the benchmark's own. Its CPU is
// counted over a window of steady streaming after a warm-up, together with the X server's (the
// preview and the overlay are drawn there): the benchmark samples /proc at the window's edges,
// which a streaming child marks on its standard output:
//   window-begin <frames sent before it: the window's first frame in the stream>
//   window-end <expected frames> <sent> <dropped> <lagged>
// The ways alternate over rounds (A B, then B A, ...); each prints median and spread. A run gives
// no figure when more than 1 % of its frames were dropped, lagged or missing, when an alert was
// shown, or when its recording, read afterwards frame by frame, misses frames or does not show the
// scene and its tone.
namespace StreamBench {

// The canvas's frame rate, which every check of a run follows: 30 unless the benchmark was given
// another. setFramesPerSecond passes it on to every child started afterwards
// (CASTREL_BENCH_FPS), so the program and its streaming children run at it too.
int framesPerSecond();
void setFramesPerSecond(int fps);
const int warmupSeconds = 5;
// After its window a run goes on streaming this long before it stops, so that the stream's end
// (its last frames come unevenly while the output stops) lies clear of the window's margins.
const int tailSeconds = 2;
extern const QSize canvas;

// ---- The streaming process ---------------------------------------------------------------------

// The profile as a host would set it for the benchmarks: the canvas at framesPerSecond(), x264
// "veryfast" 2500 kbit/s, AAC 160 kbit/s (the simple output mode's CBR stream); the video is reset
// and the outputs rebuilt with it. False when the video reset fails.
bool applyStreamSettings(mainwindow &window);

// The engine set-up as the program runs it, but with no window shown (no preview drawing): the
// engine-only path. Null, with a message on stderr, on failure. shutDown ends it.
std::unique_ptr<mainwindow> startEngineOnly(ObsManager &app);
void shutDown(std::unique_ptr<mainwindow> window);

// The room scenario of the platform server (tests/support/PlatformServerProcess) with room 1001
// pushing to url and nothing else preferred.
QByteArray scenarioPushingTo(const QString &url);

// An output's frames so far: sent, dropped, and rendered late or skipped by the engine.
struct FrameCounts
{
    long long sent = 0;
    long long dropped = 0;
    long long lagged = 0;
};
FrameCounts frameCounts(obs_output_t *output);

// Waits the warm-up, then marks a window of the given seconds on stdout (see above) with the
// output's frames in it, then streams the tail. False when the output stopped meanwhile.
bool markWindow(obs_output_t *output, int seconds);

// Goes live to url through the window's own start (StartStreaming) and marks the window. False,
// with a message on stderr, when the stream did not start or stop.
bool streamThroughEngine(mainwindow &window, const QString &url, int seconds);

// The renderer the engine draws with, asked inside its graphics context.
QString glRenderer();

// ---- The benchmark ------------------------------------------------------------------------------

// A virtual X server (Xvfb) of the benchmark's own, so that its CPU can be counted.
class VirtualDisplay
{
public:
    ~VirtualDisplay();
    bool start();
    QString display() const { return display_; }
    qint64 pid() const { return process_.processId(); }

private:
    QProcess process_;
    QString display_;
};

// CPU seconds (user and system, all threads) that a running process and every process below it
// have used so far, leaving out the processes below the excluded ones.
double processTreeCpuSeconds(qint64 pid, const QList<qint64> &excluded = {});
// The same processes' CPU seconds so far by thread name, the name's number taken off (the
// software renderer's "llvmpipe-3" counts as "llvmpipe").
QHash<QString, double> threadCpuSeconds(qint64 pid, const QList<qint64> &excluded = {});

// The engine-only way as a streaming child: the program's engine set-up without a window, the
// host's scene (HostScene) with or without its chroma-key filter, live to url through the
// program's own start, marked as above. The chat session
// that every stream start opens talks to a platform server of its own (room 1001, not counted);
// an alert makes the run invalid. The caller made the configuration root and the application
// object.
int streamEngineOnly(ObsManager &app, const QString &url, int seconds,
                     HostScene::Filter filter = HostScene::Keyed);

// What is wrong with a run's recording (nginx's, complete once the push ended) of a stream whose
// measured window of the given seconds held windowFrames frames from frame firstFrame on: the
// timestamps of the window's frames and a second's frames either side (no gap over two frame
// intervals, a frame count within 1 % of the time spanned times the frame rate, at least the
// measured window spanned; the stream's start and end, outside, are not the window's), and the
// known scene, the clip moving and its tone once a second. Empty when all is there.
QStringList recordingFaults(const QString &path, int measuredSeconds, long long firstFrame,
                            long long windowFrames);

// One way of streaming the scene: its printed name and the mode its child runs in.
struct Way
{
    QString name;
    const char *mode;
};

// One run of one way.
struct Run
{
    double minutes = 0;    // the measured window
    double cpuSeconds = 0; // the way's process and the X server in the window
    double xServerSeconds = 0;
    QHash<QString, double> threadSeconds; // the way's threads in the window, by name
    long long firstFrame = 0;             // the window's first frame in the stream
    long long expected = 0;
    long long sent = 0;
    long long dropped = 0;
    long long lagged = 0;
    QString problem; // empty for a valid run
    QString note;
    QString renderer;

    bool valid() const { return problem.isEmpty(); }
    double cpuPerMinute() const { return minutes > 0 ? cpuSeconds / minutes : 0; }
    // Sets problem when more than 1 % of the expected frames were dropped, lagged or missing.
    void checkFrames();
};

// The environment of a streaming child: the display, the built program's site settings and no
// engine request leaving this machine.
QProcessEnvironment childEnvironment(const VirtualDisplay &display);

// Runs this benchmark's executable with args as a streaming child and counts it (with the
// processes it starts) and the X server between its marks. Lines the child prints beginning with
// "note ", "problem " or "renderer " go to the run's note, problem or renderer; "server <pid>"
// names a process the child started that stands for the platform's own machines (the platform
// server): it is not counted.
Run runStreamingChild(const QStringList &args, const VirtualDisplay &display, int timeoutSeconds);

// One way's run (its child given mode, then any further arguments) pushing to url for the given
// seconds, then its recording at path checked: a run with missing frames or a wrong picture or
// sound is invalid.
Run runCheckedWay(const char *mode, const QString &url, const QString &recordingPath, int seconds,
                  const VirtualDisplay &display, int timeoutSeconds,
                  const QStringList &furtherArgs = {});

// The median of values (0 for none).
double medianOf(QList<double> values);
// The median and spread (smallest, largest) of values, printed as "median M (S to L)".
QString medianAndSpread(QList<double> values, int decimals = 1);

void printRun(const QString &way, int round, const Run &run);
// The CPU seconds per streamed minute of the runs' threads by name, the median over the runs,
// the largest first.
QString threadMedians(const QList<Run> &runs);

// The machine's load average (/proc/loadavg).
QString loadAverage();

} // namespace StreamBench
