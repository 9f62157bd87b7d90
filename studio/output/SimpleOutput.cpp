#include "studio/output/SimpleOutput.h"

#include "studio/mainwindow.h"
#include "studio/output/AacBitrateTable.h"
#include "studio/output/StreamBitrate.h"

#include <util/dstr.h>

#include <cstring>

namespace {

// Gives an id for any input: a null, empty or unknown choice means x264.
const char *streamEncoderId(const char *choice)
{
    if (choice && strcmp(choice, "qsv") == 0)
        return "obs_qsv11";
    if (choice && strcmp(choice, "nvenc") == 0)
        return "ffmpeg_nvenc";
    return "obs_x264";
}

// Unlike the streaming choice there is no default: an unknown name gives null, and
// buildRecording() then makes no video encoder. Both x264 choices lead to the same encoder id.
const char *recordingEncoderId(const std::string &choice)
{
    if (choice == "x264" || choice == "x264_lowcpu")
        return "obs_x264";
    if (choice == "qsv")
        return "obs_qsv11";
    if (choice == "nvenc")
        return "ffmpeg_nvenc";
    return nullptr;
}

std::string stringOf(config_t *config, const char *section, const char *key)
{
    const char *value = config_get_string(config, section, key);
    // A missing key reads as null, from which a std::string must not be built.
    return value ? value : "";
}

} // namespace

SimpleOutput::SimpleOutput(mainwindow *main)
    : BasicOutputHandler(main)
{
    config_t *profile = main->ProfileConfig();

    streamOutput =
        OBSOutputAutoRelease(obs_output_create("rtmp_output", "simple_stream", nullptr, nullptr))
            .Get();
    if (!streamOutput)
        throw "Failed to create stream output (simple output)";

    h264Streaming = createStreamingVideoEncoder(
        streamEncoderId(config_get_string(profile, "SimpleOutput", "StreamEncoder")),
        "simple_h264_stream", nullptr);
    if (!h264Streaming)
        throw "Failed to create h264 streaming encoder (simple output)";

    if (!makeAacEncoder(aacStreaming, aacStreamEncID,
                        closestAacBitrate(int(config_get_int(profile, "SimpleOutput", "ABitrate"))),
                        "simple_aac", 0))
        throw "Failed to create aac streaming encoder (simple output)";

    // Connected only after the last throw, so a constructor that gives up has no callbacks
    // pointing at it.
    connectStreamSignals();

    // Has to come after the streaming encoders, which it may share, and before
    // connectFileSignals(), which needs the fileOutput made here.
    buildRecording();
    connectFileSignals();
}

// The recording part is never started here: when it cannot be built, streaming goes on without it.
void SimpleOutput::buildRecording()
{
    config_t *profile = main->ProfileConfig();
    videoQuality = stringOf(profile, "SimpleOutput", "RecQuality");
    videoEncoder = stringOf(profile, "SimpleOutput", "RecEncoder");
    ffmpegOutput = false;

    if (videoQuality == "Stream") {
        // Recording at stream quality shares the streaming encoders, each handle holding its own
        // reference. With usingRecordingPreset false, attachEncoders() does not set them up a
        // second time.
        h264Recording = h264Streaming;
        aacRecording = aacStreaming;
        usingRecordingPreset = false;
    } else if (videoQuality == "Lossless") {
        // The FFmpeg output encodes by itself from raw frames and sound, so this branch makes no
        // encoder objects; the codecs are named in the output's settings instead.
        OBSDataAutoRelease settings = obs_data_create();
        obs_data_set_string(settings, "format_name", "avi");
        obs_data_set_string(settings, "video_encoder", "utvideo");
        obs_data_set_string(settings, "audio_encoder", "pcm_s16le");
        fileOutput = OBSOutputAutoRelease(obs_output_create("ffmpeg_output", "simple_ffmpeg_output",
                                                            settings, nullptr))
                         .Get();
        if (!fileOutput)
            blog(LOG_WARNING, "Failed to create recording FFmpeg output (simple output)");
        usingRecordingPreset = true;
        // Set even if the output could not be made, so the muxer below is not built in its place;
        // attachEncoders() checks fileOutput before using it.
        ffmpegOutput = true;
    } else {
        usingRecordingPreset = true;
        if (const char *id = recordingEncoderId(videoEncoder)) {
            h264Recording = createVideoEncoder(id, "simple_h264_recording", nullptr);
            if (!h264Recording)
                blog(LOG_WARNING, "Failed to create h264 recording encoder (simple output)");
        }
        // The recording's audio bitrate is fixed at 192 and does not follow "ABitrate".
        if (!makeAacEncoder(aacRecording, aacRecEncID, 192, "simple_aac_recording", 0))
            blog(LOG_WARNING, "Failed to create aac recording encoder (simple output)");
    }

    if (!ffmpegOutput) {
        fileOutput = OBSOutputAutoRelease(
                         obs_output_create("ffmpeg_muxer", "simple_file_output", nullptr, nullptr))
                         .Get();
        if (!fileOutput)
            blog(LOG_WARNING, "Failed to create recording output (simple output)");
    }
}

