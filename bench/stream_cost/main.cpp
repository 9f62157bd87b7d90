// bench_stream_cost [seconds] [rounds]: what a live stream costs the machine. A known scene
// (tests/support/KnownScene: two colours, a picture, a looping clip with a tone, a Chinese text) on
// a 1280x720 30 fps canvas is streamed to nginx-rtmp on loopback at x264 "veryfast" 2500 kbit/s
// CBR with AAC 160 kbit/s, for the given seconds (60 by default) each way, in the given number of
// rounds (3 by default), the ways taking turns in a new order each round:
//   1. through the program's own engine set-up and output handler, no window shown, with the
//      program's video reset (colour conversion on the graphics processor);
//   2. the same with the conversion on the CPU;
//   3. the ffmpeg command line (libx264, the same settings) composing the same scene from the same
//      files in real time.
// Each run's recording is decoded afterwards and the scene looked for in it, as the stream tests
// do; a run whose picture or sound is wrong gets no figure. It prints per run the CPU seconds per
// streamed minute (this process for the engine, the ffmpeg child for the command line; nginx is
// counted for neither), dropped and lagged frames and the machine's load average before and
// after, then per way the median and range, the ratios to the command line, and the renderer.
#include "app/ObsManager.h"
#include "bench/StreamBench.h"
#include "studio/mainwindow.h"
#include "support/AlertResponder.h"
#include "support/KnownScene.h"
#include "support/NginxProcess.h"
#include "support/StreamRecording.h"
#include "support/TestConfigRoot.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <obs.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <vector>

using namespace StreamBench;

