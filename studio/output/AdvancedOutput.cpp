/*
 * Runs streaming and recording from the [AdvOut] section of the profile, with one video encoder
 * for the stream, an optional second one for recording, and one AAC encoder per audio track. The
 * constructor creates the outputs and encoders, and throws a string when a part that streaming
 * needs cannot be made. beginStream() then pushes the current settings into the encoders, wires
 * encoders to outputs through attachEncoders() if nothing is running, and starts the stream.
 * Recording goes either through a muxer fed by these encoders or through an FFmpeg output that
 * takes raw video and audio and encodes by itself.
 */
#include "studio/output/AdvancedOutput.h"

#include "studio/mainwindow.h"
#include "studio/output/AacBitrateTable.h"
#include "studio/output/StreamBitrate.h"

#include <util/dstr.h>

#include <cinttypes>
#include <cstdio>
#include <utility>

namespace {

// The fallback replaces only a null value; an empty string in the profile comes back as it is. The
// returned text belongs to the config, so use it before that value changes.
const char *stringOr(config_t *config, const char *key, const char *fallback = "")
{
    const char *value = config_get_string(config, "AdvOut", key);
    return value ? value : fallback;
}

// Track numbers from the profile are 1 to 4; anything else means the first track.
int boundedTrack(int64_t track)
{
    // The range is checked at 64 bits before narrowing, so a huge number cannot wrap into a valid
    // track: 3 stays 3, while 0 and 7 both give 1.
    return track >= 1 && track <= AdvancedOutput::trackCount ? int(track) : 1;
}

// Snaps the profile's number to a bitrate the table offers. With 128, 160 and 192 in the table,
// 150 gives 160, and a missing key, read as 0, gives 128.
int trackBitrate(config_t *profile, int track)
{
    char key[32];
    snprintf(key, sizeof(key), "Track%dBitrate", track);
    return closestAacBitrate(int(config_get_uint(profile, "AdvOut", key)));
}

// Scaled to [AdvOut] sizeKey ("%ux%u") when switchKey is on and the size parses, then connected
// to the engine's video.
void attachScaled(obs_encoder_t *encoder, config_t *profile, const char *switchKey,
                  const char *sizeKey)
{
    const char *size = config_get_string(profile, "AdvOut", sizeKey);
    uint32_t cx = 0;
    uint32_t cy = 0;
    // Both numbers must parse: "1280x720" yields 2 and sets the size, while "1280" yields 1 and
    // sets none.
    if (config_get_bool(profile, "AdvOut", switchKey) && size && *size &&
        sscanf(size, "%" SCNu32 "x%" SCNu32, &cx, &cy) == 2)
        obs_encoder_set_scaled_size(encoder, cx, cy);
    obs_encoder_set_video(encoder, obs_get_video());
}

} // namespace

// Element i of the track arrays stands for track i + 1 of the profile and takes its sound from
// mixer i.
AdvancedOutput::AdvancedOutput(mainwindow *main)
    : BasicOutputHandler(main)
{
    config_t *profile = main->ProfileConfig();
    const char *recType = stringOr(profile, "RecType");
    const char *streamEncoder = stringOr(profile, "Encoder");
    const char *recordEncoder = stringOr(profile, "RecEncoder");

    ffmpegOutput = astrcmpi(recType, "FFmpeg") == 0;
    // "none" as the recording encoder means that the recording shares the stream's video encoder,
    // so h264Recording stays null.
    useStreamEncoder = astrcmpi(recordEncoder, "none") == 0;

    OBSDataAutoRelease streamSettings = loadProfileJson(main, "streamEncoder.json");
    OBSDataAutoRelease recordSettings = loadProfileJson(main, "recordEncoder.json");

    // The temporary gives up the creation reference at the end of the statement, so the member has
    // to hold one of its own.
    streamOutput =
        OBSOutputAutoRelease(obs_output_create("rtmp_output", "adv_stream", nullptr, nullptr))
            .Get();
    if (!streamOutput)
        throw "Failed to create stream output (advanced output)";

    // The recording part is never started here: when it cannot be built, streaming goes on
    // without it.
    if (ffmpegOutput) {
        fileOutput = OBSOutputAutoRelease(
                         obs_output_create("ffmpeg_output", "adv_ffmpeg_output", nullptr, nullptr))
                         .Get();
        if (!fileOutput)
            blog(LOG_WARNING, "Failed to create recording FFmpeg output (advanced output)");
    } else {
        fileOutput = OBSOutputAutoRelease(
                         obs_output_create("ffmpeg_muxer", "adv_file_output", nullptr, nullptr))
                         .Get();
        if (!fileOutput)
            blog(LOG_WARNING, "Failed to create recording output (advanced output)");
        if (!useStreamEncoder) {
            h264Recording = createVideoEncoder(recordEncoder, "recording_h264", recordSettings);
            // A null encoder here is tolerated: attachEncoders() then leaves the file output
            // unwired.
            if (!h264Recording)
                blog(LOG_WARNING, "Failed to create recording h264 encoder (advanced output)");
        }
    }

    h264Streaming = createStreamingVideoEncoder(streamEncoder, "streaming_h264", streamSettings);
    if (!h264Streaming)
        throw "Failed to create streaming h264 encoder (advanced output)";

    for (int i = 0; i < trackCount; i++) {
        char name[16];
        snprintf(name, sizeof(name), "adv_aac%d", i);
        if (!makeAacEncoder(aacTrack[i], aacEncoderID[i], trackBitrate(profile, i + 1), name,
                            size_t(i)))
            throw "Failed to create audio encoder (advanced output)";
    }

    // Signals are connected after the last throw above, when both outputs have their final values.
    connectStreamSignals();
    connectFileSignals();
}

