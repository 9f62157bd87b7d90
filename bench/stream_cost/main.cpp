// bench_stream_cost [seconds]: what a live stream costs the machine. A 10-second 1280x720 30 fps
// clip (made with ffmpeg) is streamed in a loop to nginx-rtmp on loopback at x264 "veryfast"
// 2500 kbit/s CBR with AAC 160 kbit/s, for the given seconds (60 by default) each way:
//   1. through the program's own engine set-up and output handler, the clip playing in a media
//      source of the scene, no window shown; once with the colour conversion on the CPU (the
//      program's choice) and once with "conversion on the graphics processor";
//   2. with the ffmpeg command line (libx264, the same settings) reading the clip in real time.
// It prints CPU seconds per streamed minute, dropped and lagged frames, the ratio of the CPU
// figures and the OpenGL renderer.
#include "app/AppPaths.h"
#include "app/ObsManager.h"
#include "studio/BasicOutputHandler.h"
#include "studio/mainwindow.h"
#include "support/NginxProcess.h"
#include "support/TestConfigRoot.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QX11Info>

#include <obs-nix-platform.h>
#include <obs.hpp>

#include <cstdio>
#include <dlfcn.h>
#include <memory>
#include <sys/resource.h>

namespace {

double cpuSeconds(int who)
{
    rusage usage = {};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool makeClip(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error",    "-y",
                  "-f",           "lavfi",     "-i",       "testsrc2=size=1280x720:rate=30",
                  "-f",           "lavfi",     "-i",       "sine=frequency=440:sample_rate=44100",
                  "-t",           "10",        "-c:v",     "libx264",
                  "-preset",      "veryfast",  "-pix_fmt", "yuv420p",
                  "-c:a",         "aac",       "-b:a",     "160k",
                  "-ac",          "2",         path});
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0;
}

// The renderer the engine draws with, asked inside its graphics context.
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

struct Figures
{
    double cpuPerMinute = 0;
    long long dropped = 0;
    long long lagged = 0;
    QString note;
};

bool waitFor(const std::function<bool()> &done, int ms)
{
    return QTest::qWaitFor(done, ms);
}

Figures streamThroughEngine(mainwindow &window, const QString &url, int seconds)
{
    Figures figures;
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
    if (!waitFor([handler] { return bool(handler->streamingActive); }, 20000)) {
        figures.note = QStringLiteral("the stream did not start");
        return figures;
    }

    const uint32_t laggedBefore = obs_get_lagged_frames();
    const uint32_t skippedBefore = video_output_get_skipped_frames(obs_get_video());
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(seconds * 1000);
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    const double minutes = double(wall.elapsed()) / 60000.0;

    figures.cpuPerMinute = cpu / minutes;
    figures.dropped = obs_output_get_frames_dropped(handler->streamOutput);
    figures.lagged = (obs_get_lagged_frames() - laggedBefore) +
                     (video_output_get_skipped_frames(obs_get_video()) - skippedBefore);
    figures.note =
        QStringLiteral("%1 frames sent").arg(obs_output_get_total_frames(handler->streamOutput));

    window.StopStreaming();
    waitFor([handler] { return !handler->streamingActive; }, 20000);
    return figures;
}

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

void print(const char *way, const Figures &f)
{
    printf("%-44s %8.2f CPU s/min   dropped %5lld   lagged %5lld   (%s)\n", way, f.cpuPerMinute,
           f.dropped, f.lagged, qPrintable(f.note));
}

} // namespace

int main(int argc, char *argv[])
{
    TestConfigRoot root;
    ObsManager app(argc, argv);
    const int seconds = argc > 1 ? qMax(1, atoi(argv[1])) : 60;

    QTemporaryDir work;
    const QString clip = work.filePath(QStringLiteral("clip.mp4"));
    if (!makeClip(clip)) {
        fprintf(stderr, "could not make the clip with ffmpeg\n");
        return 1;
    }
    NginxProcess nginx;
    if (!nginx.start())
        return 1;

    // The engine set-up as the program runs it, but with no window shown (no preview drawing).
    app.InitApplication();
    auto owner = std::make_unique<mainwindow>();
    mainwindow &window = *owner;
    char pluginConfig[512];
    get_app_config_path(pluginConfig, sizeof(pluginConfig), "MorvaneCastrel/plugin_config");
    obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
    obs_set_nix_platform_display(QX11Info::display());
    if (!obs_startup("zh-CN", pluginConfig, nullptr)) {
        fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    try {
        window.InitEngine();
    } catch (const char *text) {
        fprintf(stderr, "engine set-up failed: %s\n", text);
        return 1;
    }

    config_t *profile = window.ProfileConfig();
    config_set_int(profile, "Video", "OutputCType", 1);
    for (const char *key : {"BaseCX", "OutputCX"})
        config_set_uint(profile, "Video", key, 1280);
    for (const char *key : {"BaseCY", "OutputCY"})
        config_set_uint(profile, "Video", key, 720);
    config_set_int(profile, "Video", "FPSType", 2);
    config_set_uint(profile, "Video", "FPSNum", 30);
    config_set_uint(profile, "Video", "FPSDen", 1);
    config_set_uint(profile, "SimpleOutput", "VBitrate", 2500);
    config_set_uint(profile, "SimpleOutput", "ABitrate", 160);
    config_set_string(profile, "SimpleOutput", "Preset", "veryfast");
    if (window.ApplyVideoSettings() != OBS_VIDEO_SUCCESS) {
        fprintf(stderr, "video reset failed\n");
        return 1;
    }

    OBSDataAutoRelease media = obs_data_create();
    obs_data_set_string(media, "local_file", qPrintable(clip));
    obs_data_set_bool(media, "is_local_file", true);
    obs_data_set_bool(media, "looping", true);
    obs_data_set_bool(media, "hw_decode", false);
    OBSSourceAutoRelease source = obs_source_create("ffmpeg_source", "clip", media, nullptr);
    obs_scene_add(window.CurrentScene(), source);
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

    source = nullptr;
    owner->close();
    owner.reset();
    obs_wait_for_destroy_queue();
    // Ends the engine's threads before the application object goes.
    obs_shutdown();
    return 0;
}
