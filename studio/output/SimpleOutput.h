#pragma once

#include "studio/output/BasicOutputHandler.h"

#include <string>

// The output handler of [Output] "Mode" "Simple": one video and one AAC encoder for the stream,
// configured from [SimpleOutput]; the recording part follows "RecQuality".
struct SimpleOutput : BasicOutputHandler
{
    OBSEncoder aacStreaming;
    OBSEncoder h264Streaming;
    OBSEncoder aacRecording;
    OBSEncoder h264Recording;

    std::string aacRecEncID;
    std::string aacStreamEncID;

    std::string videoEncoder;
    std::string videoQuality;
    bool usingRecordingPreset = false;
    bool ffmpegOutput = false;

    explicit SimpleOutput(mainwindow *main);

    bool beginStream(obs_service_t *service) override;
    void refreshEncoderSettings() override;

private:
    void buildRecording();
    void attachEncoders();
};
