/*
 * Shows the figures of one stream output, refreshed by a timer that runs from attach to detach.
 * AttachStreamOutput moves the signal connections to the new output, resets the bitrate baseline
 * and starts the timer; each tick recomputes the labels and copies their texts to the strip.
 * Counters and clock are read through probe_, so a replaced probe drives the same arithmetic.
 * Engine signals come in through static callbacks that forward to slots by name.
 */
#include "studio/statistics/OBSBasicStatusBar.h"

#include "studio/mainwindow.h"
#include "studio/statistics/LiveArgs.h"

#include <QDebug>
#include <QLabel>
#include <QTimer>

#include <util/platform.h>

namespace {

const QString liveTimeReset = QStringLiteral("直播时长：00:00:00");
const QString bitrateReset = QStringLiteral("码率：0kb/s");
const QString fpsReset = QStringLiteral("FPS：0");
const QString droppedReset = QStringLiteral("丢帧：0 (0%)");

} // namespace

// The labels have no parent here; addWidget gives them to the bar, which then deletes them.
OBSBasicStatusBar::OBSBasicStatusBar(mainwindow *window)
    : QStatusBar(window)
    , window(window)
{
    droppedFrames = new QLabel;
    sessionTime = new QLabel;
    kbps = new QLabel;
    fps = new QLabel;

    sessionTime->setText(liveTimeReset);
    fps->setText(QStringLiteral("FPS：%1").arg(runningFps()));
    droppedFrames->setText(droppedReset);
    kbps->setText(bitrateReset);

    // The window's face at a small size: the four figures at their longest ("100:00:00",
    // five-digit rates and counts) fit side by side into the bar's 400 pixels.
    QFont font(QStringLiteral("微软雅黑"));
    font.setPointSize(8);
    for (QLabel *label : {sessionTime, kbps, fps, droppedFrames}) {
        label->setFont(font);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setIndent(5);
        addWidget(label, 0);
    }
}

OBSBasicStatusBar::~OBSBasicStatusBar()
{
    // Runs while the labels still exist, since Qt deletes child widgets only after this body.
    DetachStreamOutput();
}

QStringList OBSBasicStatusBar::Texts() const
{
    return {sessionTime->text(), kbps->text(), fps->text(), droppedFrames->text()};
}

// The rate the engine's video runs at, which is what viewers get: a profile text the engine's
// table does not know, or a video reset that did not take, would otherwise show a rate that is not
// streamed. Before the engine has started (libobs cannot be asked then), the profile's text.
QString OBSBasicStatusBar::runningFps() const
{
    obs_video_info video = {};
    // Whole rates are shown without decimals, others with two: 60/1 gives "60", 30000/1001 gives
    // "29.97". The denominator test keeps the modulo from dividing by zero.
    if (obs_initialized() && obs_get_video_info(&video) && video.fps_den > 0) {
        if (video.fps_num % video.fps_den == 0)
            return QString::number(video.fps_num / video.fps_den);
        return QString::number(double(video.fps_num) / double(video.fps_den), 'f', 2);
    }
    config_t *profile = window ? window->ProfileConfig() : nullptr;
    const char *value = profile ? config_get_string(profile, "Video", "FPSCommon") : nullptr;
    return QString::fromUtf8(value ? value : "");
}

// A label never gives back the width it once needed, so the figures do not jitter.
void OBSBasicStatusBar::setGrowingText(QLabel *label, const QString &text)
{
    label->setText(text);
    // The minimum only ever rises, and Deactivate does not lower it, so a width reached in one
    // stream stays for the next.
    label->setMinimumWidth(qMax(label->minimumWidth(), label->sizeHint().width()));
}

// `data` is the bar given when connecting. libobs raises signals on the thread that emits them;
// invokeMethod queues the call when that is not the bar's thread, so no widget is touched from
// outside. The slot is found by name and argument type, so renaming it breaks this without a
// compile error.
void OBSBasicStatusBar::OBSOutputReconnect(void *data, calldata_t *params)
{
    const int seconds = int(calldata_int(params, "timeout_sec"));
    QMetaObject::invokeMethod(static_cast<OBSBasicStatusBar *>(data), "Reconnect",
                              Q_ARG(int, seconds));
}

void OBSBasicStatusBar::OBSOutputReconnectSuccess(void *data, calldata_t *)
{
    QMetaObject::invokeMethod(static_cast<OBSBasicStatusBar *>(data), "ReconnectSuccess");
}

// Attaching the same output again does not connect twice, but still resets the bitrate baseline. A
// different output is taken over without stopping the timer, so the live time runs on.
void OBSBasicStatusBar::AttachStreamOutput(obs_output_t *output)
{
    if (streamOutput && streamOutput != output) {
        // The old output must be disconnected before the assignment below, which drops the bar's
        // reference to it.
        signal_handler_t *old = obs_output_get_signal_handler(streamOutput);
        signal_handler_disconnect(old, "reconnect", OBSOutputReconnect, this);
        signal_handler_disconnect(old, "reconnect_success", OBSOutputReconnectSuccess, this);
    }
    const bool alreadyConnected = streamOutput == output;
    streamOutput = output;
    if (output && !alreadyConnected) {
        signal_handler_t *outputSignals = obs_output_get_signal_handler(output);
        signal_handler_connect(outputSignals, "reconnect", OBSOutputReconnect, this);
        signal_handler_connect(outputSignals, "reconnect_success", OBSOutputReconnectSuccess, this);
    }

    // The next bitrate is measured from zero bytes at this moment.
    lastBytesSent = 0;
    lastBytesSentTime = probe_.now();
    // The rate may have changed since the bar was made (the settings dialog's video reset).
    fps->setText(QStringLiteral("FPS：%1").arg(runningFps()));
    StartUpdateTimer();
}