void SimpleOutput::refreshEncoderSettings()
{
    config_t *profile = main->ProfileConfig();
    const int videoBitrate = int(StreamBitrate::ofSimpleOutput(profile));
    const int audioBitrate =
        closestAacBitrate(int(config_get_uint(profile, "SimpleOutput", "ABitrate")));
    const bool advanced = config_get_bool(profile, "SimpleOutput", "UseAdvanced");
    const bool enforceBitrate = config_get_bool(profile, "SimpleOutput", "EnforceBitrate");

    OBSDataAutoRelease h264Settings = obs_data_create();
    OBSDataAutoRelease aacSettings = obs_data_create();

    obs_data_set_string(h264Settings, "rate_control", "CBR");
    obs_data_set_int(h264Settings, "bitrate", videoBitrate);
    if (advanced) {
        // The preset of the encoder in use, which is x264 when the chosen one is missing here.
        const std::string encoder = obs_encoder_get_id(h264Streaming);
        const char *presetKey = encoder == "obs_qsv11"      ? "QSVPreset"
                                : encoder == "ffmpeg_nvenc" ? "NVENCPreset"
                                                            : "Preset";
        obs_data_set_string(h264Settings, "preset",
                            stringOf(profile, "SimpleOutput", presetKey).c_str());
        obs_data_set_string(h264Settings, "x264opts",
                            stringOf(profile, "SimpleOutput", "x264Settings").c_str());
    }

    obs_data_set_string(aacSettings, "rate_control", "CBR");
    obs_data_set_int(aacSettings, "bitrate", audioBitrate);

    obs_service_apply_encoder_settings(main->StreamService(), h264Settings, aacSettings);

    // Without enforcement the host's own bitrates win over the service's limits.
    if (advanced && !enforceBitrate) {
        obs_data_set_int(h264Settings, "bitrate", videoBitrate);
        obs_data_set_int(aacSettings, "bitrate", audioBitrate);
    }

    preferNV12(h264Streaming);
    obs_encoder_update(h264Streaming, h264Settings);
    obs_encoder_update(aacStreaming, aacSettings);
}

void SimpleOutput::attachEncoders()
{
    refreshEncoderSettings();
    // Fetched anew on each idle start, because a reset of the engine's video replaces the object
    // that obs_get_video() returns.
    obs_encoder_set_video(h264Streaming, obs_get_video());
    obs_encoder_set_audio(aacStreaming, obs_get_audio());

    // The recording handles are then the streaming encoders, already set up above.
    if (!usingRecordingPreset)
        return;
    if (ffmpegOutput) {
        if (fileOutput)
            obs_output_set_media(fileOutput, obs_get_video(), obs_get_audio());
        return;
    }
    // Either recording encoder may be null after a failed build; the other is still prepared.
    if (h264Recording)
        obs_encoder_set_video(h264Recording, obs_get_video());
    if (aacRecording)
        obs_encoder_set_audio(aacRecording, obs_get_audio());
}

bool SimpleOutput::beginStream(obs_service_t *service)
{
    // Encoders in use must not be moved to another video or audio source, so a running output or
    // delay leaves them as they are, settings included.
    if (!anyActive())
        attachEncoders();

    obs_output_set_video_encoder(streamOutput, h264Streaming);
    // The simple mode has a single audio track, at index 0.
    obs_output_set_audio_encoder(streamOutput, aacStreaming, 0);
    return startStreamOutput(service);
}

BasicOutputHandler *makeSimpleOutput(mainwindow *main)
{
    // The caller owns the handler. If the constructor throws, the memory is freed and the message
    // text passes on to the caller.
    return new SimpleOutput(main);
}
