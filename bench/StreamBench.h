#pragma once

#include <QString>

#include <memory>

class ObsManager;
class QTemporaryDir;
class mainwindow;
struct obs_output;
typedef struct obs_output obs_output_t;

// What the streaming benchmarks share (bench/stream_cost, bench/live_cost): the stream settings,
// the engine-only set-up and the figures of a running stream; live_cost's clip. (stream_cost
// streams tests/support/KnownScene, whose recording it checks.)
namespace StreamBench {

struct Figures
{
    double cpuPerMinute = 0;
    long long dropped = 0;
    long long lagged = 0;
    QString note;
};

// CPU seconds (user and system) of this process (RUSAGE_SELF) or its ended children.
double cpuSeconds(int who);

// A 10-second 1280x720 30 fps clip with a 440 Hz tone, made with ffmpeg in folder; its path, or
// empty (with a message on stderr) on failure.
QString makeClip(const QTemporaryDir &folder);

// The profile as a host would set it for the benchmarks: 1280x720 30 fps, x264 "veryfast"
// 2500 kbit/s, AAC 160 kbit/s (the simple output mode's CBR stream); the video is reset and the
// outputs rebuilt with it. False when the video reset fails.
bool applyStreamSettings(mainwindow &window);

// The clip playing in a loop in a media source of the current scene.
void addClip(mainwindow &window, const QString &clip);

// The engine set-up as the program runs it, but with no window shown (no preview drawing): the
// engine-only path. Null, with a message on stderr, on failure. shutDown ends it.
std::unique_ptr<mainwindow> startEngineOnly(ObsManager &app);
void shutDown(std::unique_ptr<mainwindow> window);

// The CPU this process spends while output streams for the given seconds, per minute, and the
// frames sent, dropped (by the output) and lagged (rendered late or skipped) meanwhile.
Figures measureStream(obs_output_t *output, int seconds);

// Streams the current scene to url through the window's output handler for the given seconds.
Figures streamThroughEngine(mainwindow &window, const QString &url, int seconds);

// The renderer the engine draws with, asked inside its graphics context.
QString glRenderer();

void print(const char *way, const Figures &figures);

} // namespace StreamBench