// Reloads the encoder's JSON, then overrides in a fixed order: the bitrate from StreamBitrate
// first, the service's own limits after it, so that the service has the last word.
void AdvancedOutput::applyStreamEncoderSettings()
{
    OBSDataAutoRelease settings = loadProfileJson(main, "streamEncoder.json");
    if (!settings)
        settings = obs_data_create();
    // The software encoder standing in for a missing one takes only the bitrate of that one's
    // settings: its presets and profiles mean nothing (or something invalid) to this encoder.
    if (astrcmpi(obs_encoder_get_id(h264Streaming), stringOr(main->ProfileConfig(), "Encoder")) !=
        0) {
        OBSDataAutoRelease own = obs_data_create();
        // Only a bitrate that was really set is carried over; a mere default is not.
        if (obs_data_has_user_value(settings, "bitrate"))
            obs_data_set_int(own, "bitrate", obs_data_get_int(settings, "bitrate"));
        settings = std::move(own);
    }
    obs_data_set_int(settings, "bitrate",
                     StreamBitrate::ofAdvancedOutput(main->ProfileConfig(), settings));
    if (config_get_bool(main->ProfileConfig(), "AdvOut", "ApplyServiceSettings"))
        obs_service_apply_encoder_settings(main->StreamService(), settings, nullptr);
    preferNV12(h264Streaming);
    obs_encoder_update(h264Streaming, settings);
}

void AdvancedOutput::applyAudioTrackSettings()
{
    config_t *profile = main->ProfileConfig();
    const bool applyService = config_get_bool(profile, "AdvOut", "ApplyServiceSettings");
    const int streamTrack = boundedTrack(config_get_int(profile, "AdvOut", "TrackIndex"));

    for (int i = 0; i < trackCount; i++) {
        const int track = i + 1;
        OBSDataAutoRelease settings = obs_data_create();
        obs_data_set_int(settings, "bitrate", trackBitrate(profile, track));

        char key[16];
        snprintf(key, sizeof(key), "Track%dName", track);
        const char *name = config_get_string(profile, "AdvOut", key);
        char fallback[16];
        snprintf(fallback, sizeof(fallback), "Track%d", track);
        obs_encoder_set_name(aacTrack[i], name && *name ? name : fallback);

        // Only the track chosen for the stream is adapted to the service. With TrackIndex 2,
        // aacTrack[1] is adapted and the other tracks keep the profile's bitrate.
        if (track == streamTrack && applyService)
            obs_service_apply_encoder_settings(main->StreamService(), nullptr, settings);
        obs_encoder_update(aacTrack[i], settings);
    }
}

void AdvancedOutput::refreshEncoderSettings()
{
    applyStreamEncoderSettings();
    // A recording encoder of its own exists only for muxer recording that does not share the
    // stream's encoder, and its creation may have failed.
    if (!useStreamEncoder && !ffmpegOutput && h264Recording) {
        OBSDataAutoRelease settings = loadProfileJson(main, "recordEncoder.json");
        if (!settings)
            settings = obs_data_create();
        obs_encoder_update(h264Recording, settings);
    }
    applyAudioTrackSettings();
}

void AdvancedOutput::configureStreamOutput()
{
    config_t *profile = main->ProfileConfig();

    attachScaled(h264Streaming, profile, "Rescale", "RescaleRes");
    obs_output_set_video_encoder(streamOutput, h264Streaming);

    if (!config_get_bool(profile, "AdvOut", "Multitrack")) {
        const int track = boundedTrack(config_get_int(profile, "AdvOut", "TrackIndex"));
        // A single track goes into slot 0 whatever its number: TrackIndex 3 puts aacTrack[2]
        // there.
        obs_output_set_audio_encoder(streamOutput, aacTrack[track - 1], 0);
        return;
    }
    // At least one track, at most the four there are.
    const int64_t wanted = config_get_int(profile, "AdvOut", "TrackCount");
    const int tracks = wanted < 1 ? 1 : wanted > trackCount ? trackCount : int(wanted);
    // Slots past the count are set to null, so a track left from an earlier, larger count is not
    // sent.
    for (int i = 0; i < trackCount; i++)
        obs_output_set_audio_encoder(streamOutput, i < tracks ? aacTrack[i].Get() : nullptr,
                                     size_t(i));
}

