#include "bench/StreamBench.h"

#include "app/ObsManager.h"
#include "base/AppPaths.h"
#include "studio/BasicOutputHandler.h"
#include "studio/mainwindow.h"
#include "support/MainWindowFixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QX11Info>

#include <obs-nix-platform.h>
#include <obs.hpp>

#include <cstdio>
#include <dlfcn.h>
#include <sys/resource.h>

namespace StreamBench {

double cpuSeconds(int who)
{
    rusage usage = {};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QString makeClip(const QTemporaryDir &folder)
{
    const QString path = folder.filePath(QStringLiteral("clip.mp4"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error",    "-y",
                  "-f",           "lavfi",     "-i",       "testsrc2=size=1280x720:rate=30",
                  "-f",           "lavfi",     "-i",       "sine=frequency=440:sample_rate=44100",
                  "-t",           "10",        "-c:v",     "libx264",
                  "-preset",      "veryfast",  "-pix_fmt", "yuv420p",
                  "-c:a",         "aac",       "-b:a",     "160k",
                  "-ac",          "2",         path});
    if (ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0)
        return path;
    fprintf(stderr, "could not make the clip with ffmpeg\n");
    return QString();
}

bool applyStreamSettings(mainwindow &window)
{
    config_t *profile = window.ProfileConfig();
    config_set_int(profile, "Video", "FPSType", 2);
    config_set_uint(profile, "Video", "FPSNum", 30);
    config_set_uint(profile, "Video", "FPSDen", 1);
    config_set_uint(profile, "SimpleOutput", "VBitrate", 2500);
    config_set_uint(profile, "SimpleOutput", "ABitrate", 160);
    config_set_string(profile, "SimpleOutput", "Preset", "veryfast");
    config_save_safe(profile, "tmp", nullptr);
    if (!MainWindowFixture::useCanvas(&window, QSize(1280, 720)))
        return false;
    window.RebuildOutputs();
    return true;
}

void addClip(mainwindow &window, const QString &clip)
{
    OBSDataAutoRelease media = obs_data_create();
    obs_data_set_string(media, "local_file", qPrintable(clip));
    obs_data_set_bool(media, "is_local_file", true);
    obs_data_set_bool(media, "looping", true);
    obs_data_set_bool(media, "hw_decode", false);
    OBSSourceAutoRelease source = obs_source_create("ffmpeg_source", "clip", media, nullptr);
    obs_scene_add(window.CurrentScene(), source);
}

std::unique_ptr<mainwindow> startEngineOnly(ObsManager &app)
{
    app.InitApplication();
    auto window = std::make_unique<mainwindow>();
    char pluginConfig[512];
    get_app_config_path(pluginConfig, sizeof(pluginConfig), "MorvaneCastrel/plugin_config");
    obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
    obs_set_nix_platform_display(QX11Info::display());
    if (!obs_startup("zh-CN", pluginConfig, nullptr)) {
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
    obs_wait_for_destroy_queue();
    // Ends the engine's threads before the application object goes.
    obs_shutdown();
}

Figures measureStream(obs_output_t *output, int seconds)
{
    Figures figures;
    const uint32_t laggedBefore = obs_get_lagged_frames();
    const uint32_t skippedBefore = video_output_get_skipped_frames(obs_get_video());
    const int droppedBefore = obs_output_get_frames_dropped(output);
    const int sentBefore = obs_output_get_total_frames(output);
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(seconds * 1000);
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    const double minutes = double(wall.elapsed()) / 60000.0;

    figures.cpuPerMinute = cpu / minutes;
    figures.dropped = obs_output_get_frames_dropped(output) - droppedBefore;
    figures.lagged = (obs_get_lagged_frames() - laggedBefore) +
                     (video_output_get_skipped_frames(obs_get_video()) - skippedBefore);
    figures.note =
        QStringLiteral("%1 frames sent").arg(obs_output_get_total_frames(output) - sentBefore);
    return figures;
}

Figures streamThroughEngine(mainwindow &window, const QString &url, int seconds)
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
        Figures failed;
        failed.note = QStringLiteral("the stream did not start");
        return failed;
    }
    Figures figures = measureStream(handler->streamOutput, seconds);
    window.StopStreaming();
    if (!QTest::qWaitFor([handler] { return !handler->streamingActive; }, 20000))
        figures.note += QStringLiteral(", the stream did not stop");
    return figures;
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

void print(const char *way, const Figures &figures)
{
    printf("%-44s %8.2f CPU s/min   dropped %5lld   lagged %5lld   (%s)\n", way,
           figures.cpuPerMinute, figures.dropped, figures.lagged, qPrintable(figures.note));
}

} // namespace StreamBench
