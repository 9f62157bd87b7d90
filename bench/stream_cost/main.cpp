// bench_stream_cost [seconds]: what a live stream costs the machine. A 10-second 1280x720 30 fps
// clip (made with ffmpeg) is streamed in a loop to nginx-rtmp on loopback at x264 "veryfast"
// 2500 kbit/s CBR with AAC 160 kbit/s, for the given seconds (60 by default) each way:
//   1. through the program's own engine set-up and output handler, the clip playing in a media
//      source of the scene, no window shown; once with the colour conversion on the CPU (the
//      program's choice) and once with "conversion on the graphics processor";
//   2. with the ffmpeg command line (libx264, the same settings) reading the clip in real time.
// It prints CPU seconds per streamed minute, dropped and lagged frames, the ratio of the CPU
// figures and the OpenGL renderer.
#include "app/ObsManager.h"
#include "bench/StreamBench.h"
#include "studio/mainwindow.h"
#include "support/NginxProcess.h"
#include "support/TestConfigRoot.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <obs.hpp>

#include <cstdio>
#include <sys/resource.h>

using namespace StreamBench;

namespace {

Figures streamThroughFfmpeg(const QString &clip, const QString &url, int seconds)
{
    Figures figures;
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer wall;
    wall.start();
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner",
                                            "-re",
                                            "-stream_loop",
                                            "-1",
                                            "-i",
                                            clip,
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
        figures.note = QStringLiteral("ffmpeg failed");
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

} // namespace

int main(int argc, char *argv[])
{
    TestConfigRoot root;
    ObsManager app(argc, argv);
    const int seconds = argc > 1 ? qMax(1, atoi(argv[1])) : 60;

    QTemporaryDir work;
    const QString clip = makeClip(work);
    NginxProcess nginx;
    if (clip.isEmpty() || !nginx.start())
        return 1;

    std::unique_ptr<mainwindow> owner = startEngineOnly(app);
    if (!owner)
        return 1;
    mainwindow &window = *owner;
    if (!applyStreamSettings(window)) {
        fprintf(stderr, "video reset failed\n");
        return 1;
    }
    addClip(window, clip);
    QTest::qWait(1000);

    printf("stream_cost: %d s each way, 1280x720 30 fps, x264 veryfast 2500 kbit/s CBR, "
           "AAC 160 kbit/s\n",
           seconds);
    printf("OpenGL renderer: %s\n", qPrintable(glRenderer()));

    const Figures cpuConversion =
        streamThroughEngine(window, nginx.rtmpUrl(QStringLiteral("engine")), seconds);
    print("engine, conversion on the CPU (the program)", cpuConversion);

    obs_video_info video = {};
    obs_get_video_info(&video);
    video.gpu_conversion = true;
    Figures gpuConversion;
    if (obs_reset_video(&video) == OBS_VIDEO_SUCCESS) {
        gpuConversion =
            streamThroughEngine(window, nginx.rtmpUrl(QStringLiteral("engine-gpu")), seconds);
        print("engine, conversion on the graphics processor", gpuConversion);
    }

    const Figures ffmpeg =
        streamThroughFfmpeg(clip, nginx.rtmpUrl(QStringLiteral("ffmpeg")), seconds);
    print("ffmpeg command line", ffmpeg);

    if (ffmpeg.cpuPerMinute > 0) {
        printf("ratio engine (CPU conversion) / ffmpeg: %.2f\n",
               cpuConversion.cpuPerMinute / ffmpeg.cpuPerMinute);
        if (gpuConversion.cpuPerMinute > 0)
            printf("ratio engine (GPU conversion) / ffmpeg: %.2f\n",
                   gpuConversion.cpuPerMinute / ffmpeg.cpuPerMinute);
    }

    shutDown(std::move(owner));
    return 0;
}
