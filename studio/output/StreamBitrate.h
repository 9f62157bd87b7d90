#pragma once

#include <obs.hpp>
#include <util/config-file.h>

#include <cstdint>

class mainwindow;

// The stream's video bitrate in kbit/s, by one rule in both output modes: the profile's own
// stream bitrate where it holds one ([SimpleOutput] "VBitrate" in the simple mode, the "bitrate"
// of "streamEncoder.json" in the advanced mode), else the settings dialog's choice ([AdvOut]
// "FFVBitrate", 2000 by default). So a new profile streams at the bitrate the dialog shows, and a
// profile's own bitrate streams until the host picks another one.
namespace StreamBitrate {

int64_t ofSimpleOutput(config_t *profile);
// encoderSettings: the advanced stream encoder's settings as read from "streamEncoder.json"
// (null when there are none).
int64_t ofAdvancedOutput(config_t *profile, obs_data_t *encoderSettings);
// The bitrate of the output mode in use ([Output] "Mode").
int64_t current(const mainwindow *main);

// The host's choice becomes the stream's bitrate: [SimpleOutput] "VBitrate" (in memory, saved
// with the profile), and in the advanced mode the "bitrate" of "streamEncoder.json" (saved at
// once). The outputs take it at their next rebuild.
void choose(mainwindow *main, int64_t kbps);

} // namespace StreamBitrate
