/*
 * Goes through the profile folders and rewrites settings stored under older key names into the
 * ones read now. upgradeAllProfiles() drives it: it opens a folder's "basic.ini", hands the config
 * to the upgrades, saves it when one reports a change, and then treats the two encoder files while
 * the config is still open, because their encoder ids come from it. An upgrade that has acted no
 * longer matches what it leaves behind, so it does not act twice on the same values.
 */
#include "studio/settings/ProfileUpgrades.h"

#include "base/AppPaths.h"
#include "base/SafeSave.h"

#include <QDir>
#include <QFile>

#include <obs.hpp>
#include <util/dstr.h>

#include <string>

bool upgrade_ffmpeg_url(config_t *config)
{
    // A stored FFOutputToFile means the profile already uses the newer keys; going on could
    // overwrite its own FFFilePath.
    if (config_has_user_value(config, "AdvOut", "FFOutputToFile"))
        return false;
    const char *value = config_get_string(config, "AdvOut", "FFURL");
    if (!value || strstr(value, "://"))
        return false;

    // Walking back from the end: each dot starts the extension anew, the first separator cuts.
    const std::string url(value);
    std::string extension;
    std::string path = url;
    // For "D:/rec/show.mp4" the dot yields "mp4" and the slash before "show" yields "D:/rec".
    // Stopping at that slash keeps dots in folder names out of the extension.
    for (size_t i = url.size(); i-- > 0;) {
        if (url[i] == '.') {
            extension = url.substr(i + 1);
        } else if (url[i] == '\\' || url[i] == '/') {
            path = url.substr(0, i);
            break;
        }
    }
    // A text whose last part has no dot, or ends in one, names no extension and is left as it is.
    if (url.empty() || extension.empty())
        return false;

    config_remove_value(config, "AdvOut", "FFURL");
    config_set_string(config, "AdvOut", "FFFilePath", path.c_str());
    config_set_string(config, "AdvOut", "FFExtension", extension.c_str());
    config_set_bool(config, "AdvOut", "FFOutputToFile", true);
    return true;
}

bool move_reconnect_keys(config_t *config, const char *section)
{
    bool moved = false;
    // Only stored values are copied, so a mere default does not become a setting of the profile.
    if (config_has_user_value(config, section, "Reconnect")) {
        config_set_bool(config, "Output", "Reconnect",
                        config_get_bool(config, section, "Reconnect"));
        moved = true;
    }
    for (const char *key : {"RetryDelay", "MaxRetries"}) {
        if (config_has_user_value(config, section, key)) {
            config_set_uint(config, "Output", key, config_get_uint(config, section, key));
            moved = true;
        }
    }
    return moved;
}

bool upgrade_reconnect_keys(config_t *config)
{
    if (!config_has_user_value(config, "Output", "Mode"))
        return false;
    // The same rule as the choice of the output handler: "advanced" in any case is advanced, so
    // an advanced profile's keys are the ones that move.
    const char *mode = config_get_string(config, "Output", "Mode");
    const bool advanced = mode && astrcmpi(mode, "Advanced") == 0;
    if (!move_reconnect_keys(config, advanced ? "AdvOut" : "SimpleOutput"))
        return false;
    // Both sections are cleared, including the one not in use; its leftovers would otherwise move
    // to [Output] after a switch of mode.
    for (const char *section : {"SimpleOutput", "AdvOut"}) {
        for (const char *key : {"Reconnect", "RetryDelay", "MaxRetries"})
            config_remove_value(config, section, key);
    }
    return true;
}

void use_crf_when_no_buffer(obs_data_t *settings)
{
    // A missing "buffer_size" also reads as 0 here.
    if (obs_data_get_bool(settings, "use_bufsize") &&
        obs_data_get_int(settings, "buffer_size") == 0)
        obs_data_set_string(settings, "rate_control", "CRF");
}

void upgrade_encoder_rate_control(const char *encoderId, const char *file)
{
    OBSDataAutoRelease settings = obs_data_create_from_json_file_safe(file, "bak");
    if (!settings)
        return;

    // Must be read before "rate_control" is written below, or the key would look as if it had been
    // there from the start.
    const bool hadRateControl = obs_data_has_user_value(settings, "rate_control");
    const bool hasCbr = obs_data_has_user_value(settings, "cbr");
    const bool cbr = obs_data_get_bool(settings, "cbr");
    if (hasCbr) {
        obs_data_set_string(settings, "rate_control", cbr ? "CBR" : "VBR");
        obs_data_erase(settings, "cbr");
    }

    bool save = hasCbr;
    // With obs_x264, a file with neither key gets CBR. One with cbr false, use_bufsize true and
    // buffer_size 0 goes from VBR to CRF, while buffer_size 2500 leaves it at VBR.
    if (!hadRateControl && encoderId && astrcmpi(encoderId, "obs_x264") == 0) {
        if (!hasCbr)
            obs_data_set_string(settings, "rate_control", "CBR");
        else if (!cbr)
            use_crf_when_no_buffer(settings);
        save = true;
    }
    if (save)
        saveJsonSafely(settings, file);
}

void upgradeAllProfiles()
{
    char path[512];
    if (get_app_config_path(path, sizeof(path), "MorvaneCastrel/basic/profiles") <= 0)
        return;
    const QDir profiles(QString::fromUtf8(path));
    if (!profiles.exists())
        return;

    for (const QString &name : profiles.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = profiles.filePath(name);
        const QByteArray ini = (folder + QStringLiteral("/basic.ini")).toUtf8();
        if (!QFile::exists(QString::fromUtf8(ini)))
            continue;
        config_t *config = nullptr;
        if (config_open(&config, ini.constData(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS) {
            config_close(config);
            continue;
        }
        const bool changed = upgrade_ffmpeg_url(config) || upgrade_reconnect_keys(config);
        if (changed)
            saveConfigSafely(config);

        // This runs even if the ini did not change. The config was opened without defaults, so an
        // encoder key that is not stored gives null, and then just the "cbr" conversion applies.
        upgrade_encoder_rate_control(
            config_get_string(config, "AdvOut", "RecEncoder"),
            (folder + QStringLiteral("/recordEncoder.json")).toUtf8().constData());
        upgrade_encoder_rate_control(
            config_get_string(config, "AdvOut", "Encoder"),
            (folder + QStringLiteral("/streamEncoder.json")).toUtf8().constData());
        config_close(config);
    }
}
