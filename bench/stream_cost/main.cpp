// bench_stream_cost [seconds [rounds [frames per second]]]: what a live stream costs the machine.
// The host's scene (bench/HostScene: two colours, a full-canvas photo with the picture dialog's
// chroma-key filter scaled onto its place, a looping clip with a tone, a Chinese text) on a
// 1280x720 canvas at 30 frames a second (or the rate given) is streamed to nginx-rtmp on loopback
// at x264 "veryfast" 2500 kbit/s CBR with AAC 160 kbit/s, four ways, each a process of its own:
//   engine          the program's own engine set-up and output handler, no window shown, the
//                   scene added through the program's dialogs, live through the program's start
//                   (its chat session answered by a platform server of its own);
//   engine, no key  the same with the chroma-key filter taken off the photo again;
//   ffmpeg          the ffmpeg command line (libx264, the same settings) composing the same scene
//                   from the same files in real time, keying the scaled photo with its own
//                   filter (colorkey), as the engine keys the pixels it draws;
//   ffmpeg, no key  the same without the key.
// Each run streams 5 s before its measured window of the given seconds (30 by default); the ways
// take turns in a new order each round, for the given rounds (3 by default). Each run's recording
// is read afterwards (bench/StreamBench.h); a run with missing frames or a wrong picture or sound
// gets no figure. It prints each run's CPU seconds per streamed minute (the way's processes and
// the X server), each way's median and spread, the medians of the rounds' ratios to ffmpeg and of
// the key's share (the key's way less the other, in the same round), the OpenGL renderer and the
// machine's load.
#include "app/ObsManager.h"
#include "bench/StreamBench.h"
#include "support/KnownScene.h"
#include "support/NginxProcess.h"
#include "support/TestConfigRoot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>

#include <array>
#include <cstdio>
#include <cstring>

using namespace StreamBench;

