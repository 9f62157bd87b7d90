// bench_stream_cost [seconds [rounds]]: what a live stream costs the machine. A 10-second
// 1280x720 30 fps clip (made with ffmpeg) is streamed in a loop to nginx-rtmp on loopback at x264
// "veryfast" 2500 kbit/s CBR with AAC 160 kbit/s, two ways, each a process of its own:
//   engine  the program's own engine set-up and output handler, the clip playing in a media
//           source of the scene, no window shown, live through the program's start (its chat
//           session answered by a platform server of its own);
//   ffmpeg  the ffmpeg command line (libx264, the same settings) reading the clip in real time.
// Each run streams 5 s before its measured window of the given seconds (30 by default); the ways
// alternate (engine ffmpeg, then ffmpeg engine, ...) for the given rounds (4 by default). It
// prints each run's CPU seconds per streamed minute (the way's processes and the X server,
// bench/StreamBench.h), each way's median and spread, the median of the rounds' ratios, the
// OpenGL renderer and the machine's load.
#include "app/ObsManager.h"
#include "bench/StreamBench.h"
#include "support/NginxProcess.h"
#include "support/TestConfigRoot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

using namespace StreamBench;

namespace {

const int warmupSeconds = 5;
const char *const engineMode = "--engine-only";
const char *const ffmpegMode = "--ffmpeg";

// The ffmpeg way as a streaming child: ffmpeg reports its progress every half second; the window
// opens at the first report past the warm-up.
int streamThroughFfmpeg(const QString &clip, const QString &url, int seconds)
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner",
                  "-loglevel",
                  "error",
                  "-nostats",
                  "-progress",
                  "pipe:1",
                  "-re",
                  "-stream_loop",
                  "-1",
                  "-i",
                  clip,
                  "-t",
                  QString::number(warmupSeconds + seconds + 3),
                  "-c:v",
                  "libx264",
                  "-preset",
                  "veryfast",
                  "-b:v",
                  "2500k",
                  "-minrate",
                  "2500k",
                  "-maxrate",
                  "2500k",
                  "-bufsize",
                  "2500k",
                  "-x264-params",
                  "nal-hrd=cbr",
                  "-pix_fmt",
                  "yuv420p",
                  "-r",
                  QString::number(framesPerSecond),
                  "-c:a",
                  "aac",
                  "-b:a",
                  "160k",
                  "-ar",
                  "44100",
                  "-ac",
                  "2",
                  "-f",
                  "flv",
                  url});
    if (!ffmpeg.waitForStarted(10000)) {
        printf("problem ffmpeg did not start\n");
        return 1;
    }
    QHash<QString, long long> block;
    long long frames0 = 0;
    long long dropped0 = 0;
    long long duplicated0 = 0;
    bool begun = false;
    bool ended = false;
    QElapsedTimer wall;
    while (ffmpeg.state() != QProcess::NotRunning || ffmpeg.canReadLine()) {
        if (!ffmpeg.canReadLine() && !ffmpeg.waitForReadyRead(1000))
            continue;
        while (ffmpeg.canReadLine()) {
            const QString line = QString::fromUtf8(ffmpeg.readLine()).trimmed();
            const int equals = line.indexOf(QLatin1Char('='));
            if (equals < 0)
                continue;
            const QString key = line.left(equals);
            if (key != QLatin1String("progress")) {
                block.insert(key, line.mid(equals + 1).toLongLong());
                continue;
            }
            const long long frames = block.value(QStringLiteral("frame"));
            const long long dropped = block.value(QStringLiteral("drop_frames"));
            const long long duplicated = block.value(QStringLiteral("dup_frames"));
            if (!begun && block.value(QStringLiteral("out_time_us")) >= warmupSeconds * 1000000LL) {
                begun = true;
                frames0 = frames;
                dropped0 = dropped;
                duplicated0 = duplicated;
                wall.start();
                printf("window-begin\n");
                fflush(stdout);
            } else if (begun && !ended && wall.elapsed() >= seconds * 1000LL) {
                ended = true;
                const long long expected =
                    qRound64(double(wall.elapsed()) / 1000.0 * framesPerSecond);
                printf("window-end %lld %lld %lld %lld\n", expected, frames - frames0,
                       dropped - dropped0, duplicated - duplicated0);
                fflush(stdout);
            }
        }
    }
    if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        printf("problem ffmpeg failed\n");
        return 1;
    }
    return ended ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 5 && strcmp(argv[1], engineMode) == 0) {
        TestConfigRoot root;
        ObsManager app(argc, argv);
        return streamEngineOnly(app, QString::fromLocal8Bit(argv[2]),
                                QString::fromLocal8Bit(argv[3]), warmupSeconds, atoi(argv[4]));
    }
    if (argc == 5 && strcmp(argv[1], ffmpegMode) == 0) {
        QCoreApplication app(argc, argv);
        return streamThroughFfmpeg(QString::fromLocal8Bit(argv[2]),
                                   QString::fromLocal8Bit(argv[3]), atoi(argv[4]));
    }

    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? qMax(5, atoi(argv[1])) : 30;
    const int rounds = argc > 2 ? qMax(1, atoi(argv[2])) : 4;
    QTemporaryDir work;
    const QString clip = makeClip(work);
    NginxProcess nginx;
    VirtualDisplay display;
    if (clip.isEmpty() || !nginx.start() || !display.start()) {
        fprintf(stderr, "the clip, nginx or the virtual X server failed\n");
        return 1;
    }

    printf("stream_cost: 1280x720 30 fps, x264 veryfast 2500 kbit/s CBR, AAC 160 kbit/s; %d s "
           "measured after %d s, %d rounds\n",
           seconds, warmupSeconds, rounds);
    printf("load average at the start: %s\n", qPrintable(loadAverage()));
    fflush(stdout);

    const QStringList ways = {QStringLiteral("engine"), QStringLiteral("ffmpeg")};
    QHash<QString, QList<double>> figures;
    QList<double> ratios;
    QString renderer;
    for (int round = 1; round <= rounds; ++round) {
        QHash<QString, Run> runs;
        QStringList order = ways;
        if (round % 2 == 0)
            std::reverse(order.begin(), order.end());
        for (const QString &way : order) {
            const QString stream = QStringLiteral("%1-%2").arg(way).arg(round);
            const char *mode = way == QLatin1String("engine") ? engineMode : ffmpegMode;
            const Run run = runStreamingChild(
                {QString::fromLatin1(mode), clip, nginx.rtmpUrl(stream), QString::number(seconds)},
                display, warmupSeconds + seconds + 180);
            if (!run.renderer.isEmpty())
                renderer = run.renderer;
            printRun(way, round, run);
            runs.insert(way, run);
            if (run.valid())
                figures[way].append(run.cpuPerMinute());
        }
        const Run engine = runs.value(QStringLiteral("engine"));
        const Run ffmpeg = runs.value(QStringLiteral("ffmpeg"));
        if (engine.valid() && ffmpeg.valid() && ffmpeg.cpuPerMinute() > 0)
            ratios.append(engine.cpuPerMinute() / ffmpeg.cpuPerMinute());
    }

    printf("OpenGL renderer: %s\n", qPrintable(renderer));
    for (const QString &way : ways)
        printf("%-8s CPU s per streamed minute: %s\n", qPrintable(way),
               qPrintable(medianAndSpread(figures.value(way))));
    printf("ratio engine / ffmpeg (per round): %s\n", qPrintable(medianAndSpread(ratios, 2)));
    printf("load average at the end: %s\n", qPrintable(loadAverage()));
    return ratios.isEmpty() ? 1 : 0;
}
