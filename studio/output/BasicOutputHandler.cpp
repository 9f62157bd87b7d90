/*
 * Carries a stream from its start to its reported end for the concrete output handlers. A derived
 * constructor builds streamOutput and then connects the signals; beginStream() attaches encoders
 * and ends in startStreamOutput(), which hands service, delay and reconnect settings to the
 * engine. From there the engine's signals drive the state: the callbacks update the atomic flags
 * behind anyActive() and queue slots on the main window. The end of a stream needs two signals,
 * "stop" and "deactivate", which meet under stopLock. The free functions at the end load profile
 * JSON and create video encoders by id.
 */
#include "studio/output/BasicOutputHandler.h"

#include "studio/mainwindow.h"

#include <QDebug>
#include <QMetaObject>

#include <algorithm>
#include <cstring>

namespace {

// Engine callbacks run on the output threads (some on the GUI thread, inside the engine call that
// raised them): they set the flags and hand the rest to the main window's slots, always queued,
// so a slot never runs inside an engine call the window made itself.

void onStreamStarting(void *data, calldata_t *params)
{
    // Without a delay nothing happens here, and "start" alone announces the stream. With one,
    // delayActive is set already now, so anyActive() holds before the stream itself has started.
    auto *handler = static_cast<BasicOutputHandler *>(data);
    auto *output = static_cast<obs_output_t *>(calldata_ptr(params, "output"));
    const int delay = int(obs_output_get_active_delay(output));
    if (delay > 0) {
        handler->delayActive = true;
        QMetaObject::invokeMethod(handler->main, "StreamDelayStarting", Qt::QueuedConnection,
                                  Q_ARG(int, delay));
    }
}

void onStreamStopping(void *data, calldata_t *params)
{
    // delayActive is left set: delayed data is still going out, and only "stop" ends that.
    auto *handler = static_cast<BasicOutputHandler *>(data);
    auto *output = static_cast<obs_output_t *>(calldata_ptr(params, "output"));
    const int delay = int(obs_output_get_active_delay(output));
    if (delay > 0)
        QMetaObject::invokeMethod(handler->main, "StreamDelayStopping", Qt::QueuedConnection,
                                  Q_ARG(int, delay));
}

void onStreamStart(void *data, calldata_t *)
{
    auto *handler = static_cast<BasicOutputHandler *>(data);
    // The flag changes before the slot is queued, so StreamingStart finds it set already.
    handler->streamingActive = true;
    QMetaObject::invokeMethod(handler->main, "StreamingStart", Qt::QueuedConnection);
}

void onStreamStop(void *data, calldata_t *params)
{
    auto *handler = static_cast<BasicOutputHandler *>(data);
    const int code = int(calldata_int(params, "code"));
    handler->streamingActive = false;
    handler->delayActive = false;
    {
        // The lock makes the two end signals agree on who queues StreamingStop. If "deactivate"
        // came first, captureActive is false and the stop is queued below; if not, the code is
        // parked and onStreamDeactivate() queues it. Either way the slot is called once per stop.
        QMutexLocker locker(&handler->stopLock);
        if (handler->captureActive) {
            // The data capture is still ending: the stop follows its "deactivate".
            handler->stopHeld = true;
            handler->heldStopCode = code;
            return;
        }
    }
    QMetaObject::invokeMethod(handler->main, "StreamingStop", Qt::QueuedConnection,
                              Q_ARG(int, code));
}

void onStreamActivate(void *data, calldata_t *)
{
    auto *handler = static_cast<BasicOutputHandler *>(data);
    QMutexLocker locker(&handler->stopLock);
    handler->captureActive = true;
}

void onStreamDeactivate(void *data, calldata_t *)
{
    auto *handler = static_cast<BasicOutputHandler *>(data);
    QMutexLocker locker(&handler->stopLock);
    handler->captureActive = false;
    // No stop is waiting when the capture ends before "stop" arrives; onStreamStop() then reports
    // it itself.
    if (!handler->stopHeld)
        return;
    // Cleared so that the next capture's end does not report this stop again.
    handler->stopHeld = false;
    QMetaObject::invokeMethod(handler->main, "StreamingStop", Qt::QueuedConnection,
                              Q_ARG(int, handler->heldStopCode));
}

void onFileStart(void *data, calldata_t *)
{
    static_cast<BasicOutputHandler *>(data)->fileOutputActive = true;
}

void onFileStop(void *data, calldata_t *)
{
    static_cast<BasicOutputHandler *>(data)->fileOutputActive = false;
}

bool encoderRegistered(const char *id)
{
    const char *type = nullptr;
    // A null id fails the loop condition at once and counts as not registered; otherwise the
    // enumeration returns false past its last type and ends the search.
    for (size_t i = 0; id && obs_enum_encoder_types(i, &type); i++)
        if (strcmp(type, id) == 0)
            return true;
    return false;
}

} // namespace

BasicOutputHandler::BasicOutputHandler(mainwindow *main)
    : main(main)
{}

BasicOutputHandler::~BasicOutputHandler()
{
    // The callbacks hold this object as a raw pointer, so every signal is disconnected before the
    // outputs are let go. Releasing an output first could raise a signal into a handler half torn
    // down.
    streamDeactivateHandler.Disconnect();
    streamActivateHandler.Disconnect();
    streamStoppingHandler.Disconnect();
    streamStartingHandler.Disconnect();
    streamStopHandler.Disconnect();
    streamStartHandler.Disconnect();
    fileStopHandler.Disconnect();
    fileStartHandler.Disconnect();
    streamOutput = nullptr;
    fileOutput = nullptr;
}

