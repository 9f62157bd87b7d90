#pragma once

#include <QString>

#include <cstddef>

// The application-data folder: the engine's configuration path ($XDG_CONFIG_HOME, else
// ~/.config) followed by "/MorvaneCastrel". Every user file of the program lies below it.
QString appDataDir();

// Writes the configuration root, "/" and `name` (for example "MorvaneCastrel/global.ini") as
// UTF-8 into `path`; returns the length written, or a value below 1 when it does not fit or the
// root is unknown. Agrees with appDataDir().
int get_app_config_path(char *path, size_t size, const char *name);