// Hands the FFmpeg output its settings and raw media; none of this class's encoders is attached to
// it.
void AdvancedOutput::configureCustomFileOutput()
{
    if (!fileOutput)
        return;
    config_t *profile = main->ProfileConfig();
    OBSDataAutoRelease settings = obs_data_create();

    static const struct
    {
        const char *setting;
        const char *key;
    } texts[] = {{"url", "FFURL"},
                 {"format_name", "FFFormat"},
                 {"format_mime_type", "FFFormatMimeType"},
                 {"muxer_settings", "FFMCustom"},
                 {"video_encoder", "FFVEncoder"},
                 {"video_settings", "FFVCustom"},
                 {"audio_encoder", "FFAEncoder"},
                 {"audio_settings", "FFACustom"}},
      numbers[] = {{"video_bitrate", "FFVBitrate"},
                   {"video_encoder_id", "FFVEncoderId"},
                   {"audio_bitrate", "FFABitrate"},
                   {"audio_encoder_id", "FFAEncoderId"}};
    for (const auto &text : texts)
        obs_data_set_string(settings, text.setting, stringOr(profile, text.key));
    for (const auto &number : numbers)
        obs_data_set_int(settings, number.setting, config_get_int(profile, "AdvOut", number.key));

    int cx = 0;
    int cy = 0;
    const char *rescale = config_get_string(profile, "AdvOut", "FFRescaleRes");
    // The scale keys are written only when both sides parse and are nonzero.
    if (config_get_bool(profile, "AdvOut", "FFRescale") && rescale &&
        sscanf(rescale, "%dx%d", &cx, &cy) == 2 && cx != 0 && cy != 0) {
        obs_data_set_int(settings, "scale_width", cx);
        obs_data_set_int(settings, "scale_height", cy);
    }

    // The mixer comes from the profile: one of the engine's mixers, else the first.
    const int64_t track = config_get_int(profile, "AdvOut", "FFAudioTrack");
    // The profile counts from 1 and the engine from 0, so track 2 selects mixer 1.
    obs_output_set_mixer(fileOutput,
                         track >= 1 && track <= MAX_AUDIO_MIXES ? size_t(track - 1) : 0);
    obs_output_set_media(fileOutput, obs_get_video(), obs_get_audio());
    obs_output_update(fileOutput, settings);
}

// Connects encoders to the engine's video and audio first, then outputs to encoders. The stream
// output is wired before any early return, so a missing recording part does not affect it.
void AdvancedOutput::attachEncoders()
{
    obs_encoder_set_video(h264Streaming, obs_get_video());
    if (h264Recording)
        obs_encoder_set_video(h264Recording, obs_get_video());
    for (const OBSEncoder &track : aacTrack)
        obs_encoder_set_audio(track, obs_get_audio());

    configureStreamOutput();

    if (ffmpegOutput) {
        configureCustomFileOutput();
        return;
    }
    obs_encoder_t *recordVideo = useStreamEncoder ? h264Streaming.Get() : h264Recording.Get();
    if (!fileOutput || !recordVideo)
        return;

    config_t *profile = main->ProfileConfig();
    if (!useStreamEncoder)
        attachScaled(h264Recording, profile, "RecRescale", "RecRescaleRes");
    obs_output_set_video_encoder(fileOutput, recordVideo);

    const int64_t recTracks = config_get_int(profile, "AdvOut", "RecTracks");
    size_t next = 0;
    for (int i = 0; i < trackCount; i++) {
        // RecTracks is a bit mask, and chosen tracks fill the output's slots without gaps: 5
        // (binary 101) puts aacTrack[0] in slot 0 and aacTrack[2] in slot 1.
        if (recTracks & (int64_t(1) << i))
            obs_output_set_audio_encoder(fileOutput, aacTrack[i], next++);
    }

    OBSDataAutoRelease settings = obs_data_create();
    obs_data_set_string(settings, "path", stringOr(profile, "RecFilePath"));
    obs_data_set_string(settings, "muxer_settings", stringOr(profile, "RecMuxerCustom"));
    obs_output_update(fileOutput, settings);
}

bool AdvancedOutput::beginStream(obs_service_t *service)
{
    // While a muxer recording runs on the shared encoder, the stream settings are not applied,
    // since they would change the recording as well.
    if (!useStreamEncoder || (!ffmpegOutput && !obs_output_active(fileOutput)))
        applyStreamEncoderSettings();
    applyAudioTrackSettings();

    // Encoders and outputs in use must not be rewired, so a stream started during a recording uses
    // the existing connections.
    if (!anyActive())
        attachEncoders();

    return startStreamOutput(service);
}

// The caller owns the new handler and must be ready for the strings its constructor throws.
BasicOutputHandler *makeAdvancedOutput(mainwindow *main)
{
    return new AdvancedOutput(main);
}