void BasicOutputHandler::endStream()
{
    // Only requests the stop, and a configured delay is still played out. The end is reported
    // later through "stop"; abortStream() is the way that does not wait for the delay.
    obs_output_stop(streamOutput);
}

void BasicOutputHandler::abortStream()
{
    obs_output_force_stop(streamOutput);
}

bool BasicOutputHandler::isStreamActive() const
{
    // Asks the engine instead of reading streamingActive, which follows the signals; the engine
    // also counts an output that is reconnecting as active.
    return obs_output_active(streamOutput);
}

bool BasicOutputHandler::isFileOutputActive() const
{
    return obs_output_active(fileOutput);
}

void BasicOutputHandler::connectStreamSignals()
{
    signal_handler_t *outputSignals = obs_output_get_signal_handler(streamOutput);
    streamStartingHandler.Connect(outputSignals, "starting", onStreamStarting, this);
    streamStoppingHandler.Connect(outputSignals, "stopping", onStreamStopping, this);
    streamStartHandler.Connect(outputSignals, "start", onStreamStart, this);
    streamStopHandler.Connect(outputSignals, "stop", onStreamStop, this);
    streamActivateHandler.Connect(outputSignals, "activate", onStreamActivate, this);
    streamDeactivateHandler.Connect(outputSignals, "deactivate", onStreamDeactivate, this);
}

void BasicOutputHandler::connectFileSignals()
{
    // The recording part may have failed to build. Without an output there is nothing to listen
    // to, and fileOutputActive stays false.
    if (!fileOutput)
        return;
    signal_handler_t *outputSignals = obs_output_get_signal_handler(fileOutput);
    fileStartHandler.Connect(outputSignals, "start", onFileStart, this);
    fileStopHandler.Connect(outputSignals, "stop", onFileStop, this);
}

bool BasicOutputHandler::startStreamOutput(obs_service_t *service)
{
    config_t *profile = main->ProfileConfig();
    obs_output_set_service(streamOutput, service);

    const bool delayEnable = config_get_bool(profile, "Output", "DelayEnable");
    const int delaySec = int(config_get_int(profile, "Output", "DelaySec"));
    const bool preserveDelay = config_get_bool(profile, "Output", "DelayPreserve");
    // Checked before the cast, as a negative value would turn into a huge unsigned delay: enabled
    // with 20 gives 20 seconds, enabled with -5 or disabled with 20 gives 0, which also clears a
    // delay set for an earlier start.
    obs_output_set_delay(streamOutput, delayEnable && delaySec > 0 ? uint32_t(delaySec) : 0,
                         preserveDelay ? OBS_OUTPUT_DELAY_PRESERVE : 0);

    const bool reconnect = config_get_bool(profile, "Output", "Reconnect");
    const int maxRetries = int(config_get_int(profile, "Output", "MaxRetries"));
    const int retryDelay = int(config_get_int(profile, "Output", "RetryDelay"));
    // Zero retries is how reconnecting is switched off, so the profile's count matters only with
    // "Reconnect" set.
    obs_output_set_reconnect_settings(streamOutput, reconnect ? std::max(maxRetries, 0) : 0,
                                      std::max(retryDelay, 0));

    return obs_output_start(streamOutput);
}

void BasicOutputHandler::preferNV12(obs_encoder_t *encoder)
{
    obs_video_info video = {};
    // When the engine has no video set up the query fails and the encoder keeps its own choice. An
    // I444 canvas, for example, leads to a request for NV12.
    if (obs_get_video_info(&video) && video.output_format != VIDEO_FORMAT_NV12 &&
        video.output_format != VIDEO_FORMAT_I420)
        obs_encoder_set_preferred_video_format(encoder, VIDEO_FORMAT_NV12);
}

obs_data_t *loadProfileJson(const mainwindow *main, const char *file)
{
    char path[512];
    if (main->ProfileFilePath(path, sizeof(path), file) <= 0)
        return nullptr;
    // The caller owns the returned reference and has to release it.
    return obs_data_create_from_json_file_safe(path, "bak");
}

OBSEncoder createVideoEncoder(const char *id, const char *name, obs_data_t *settings)
{
    // The order matters: a null id is turned away by the first test and does not reach the second.
    // The second refuses ids that are registered for audio.
    if (!encoderRegistered(id) || obs_get_encoder_type(id) != OBS_ENCODER_VIDEO) {
        blog(LOG_WARNING, "Video encoder '%s' is not available", id ? id : "");
        return nullptr;
    }
    // The engine returns a new reference. The returned OBSEncoder takes its own before the
    // temporary drops that one, so exactly one is left with the caller.
    return OBSEncoderAutoRelease(obs_video_encoder_create(id, name, settings, nullptr)).Get();
}

OBSEncoder createStreamingVideoEncoder(const char *id, const char *name, obs_data_t *settings)
{
    if (OBSEncoder encoder = createVideoEncoder(id, name, settings))
        return encoder;
    // A profile from another machine may name a hardware encoder this one lacks: the stream goes
    // out with the software encoder rather than not at all. Its own settings reach it at the
    // next settings refresh; another encoder's settings are not passed on.
    qWarning().noquote() << QStringLiteral("video encoder '%1' is not available here, streaming "
                                           "uses the software encoder '%2'")
                                .arg(QString::fromUtf8(id ? id : ""),
                                     QString::fromUtf8(softwareVideoEncoder));
    // The result may thus have another id than the one asked for; code that depends on the encoder
    // kind has to ask the encoder itself.
    return createVideoEncoder(softwareVideoEncoder, name, nullptr);
}
