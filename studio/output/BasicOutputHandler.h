#pragma once

#include <obs.hpp>

#include <QMutex>

#include <atomic>

class mainwindow;

// The main window's single owner of the engine objects that push the stream: the RTMP stream
// output, a file output (built and configured, never started here) and their encoders. The
// stream output's engine signals reach the main window's slots StreamingStart(),
// StreamingStop(int), StreamDelayStarting(int) and StreamDelayStopping(int) by name, queued onto
// the GUI thread. StreamingStop comes only once the output has really stopped: after a failure
// while data flowed the engine reports the stop first and ends the data capture afterwards, and
// the output cannot be started again before that.
struct BasicOutputHandler
{
    OBSOutput fileOutput;
    OBSOutput streamOutput;

    // Written on the engine's output threads, read on the GUI thread.
    std::atomic<bool> streamingActive{false};
    std::atomic<bool> fileOutputActive{false};
    std::atomic<bool> delayActive{false};

    mainwindow *main;

    OBSSignal fileStartHandler;
    OBSSignal fileStopHandler;
    OBSSignal streamStartHandler;
    OBSSignal streamStopHandler;
    OBSSignal streamStartingHandler;
    OBSSignal streamStoppingHandler;
    OBSSignal streamActivateHandler;
    OBSSignal streamDeactivateHandler;

    // stopLock guards the two below, written by the engine's output threads: the data capture
    // runs (between "activate" and "deactivate"), and the stop code held back until it has ended.
    QMutex stopLock;
    bool captureActive = false;
    bool stopHeld = false;
    int heldStopCode = 0;

    explicit BasicOutputHandler(mainwindow *main);
    virtual ~BasicOutputHandler();

    virtual bool beginStream(obs_service_t *service) = 0;
    virtual void endStream();
    virtual void abortStream();
    virtual bool isStreamActive() const;
    virtual bool isFileOutputActive() const;
    virtual void refreshEncoderSettings() = 0;

    // Any of the three flags: while set, the encoders stay attached and the handler is kept.
    bool anyActive() const { return streamingActive || fileOutputActive || delayActive; }

protected:
    void connectStreamSignals();
    void connectFileSignals();
    // Service, delay and reconnect from the profile, then the start; false when the engine
    // refuses it.
    bool startStreamOutput(obs_service_t *service);
    // Asks the stream encoder for NV12 unless the engine already produces NV12 or I420.
    static void preferNV12(obs_encoder_t *encoder);
};

// Construction throws a message text (const char *); nothing built so far is kept.
BasicOutputHandler *makeSimpleOutput(mainwindow *main);
BasicOutputHandler *makeAdvancedOutput(mainwindow *main);

// The named JSON file of the main window's current profile folder (falling back to its ".bak"
// copy); null when there is none.
obs_data_t *loadProfileJson(const mainwindow *main, const char *file);

// An encoder of a registered id only: libobs makes an object even for an unknown id, which then
// fails mid-stream. Null (with an engine-log warning) when the id is not registered.
OBSEncoder createVideoEncoder(const char *id, const char *name, obs_data_t *settings);

// The streaming video encoder: the profile's, or the software encoder (with a warning in the
// log) when this machine lacks it. Null only when neither can be made.
OBSEncoder createStreamingVideoEncoder(const char *id, const char *name, obs_data_t *settings);
constexpr const char *softwareVideoEncoder = "obs_x264";
