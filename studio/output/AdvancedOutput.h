#pragma once

#include "studio/output/BasicOutputHandler.h"

#include <string>

// The output handler of [Output] "Mode" "Advanced": the stream encoder and four AAC tracks from
// [AdvOut], with "streamEncoder.json" and "recordEncoder.json" as the video encoders' settings.
struct AdvancedOutput : BasicOutputHandler
{
    static constexpr int trackCount = 4;

    OBSEncoder aacTrack[trackCount];
    OBSEncoder h264Streaming;
    OBSEncoder h264Recording;

    bool ffmpegOutput = false;
    bool useStreamEncoder = false;

    std::string aacEncoderID[trackCount];

    explicit AdvancedOutput(mainwindow *main);

    bool beginStream(obs_service_t *service) override;
    void refreshEncoderSettings() override;

    void applyStreamEncoderSettings();
    void applyAudioTrackSettings();
    void configureStreamOutput();
    void configureCustomFileOutput();
    void attachEncoders();
};