// Does nothing when no output is attached, so it can be called repeatedly. The signals are
// disconnected while the reference is still held, because the handler belongs to the output.
void OBSBasicStatusBar::DetachStreamOutput()
{
    if (!streamOutput)
        return;
    signal_handler_t *outputSignals = obs_output_get_signal_handler(streamOutput);
    signal_handler_disconnect(outputSignals, "reconnect", OBSOutputReconnect, this);
    signal_handler_disconnect(outputSignals, "reconnect_success", OBSOutputReconnectSuccess, this);
    streamOutput = nullptr;
    Deactivate();
}

void OBSBasicStatusBar::Deactivate()
{
    if (!window) {
        qDebug().noquote() << QStringLiteral("OBSBasicStatusBar::Deactivate mainwindow为空");
        return;
    }
    qDebug().noquote() << QStringLiteral(
        "OBSBasicStatusBar::Deactivate window->outputHandler->Active() = true");

    // refreshTimer is a QPointer and turns null on delete, so a second call skips this block.
    if (refreshTimer) {
        disconnect(refreshTimer, &QTimer::timeout, this, &OBSBasicStatusBar::UpdateStatusBar);
        delete refreshTimer;
    }

    sessionTime->setText(liveTimeReset);
    fps->setText(fpsReset);
    droppedFrames->setText(droppedReset);
    kbps->setText(bitrateReset);

    totalSeconds = 0;
    active = false;
}

// `active` keeps a second attach from creating another timer or setting the live time back to
// zero.
void OBSBasicStatusBar::StartUpdateTimer()
{
    if (active)
        return;
    totalSeconds = 0;
    refreshTimer = new QTimer(this);
    connect(refreshTimer, &QTimer::timeout, this, &OBSBasicStatusBar::UpdateStatusBar);
    refreshTimer->start(1000);
    active = true;
}

void OBSBasicStatusBar::Reconnect(int) {}

void OBSBasicStatusBar::ReconnectSuccess() {}

// The strip is filled last, from the labels, so it shows the same texts as the bar.
void OBSBasicStatusBar::UpdateStatusBar()
{
    RefreshBitrate();
    RefreshLiveTime();
    RefreshDroppedFrames();
    fps->setText(QStringLiteral("FPS：%1").arg(runningFps()));

    if (window && window->liveArgs)
        window->liveArgs->setTexts(sessionTime->text(), kbps->text(), fps->text(),
                                   droppedFrames->text());
}

void OBSBasicStatusBar::RefreshBitrate()
{
    if (!streamOutput)
        return;
    // Works on every second tick, so each rate is averaged over about two seconds; the skipped
    // ticks leave the label as it is.
    if (++bitrateUpdateSeconds < 2)
        return;

    uint64_t bytesSent = probe_.totalBytes(streamOutput);
    const uint64_t now = probe_.now();
    if (bytesSent == 0)
        lastBytesSent = 0;
    // The engine started counting afresh (a reconnect): measure from zero.
    if (bytesSent < lastBytesSent)
        lastBytesSent = 0;

    // The clock counts nanoseconds. Example: 750000 bytes in 2 s are 6000000 bits, 3000000 per
    // second, shown as 3000kb/s. The counters are unsigned, so without the reset above a smaller
    // new count would wrap to a huge difference. A zero interval shows 0 instead of dividing by
    // it.
    const double seconds = double(now - lastBytesSentTime) / 1000000000.0;
    const double bits = double((bytesSent - lastBytesSent) * 8);
    const double kbitPerSec = seconds > 0.0 ? bits / seconds / 1000.0 : 0.0;

    setGrowingText(kbps, QStringLiteral("%1%2kb/s")
                             .arg(QStringLiteral("码率："), QString::number(kbitPerSec, 'f', 0)));

    lastBytesSent = bytesSent;
    lastBytesSentTime = now;
    bitrateUpdateSeconds = 0;
}

// Counts ticks of the one-second timer, not the clock. Example: 3725 gives 3725 / 3600 = 1 hour,
// 62 % 60 = 2 minutes and 5 seconds, shown as 01:02:05. Hours are not wrapped and take a third
// digit from 100 on.
void OBSBasicStatusBar::RefreshLiveTime()
{
    totalSeconds++;
    const int hours = totalSeconds / 3600;
    const int minutes = (totalSeconds / 60) % 60;
    const int seconds = totalSeconds % 60;
    const QString time = QString::asprintf("%02d:%02d:%02d", hours, minutes, seconds);
    setGrowingText(sessionTime, QStringLiteral("直播时长：%1").arg(time));
}

void OBSBasicStatusBar::RefreshDroppedFrames()
{
    if (!streamOutput)
        return;
    const int dropped = probe_.framesDropped(streamOutput);
    const int total = probe_.totalFrames(streamOutput);
    // Before the first frame there is nothing to divide by, so the label keeps its text.
    if (total == 0)
        return;
    // Example: 30 dropped of 1200 frames give 2.5, shown as "30 (2.5%)".
    const double percent = double(dropped) / double(total) * 100.0;
    setGrowingText(droppedFrames, QStringLiteral("%1%2 (%3%)")
                                      .arg(QStringLiteral("丢帧："), QString::number(dropped),
                                           QString::number(percent, 'f', 1)));
}
