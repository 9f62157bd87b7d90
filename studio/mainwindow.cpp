#include "studio/mainwindow.h"

#include "app/ObsManager.h"
#include "widgets/CentralWidget.h"

#include <QGuiApplication>
#include <QScreen>

#include <obs.h>

mainwindow::mainwindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setCentralWidget(new CentralWidget(this));
    resize(722, 526);
}

mainwindow::~mainwindow()
{
    ShutdownEngine();
}

void mainwindow::InitEngine()
{
    obs_audio_info audio = {};
    audio.samples_per_sec = 44100;
    audio.speakers = SPEAKERS_STEREO;
    if (!obs_reset_audio(&audio))
        throw "Failed to initialize audio";

    const QSize screen = QGuiApplication::primaryScreen()->size();
    obs_video_info video = {};
    video.graphics_module = App()->RenderModuleName();
    video.fps_num = 30;
    video.fps_den = 1;
    video.base_width = uint32_t(screen.width());
    video.base_height = uint32_t(screen.height());
    video.output_width = video.base_width;
    video.output_height = video.base_height;
    video.output_format = VIDEO_FORMAT_NV12;
    video.adapter = 0;
    video.gpu_conversion = false;
    video.colorspace = VIDEO_CS_601;
    video.range = VIDEO_RANGE_PARTIAL;
    video.scale_type = OBS_SCALE_BICUBIC;
    switch (obs_reset_video(&video)) {
    case OBS_VIDEO_SUCCESS:
        break;
    case OBS_VIDEO_MODULE_NOT_FOUND:
        throw "Failed to initialize video:  Graphics module not found";
    case OBS_VIDEO_INVALID_PARAM:
        throw "Failed to initialize video:  Invalid parameters";
    case OBS_VIDEO_NOT_SUPPORTED:
        throw "Failed to initialize video:  Required graphics API functionality not found on "
              "these drivers or unavailable on this equipment";
    default:
        throw "Failed to initialize video:  Unspecified error";
    }
}

void mainwindow::ShutdownEngine()
{
    if (engineShutDown)
        return;
    engineShutDown = true;
}

void mainwindow::HideVolumeSliders() {}

void mainwindow::SetAddSourcePanelOpen(bool open)
{
    addSourcePanelOpen = open;
}

void mainwindow::on_maxBtn_clicked()
{
    fullScreenMode = !fullScreenMode;
    if (fullScreenMode)
        showFullScreen();
    else
        showNormal();
}

void mainwindow::checkUpdateFinished(int, QByteArray, QString) {}
