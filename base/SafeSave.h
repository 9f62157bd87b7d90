#pragma once

#include <util/config-file.h>

#include <obs-data.h>

// Saving the engine's configuration files and JSON documents so that a failed write (a full
// disk) leaves the old file whole.
//
// libobs's own safe saves (config_save_safe, obs_data_save_json_safe) write a temporary file and
// rename it over the old one, but they miss a write that fails in the final flush of a small file
// and rename the cut file into place (an empty basic.ini on a full disk).

// The document's JSON text goes to `path` through a new file renamed over it when complete; the
// previous file is kept as `path`.bak first. False, with both files left, when a write fails.
bool saveJsonSafely(obs_data_t *data, const char *path);

// config_save_safe(config, "tmp", nullptr), but only while the configuration folder
// (appDataDir()) has room well beyond any configuration file: free space, and the process's
// file-size limit. Without room nothing is written (the file keeps its old content, the values
// stay in memory for the next save) and the result is CONFIG_ERROR.
int saveConfigSafely(config_t *config);