namespace {

const QSize canvas(1280, 720);

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

QString hex(const QColor &colour)
{
    return QStringLiteral("0x") + colour.name().mid(1).toUpper();
}

// The known scene as one ffmpeg filter graph over its files: inputs 0 the canvas colour,
// 1 the picture, 2 the clip; output [v].
QString sceneFilter(const KnownScene &scene)
{
    const QRect box = scene.boxRect(), picture = scene.pictureRect(), clip = scene.clipRect(),
                text = scene.textArea();
    return QStringLiteral("[0:v]drawbox=x=%1:y=%2:w=%3:h=%4:color=%5:t=fill[boxed];"
                          "[boxed][1:v]overlay=x=%6:y=%7[pictured];"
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

Figures streamThroughFfmpeg(const KnownScene &scene, const QString &url, int seconds)
{
    Figures figures;
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer wall;
    wall.start();
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner",
                                            "-re",
                                            "-f",
                                            "lavfi",
                                            "-i",
                                            QStringLiteral("color=c=%1:s=%2x%3:r=30")
                                                .arg(hex(KnownScene::background))
                                                .arg(canvas.width())
                                                .arg(canvas.height()),
                                            "-re",
                                            "-loop",
                                            "1",
                                            "-framerate",
                                            "30",
                                            "-i",
                                            scene.picturePath(),
                                            "-re",
                                            "-stream_loop",
                                            "-1",
                                            "-i",
                                            scene.clipPath(),
                                            "-filter_complex",
                                            sceneFilter(scene),
                                            "-map",
                                            "[v]",
                                            "-map",
                                            "2:a",
                                            "-t",
                                            QString::number(seconds),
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
                                            "30",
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
    if (!ffmpeg.waitForFinished((seconds + 60) * 1000) || ffmpeg.exitCode() != 0) {
        figures.note = QStringLiteral("ffmpeg failed: ") +
                       QString::fromUtf8(ffmpeg.readAll()).trimmed().section('\n', -1);
        return figures;
    }
    const double cpu = cpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    figures.cpuPerMinute = cpu / (double(seconds) / 60.0);

    // The last progress line holds the totals.
    const QString output = QString::fromUtf8(ffmpeg.readAll());
    auto last = [&output](const QString &key) {
        const QRegularExpression re(key + QStringLiteral("=\\s*(\\d+)"));
        long long value = 0;
        for (auto it = re.globalMatch(output); it.hasNext();)
            value = it.next().captured(1).toLongLong();
        return value;
    };
    figures.dropped = last(QStringLiteral("drop"));
    figures.lagged = qMax(0LL, qRound64(seconds * 30.0) - last(QStringLiteral("frame"))) +
                     last(QStringLiteral("dup"));
    figures.note = QStringLiteral("%1 frames sent, wall %2 s")
                       .arg(last(QStringLiteral("frame")))
                       .arg(wall.elapsed() / 1000.0, 0, 'f', 1);
    return figures;
}

// The scene in the recording: three frames a second apart (and the tone between them) at the
// start, the middle and the end of the run.
QStringList pictureFaults(const KnownScene &scene, const QString &path, int seconds)
{
    const StreamRecording recording(path);
    QStringList faults;
    for (double at : {1.0, seconds / 2.0 - 1, seconds - 3.5})
        faults += scene.faults(recording, {at, at + 1, at + 2});
    return faults;
}

struct Way
{
    const char *key;
    const char *name;
    std::vector<double> figures; // CPU s per streamed minute of the valid runs
    int invalid = 0;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char *argv[])
{
    TestConfigRoot root;
    ObsManager app(argc, argv);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // No chat server here: the chat session's failures end in an alert that nobody would answer.
    AlertResponder alerts(AlertResponder::Escape);
    const int seconds = argc > 1 ? qMax(8, atoi(argv[1])) : 60;
    const int rounds = argc > 2 ? qMax(1, atoi(argv[2])) : 3;

    QTemporaryDir work;
    KnownScene scene(canvas);
    NginxProcess nginx;
    if (!scene.makeFiles(work.path()) || !nginx.start())
        return 1;

    std::unique_ptr<mainwindow> owner = startEngineOnly(app);
    if (!owner)
        return 1;
    mainwindow &window = *owner;
    if (!applyStreamSettings(window)) {
        fprintf(stderr, "video reset failed\n");
        return 1;
    }
    scene.addTo(window.CurrentScene());
    QTest::qWait(1000);

    printf("stream_cost: %d s per run, %d rounds, 1280x720 30 fps, x264 veryfast 2500 kbit/s CBR, "
           "AAC 160 kbit/s\n",
           seconds, rounds);
    printf("OpenGL renderer: %s\n", qPrintable(glRenderer()));
    printf("load average at start: %s (%d processors)\n", qPrintable(loadAverage()),
           QThread::idealThreadCount());

    Way ways[] = {{"gpu", "engine, conversion on the GPU (the program)", {}},
                  {"cpu", "engine, conversion on the CPU", {}},
                  {"ffmpeg", "ffmpeg command line", {}}};
    const int wayCount = int(sizeof(ways) / sizeof(ways[0]));
    for (int round = 1; round <= rounds; ++round) {
        for (int turn = 0; turn < wayCount; ++turn) {
            Way &way = ways[(round - 1 + turn) % wayCount];
            const QString stream = QStringLiteral("%1-%2").arg(way.key).arg(round);
            const QString loadBefore = loadAverage();
            Figures figures;
            if (strcmp(way.key, "ffmpeg") == 0) {
                figures = streamThroughFfmpeg(scene, nginx.rtmpUrl(stream), seconds);
            } else {
                obs_video_info video = {};
                obs_get_video_info(&video);
                video.gpu_conversion = strcmp(way.key, "gpu") == 0;
                if (obs_reset_video(&video) != OBS_VIDEO_SUCCESS) {
                    fprintf(stderr, "video reset failed\n");
                    return 1;
                }
                figures = streamThroughEngine(window, nginx.rtmpUrl(stream), seconds);
            }
            const QString loadAfter = loadAverage();
            QTest::qWait(1000); // nginx closes the recording
            const QStringList faults = pictureFaults(scene, nginx.recordingPath(stream), seconds);

            const QString label = QStringLiteral("round %1, %2").arg(round).arg(way.name);
            if (!faults.isEmpty() || figures.cpuPerMinute <= 0) {
                ++way.invalid;
                printf("%-52s no figure: %s\n", qPrintable(label),
                       qPrintable(faults.isEmpty() ? figures.note
                                                   : QStringLiteral("wrong picture or sound: ") +
                                                         faults.first()));
                continue;
            }
            way.figures.push_back(figures.cpuPerMinute);
            figures.note += QStringLiteral(", load %1 -> %2").arg(loadBefore, loadAfter);
            print(qPrintable(label), figures);
        }
    }
    window.ApplyVideoSettings();

    printf("\nper way (valid runs): median, range of CPU s per streamed minute\n");
    const double reference = median(ways[2].figures);
    for (const Way &way : ways) {
        if (way.figures.empty()) {
            printf("%-44s no valid run (%d invalid)\n", way.name, way.invalid);
            continue;
        }
        const auto range = std::minmax_element(way.figures.begin(), way.figures.end());
        printf("%-44s %8.2f   %.2f .. %.2f   (%zu valid, %d invalid)", way.name,
               median(way.figures), *range.first, *range.second, way.figures.size(), way.invalid);
        if (reference > 0 && &way != &ways[2])
            printf("   ratio to ffmpeg %.2f", median(way.figures) / reference);
        printf("\n");
    }
    printf("load average at end: %s\n", qPrintable(loadAverage()));

    shutDown(std::move(owner));
    return 0;
}
