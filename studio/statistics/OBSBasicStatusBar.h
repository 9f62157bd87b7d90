#pragma once

#include <QPointer>
#include <QStatusBar>
#include <QStringList>

#include <obs.hpp>
#include <util/platform.h>

#include <cstdint>
#include <functional>

class QLabel;
class QTimer;
class mainwindow;

// The main window's small status bar of live figures: live time, bitrate, the frame rate the
// engine runs at and dropped frames. While a stream output is attached a 1000 ms tick refreshes
// them and copies the texts into the desktop strip (LiveArgs).
class OBSBasicStatusBar : public QStatusBar
{
    Q_OBJECT

public:
    // Where the figures come from: the stream output's counters and the engine clock. Tests
    // replace them to drive the figures without encoders.
    struct Probe
    {
        std::function<uint64_t(obs_output_t *)> totalBytes = obs_output_get_total_bytes;
        std::function<int(obs_output_t *)> framesDropped = obs_output_get_frames_dropped;
        std::function<int(obs_output_t *)> totalFrames = obs_output_get_total_frames;
        std::function<uint64_t()> now = os_gettime_ns;
    };

    explicit OBSBasicStatusBar(mainwindow *window);
    // Detaches, so no engine callback reaches a deleted bar.
    ~OBSBasicStatusBar() override;

    void AttachStreamOutput(obs_output_t *output);
    void DetachStreamOutput();
    void Deactivate();

    void SetProbe(const Probe &probe) { probe_ = probe; }
    bool IsActive() const { return active; }
    obs_output_t *StreamOutput() const { return streamOutput; }
    // Live time, bitrate, frame rate and dropped frames, as shown.
    QStringList Texts() const;

public slots:
    void Reconnect(int seconds);
    void ReconnectSuccess();
    void UpdateStatusBar();

private:
    static void OBSOutputReconnect(void *data, calldata_t *params);
    static void OBSOutputReconnectSuccess(void *data, calldata_t *params);

    void StartUpdateTimer();
    void RefreshBitrate();
    void RefreshLiveTime();
    void RefreshDroppedFrames();
    QString runningFps() const;
    static void setGrowingText(QLabel *label, const QString &text);

    QPointer<mainwindow> window;
    Probe probe_;

    QLabel *sessionTime = nullptr;
    QLabel *kbps = nullptr;
    QLabel *fps = nullptr;
    QLabel *droppedFrames = nullptr;

    // Held while attached, so the signal connections can always be undone.
    OBSOutput streamOutput;
    bool active = false;
    int32_t totalSeconds = 0;
    int32_t bitrateUpdateSeconds = 0;
    uint64_t lastBytesSent = 0;
    uint64_t lastBytesSentTime = 0;
    QPointer<QTimer> refreshTimer;
};
