#include "studio/output/StreamBitrate.h"

#include "base/SafeSave.h"
#include "studio/mainwindow.h"
#include "studio/output/BasicOutputHandler.h"

#include <util/dstr.h>

namespace {

const char streamEncoderFile[] = "streamEncoder.json";

// The same rule as the choice of the output handler: "advanced" in any case.
bool advancedMode(config_t *profile)
{
    const char *mode = config_get_string(profile, "Output", "Mode");
    return mode && astrcmpi(mode, "Advanced") == 0;
}

int64_t dialogChoice(config_t *profile)
{
    return int64_t(config_get_uint(profile, "AdvOut", "FFVBitrate"));
}

} // namespace

namespace StreamBitrate {

int64_t ofSimpleOutput(config_t *profile)
{
    // The key's registered default (2500) is none of the dialog's choices: without a value of
    // the profile's own the dialog's choice streams.
    if (config_has_user_value(profile, "SimpleOutput", "VBitrate"))
        return int64_t(config_get_uint(profile, "SimpleOutput", "VBitrate"));
    return dialogChoice(profile);
}

int64_t ofAdvancedOutput(config_t *profile, obs_data_t *encoderSettings)
{
    if (encoderSettings && obs_data_has_user_value(encoderSettings, "bitrate"))
        return obs_data_get_int(encoderSettings, "bitrate");
    return dialogChoice(profile);
}

int64_t current(const mainwindow *main)
{
    config_t *profile = main->ProfileConfig();
    if (!advancedMode(profile))
        return ofSimpleOutput(profile);
    OBSDataAutoRelease settings = loadProfileJson(main, streamEncoderFile);
    return ofAdvancedOutput(profile, settings);
}

void choose(mainwindow *main, int64_t kbps)
{
    config_t *profile = main->ProfileConfig();
    config_set_uint(profile, "SimpleOutput", "VBitrate", uint64_t(kbps));
    if (!advancedMode(profile))
        return;

    char path[512];
    if (main->ProfileFilePath(path, sizeof(path), streamEncoderFile) <= 0)
        return;
    OBSDataAutoRelease settings = loadProfileJson(main, streamEncoderFile);
    if (!settings)
        settings = obs_data_create();
    obs_data_set_int(settings, "bitrate", kbps);
    if (!saveJsonSafely(settings, path))
        blog(LOG_WARNING, "Failed to save %s: the stream keeps its bitrate", streamEncoderFile);
}

} // namespace StreamBitrate