namespace {

const char *const engineMode = "--engine-only";
const char *const engineUnkeyedMode = "--engine-unkeyed";
const char *const ffmpegMode = "--ffmpeg";
const char *const ffmpegUnkeyedMode = "--ffmpeg-unkeyed";

QString hex(const QColor &colour)
{
    return QStringLiteral("0x") + colour.name().mid(1).toUpper();
}

// The host's scene as one ffmpeg filter graph over its files: inputs 0 the canvas colour,
// 1 the photo (decoded once, then repeated), 2 the clip; output [v]. The photo is keyed where
// it is drawn, after the scaling, as the engine's filter works on the pixels it draws
// (bench_render_cost); the key is the engine filter's default: green, similarity 0.4, a soft
// edge.
QString sceneFilter(const KnownScene &scene, bool keyed)
{
    const QRect box = scene.boxRect(), picture = scene.pictureRect(), clip = scene.clipRect(),
                text = scene.textArea();
    const QString photo =
        QStringLiteral("[1:v]format=rgba,loop=loop=-1:size=1:start=0,setpts=N/(%1*TB),"
                       "scale=%2:%3%4[photo];")
            .arg(framesPerSecond())
            .arg(picture.width())
            .arg(picture.height())
            .arg(keyed ? QStringLiteral(",colorkey=color=0x00FF00:similarity=0.4:blend=0.08")
                       : QString());
    return photo + QStringLiteral("[0:v]drawbox=x=%1:y=%2:w=%3:h=%4:color=%5:t=fill[boxed];"
                                  "[boxed][photo]overlay=x=%6:y=%7[pictured];"
                                  "[pictured][2:v]overlay=x=%8:y=%9[clipped];"
                                  "[clipped]drawtext=font='%10':text='%11':fontsize=%12:"
                                  "fontcolor=white:x=%13:y=%14[v]")
                       .arg(box.x())
                       .arg(box.y())
                       .arg(box.width())
                       .arg(box.height())
                       .arg(hex(KnownScene::box))
                       .arg(picture.x())
                       .arg(picture.y())
                       .arg(clip.x())
                       .arg(clip.y())
                       .arg(KnownScene::cjkFace(), KnownScene::text())
                       .arg(canvas.height() / 10)
                       .arg(text.x())
                       .arg(text.y());
}

// The ffmpeg way as a streaming child: ffmpeg reports its progress every half second; the window
// opens at the first report past the warm-up.
int streamThroughFfmpeg(const QString &url, int seconds, bool keyed)
{
    QTemporaryDir files;
    HostScene scene(canvas);
    if (!scene.makeFiles(files.path())) {
        printf("problem the scene's files failed\n");
        return 1;
    }
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner",
                                            "-loglevel",
                                            "error",
                                            "-nostats",
                                            "-progress",
                                            "pipe:1",
                                            "-re",
                                            "-f",
                                            "lavfi",
                                            "-i",
                                            QStringLiteral("color=c=%1:s=%2x%3:r=%4")
                                                .arg(hex(KnownScene::background))
                                                .arg(canvas.width())
                                                .arg(canvas.height())
                                                .arg(framesPerSecond()),
                                            "-i",
                                            scene.picturePath(),
                                            "-re",
                                            "-stream_loop",
                                            "-1",
                                            "-i",
                                            scene.known().clipPath(),
                                            "-filter_complex",
                                            sceneFilter(scene.known(), keyed),
                                            "-map",
                                            "[v]",
                                            "-map",
                                            "2:a",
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
                                            QString::number(framesPerSecond()),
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
                printf("window-begin %lld\n", frames);
                fflush(stdout);
            } else if (begun && !ended && wall.elapsed() >= seconds * 1000LL) {
                ended = true;
                const long long expected =
                    qRound64(double(wall.elapsed()) / 1000.0 * framesPerSecond());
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
    if (argc == 4 &&
        (strcmp(argv[1], engineMode) == 0 || strcmp(argv[1], engineUnkeyedMode) == 0)) {
        TestConfigRoot root;
        ObsManager app(argc, argv);
        return streamEngineOnly(app, QString::fromLocal8Bit(argv[2]), atoi(argv[3]),
                                strcmp(argv[1], engineMode) == 0 ? HostScene::Keyed
                                                                 : HostScene::Unkeyed);
    }
    if (argc == 4 &&
        (strcmp(argv[1], ffmpegMode) == 0 || strcmp(argv[1], ffmpegUnkeyedMode) == 0)) {
        QCoreApplication app(argc, argv);
        return streamThroughFfmpeg(QString::fromLocal8Bit(argv[2]), atoi(argv[3]),
                                   strcmp(argv[1], ffmpegMode) == 0);
    }

    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? qMax(5, atoi(argv[1])) : 30;
    const int rounds = argc > 2 ? qMax(1, atoi(argv[2])) : 3;
    if (argc > 3)
        setFramesPerSecond(qBound(1, atoi(argv[3]), 60));
    NginxProcess nginx;
    VirtualDisplay display;
    if (!nginx.start() || !display.start()) {
        fprintf(stderr, "nginx or the virtual X server failed\n");
        return 1;
    }

    printf("stream_cost: the host's scene, 1280x720 %d fps, x264 veryfast 2500 kbit/s CBR, AAC "
           "160 kbit/s; %d s measured after %d s, %d rounds\n",
           framesPerSecond(), seconds, warmupSeconds, rounds);
    printf("load average at the start: %s\n", qPrintable(loadAverage()));
    fflush(stdout);

    const QList<Way> ways = {{QStringLiteral("engine"), engineMode},
                             {QStringLiteral("engine, no key"), engineUnkeyedMode},
                             {QStringLiteral("ffmpeg"), ffmpegMode},
                             {QStringLiteral("ffmpeg, no key"), ffmpegUnkeyedMode}};
    // Each way, the way it is compared with, and what the pair's comparison is called.
    const QList<std::array<QString, 3>> ratioPairs = {
        {"engine", "ffmpeg", "ratio engine / ffmpeg"},
        {"engine, no key", "ffmpeg, no key", "ratio engine / ffmpeg, no key"}};
    const QList<std::array<QString, 3>> keyPairs = {
        {"engine", "engine, no key", "the key's share, engine"},
        {"ffmpeg", "ffmpeg, no key", "the key's share, ffmpeg"}};
    QHash<QString, QList<double>> figures;
    QHash<QString, QList<double>> ratios;
    QHash<QString, QList<Run>> validRuns;
    QHash<QString, QList<double>> shares;
    QString renderer;
    for (int round = 1; round <= rounds; ++round) {
        QHash<QString, Run> runs;
        // Each round starts with the next way.
        QList<Way> order;
        for (int turn = 0; turn < ways.size(); ++turn)
            order.append(ways.at((round - 1 + turn) % ways.size()));
        for (const Way &way : order) {
            const QString stream =
                QStringLiteral("%1-%2").arg(QString::fromLatin1(way.mode + 2)).arg(round);
            const Run run =
                runCheckedWay(way.mode, nginx.rtmpUrl(stream), nginx.recordingPath(stream), seconds,
                              display, warmupSeconds + seconds + 180);
            if (!run.renderer.isEmpty())
                renderer = run.renderer;
            printRun(way.name, round, run);
            runs.insert(way.name, run);
            if (run.valid()) {
                figures[way.name].append(run.cpuPerMinute());
                validRuns[way.name].append(run);
            }
        }
        for (const auto &pair : ratioPairs) {
            const Run a = runs.value(pair[0]), b = runs.value(pair[1]);
            if (a.valid() && b.valid() && b.cpuPerMinute() > 0)
                ratios[pair[2]].append(a.cpuPerMinute() / b.cpuPerMinute());
        }
        for (const auto &pair : keyPairs) {
            const Run a = runs.value(pair[0]), b = runs.value(pair[1]);
            if (a.valid() && b.valid())
                shares[pair[2]].append(a.cpuPerMinute() - b.cpuPerMinute());
        }
    }

    printf("OpenGL renderer: %s\n", qPrintable(renderer));
    printf("where the CPU goes (median CPU s per streamed minute of each way's threads):\n");
    for (const Way &way : ways)
        printf("  %s: %s\n", qPrintable(way.name),
               qPrintable(threadMedians(validRuns.value(way.name))));
    for (const Way &way : ways)
        printf("%-15s CPU s per streamed minute: %s\n", qPrintable(way.name),
               qPrintable(medianAndSpread(figures.value(way.name))));
    for (const auto &pair : ratioPairs)
        printf("%s (per round): %s\n", qPrintable(pair[2]),
               qPrintable(medianAndSpread(ratios.value(pair[2]), 2)));
    for (const auto &pair : keyPairs)
        printf("%s, CPU s per streamed minute (per round): %s\n", qPrintable(pair[2]),
               qPrintable(medianAndSpread(shares.value(pair[2]))));
    printf("load average at the end: %s\n", qPrintable(loadAverage()));
    return ratios.isEmpty() ? 1 : 0;
}
