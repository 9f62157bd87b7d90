#pragma once

#include <QString>

#include <util/config-file.h>

// The program's global configuration "global.ini": the main window's state, the chosen profile
// and scene collection, snapping. The application object opens it at start-up and closes it at
// the end (ObsManager); every window reads it here. GUI thread.

// Null before the file is open and after it was closed.
config_t *GetGlobalConfig();
// The file the open configuration is saved to; empty while none is open.
QString GlobalConfigPath();
// Opens "global.ini" (created when missing) and sets its defaults; false on failure, with the
// configuration closed.
bool OpenGlobalConfig();
void SetGlobalConfigDefaults();
// Closes the configuration without saving it.
void CloseGlobalConfig();
