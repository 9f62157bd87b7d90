#pragma once

#include <obs.h>
#include <util/config-file.h>

// Brings the settings of profiles written by older versions up to date. Each function reports
// whether it changed something.

// Every profile folder below "basic/profiles": its "basic.ini" and its encoder files.
void upgradeAllProfiles();

// An [AdvOut] "FFURL" that names a file becomes "FFFilePath", "FFExtension", "FFOutputToFile".
bool upgrade_ffmpeg_url(config_t *config);
// The reconnect keys move from the output mode's own section to [Output].
bool upgrade_reconnect_keys(config_t *config);
bool move_reconnect_keys(config_t *config, const char *section);
// The encoder file's "cbr" becomes "rate_control"; the file is saved with "tmp" and "bak".
void upgrade_encoder_rate_control(const char *encoderId, const char *file);
void use_crf_when_no_buffer(obs_data_t *settings);
