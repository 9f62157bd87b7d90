/*
 * Holds the one open global configuration and its path in two file-level variables that change
 * together. OpenGlobalConfig closes what was open, loads the file and registers the defaults;
 * CloseGlobalConfig resets both variables. Callers of GetGlobalConfig borrow the pointer, which is
 * invalid after the next close or reopen.
 */
#include "base/GlobalConfig.h"

#include "base/AppPaths.h"

namespace {

config_t *globalConfig = nullptr;
QString globalConfigPath;

} // namespace

config_t *GetGlobalConfig()
{
    return globalConfig;
}

QString GlobalConfigPath()
{
    return globalConfigPath;
}

bool OpenGlobalConfig()
{
    char path[512];
    if (get_app_config_path(path, sizeof(path), "MorvaneCastrel/global.ini") <= 0)
        return false;
    // config_open overwrites the pointer, so an earlier configuration has to be released first.
    CloseGlobalConfig();
    if (config_open(&globalConfig, path, CONFIG_OPEN_ALWAYS) != CONFIG_SUCCESS) {
        CloseGlobalConfig();
        return false;
    }
    globalConfigPath = QString::fromUtf8(path);
    // Needs the open configuration; defaults answer only for keys without a value of their own.
    SetGlobalConfigDefaults();
    return true;
}

void SetGlobalConfigDefaults()
{
    // Only OpenGL exists here; the value is carried for files written on other systems.
    config_set_default_string(globalConfig, "Video", "Renderer", "OpenGL");

    config_set_default_bool(globalConfig, "BasicWindow", "PreviewEnabled", true);
    config_set_default_bool(globalConfig, "BasicWindow", "SnappingEnabled", true);
    config_set_default_bool(globalConfig, "BasicWindow", "ScreenSnapping", true);
    config_set_default_bool(globalConfig, "BasicWindow", "SourceSnapping", true);
    config_set_default_bool(globalConfig, "BasicWindow", "CenterSnapping", false);
    config_set_default_double(globalConfig, "BasicWindow", "SnapDistance", 10.0);
    config_set_default_bool(globalConfig, "BasicWindow", "SceneDuplicationMode", true);
    config_set_default_bool(globalConfig, "BasicWindow", "SwapScenesMode", true);
}

void CloseGlobalConfig()
{
    config_close(globalConfig);
    // Nulled so that the getter cannot hand out the freed configuration.
    globalConfig = nullptr;
    globalConfigPath.clear();
}
