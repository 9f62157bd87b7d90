// The main window's engine set-up: profile, audio and video settings, modules, the stream
// service, the scene collection on disk and the engine shutdown.

#include "studio/mainwindow.h"

#include "base/AppPaths.h"
#include "base/ConfigChecks.h"
#include "base/EngineIds.h"
#include "base/GlobalConfig.h"
#include "base/PlatformUtil.h"
#include "base/SafeSave.h"
#include "session/SessionData.h"
#include "studio/SaveFailureAlerts.h"
#include "studio/output/BasicOutputHandler.h"
#include "studio/overlay/BulletSettings.h"
#include "studio/preview/PreviewDisplay.h"
#include "studio/statistics/OBSBasicStatusBar.h"
#include "ui_mainwindow.h"
#include "update/UpdateManifest.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include <util/dstr.h>
#include <util/platform.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Modules that serve only the stand-alone studio's own front end; loading them aborts any other
// process.
const char *const frontEndOnlyModules[] = {"frontend-tools", "obs-websocket", "decklink-output-ui",
                                           "decklink-captions"};

// The profile keys each engine reset reads, in the groups the engine takes together: a size is
// its width with its height, a frame rate all the keys that give it.
using KeyGroups = std::vector<std::vector<const char *>>;
// A key missing from these lists is not set aside by keepValuesTheEngineTakes, so any further
// setting that ApplyAudioSettings or ApplyVideoSettings reads from the profile has to be added
// here to get the fallback to its default.
const KeyGroups audioKeys = {{"SampleRate"}, {"ChannelSetup"}};
const KeyGroups videoKeys = {{"BaseCX", "BaseCY"},
                             {"OutputCX", "OutputCY"},
                             {"FPSType", "FPSCommon", "FPSInt", "FPSNum", "FPSDen"},
                             {"ScaleType"},
                             {"ColorFormat", "ColorSpace", "ColorRange"}};

// After the engine refused a reset: it does not say which value it refused. The profile's own
// values of the keys are set aside (in memory) so that their defaults apply, then put back a
// group at a time, each group kept when the engine takes the reset with it; the others keep their
// defaults, each key named in the log. True when the engine took the last reset; false when the
// profile had no values of its own to set aside or the engine refuses even the defaults.
bool keepValuesTheEngineTakes(config_t *profile, const char *section, const KeyGroups &groups,
                              const std::function<bool()> &reset)
{
    // The text is held as a copy because config_remove_value discards the entry that the string
    // returned by config_get_string belongs to.
    struct Value
    {
        const char *key;
        std::string text;
    };
    std::vector<std::vector<Value>> asides;
    for (const std::vector<const char *> &group : groups) {
        std::vector<Value> aside;
        for (const char *key : group) {
            // Only values the profile holds itself are set aside. A key that already runs on its
            // default has nothing to put back, and a group made up of such keys is left out
            // altogether.
            if (!config_has_user_value(profile, section, key))
                continue;
            const char *text = config_get_string(profile, section, key);
            aside.push_back({key, text ? text : ""});
            config_remove_value(profile, section, key);
        }
        if (!aside.empty())
            asides.push_back(std::move(aside));
    }
    // With no values set aside, a second reset would only repeat the refused one, so it is not
    // tried. Otherwise this reset runs on defaults alone and shows whether the engine can start at
    // all.
    if (asides.empty() || !reset())
        return false;

    bool taken = true;
    // Each reset runs with the groups accepted so far plus the one under trial, so a refusal
    // points at that group. Example: with a base size the engine refuses and a frame rate it
    // accepts, the first pass removes the size again and the second keeps the frame rate, leaving
    // the default size with the profile's own rate.
    for (const std::vector<Value> &aside : asides) {
        for (const Value &value : aside)
            config_set_string(profile, section, value.key, value.text.c_str());
        taken = reset();
        if (taken)
            continue;
        for (const Value &value : aside) {
            qWarning().noquote()
                << QStringLiteral("basic.ini [%1] %2: \"%3\" refused by the engine; the default "
                                  "is used")
                       .arg(QLatin1String(section), QLatin1String(value.key),
                            QString::fromStdString(value.text).left(40));
            config_remove_value(profile, section, value.key);
        }
    }
    // A refused reset may leave the engine without video or audio: the last one taken again.
    return taken || reset();
}

} // namespace

// ================================================================================================
// Engine set-up
// ================================================================================================

void mainwindow::InitEngine()
{
    // The order of the steps matters. The profile comes first because the audio and video settings
    // are read from it; video is up before modules load because they may create graphics
    // resources; outputs, the stream service and the scene collection follow the modules, which
    // register the encoder, service and source types they are made of. A failure is thrown as a
    // plain C string, so the caller has to catch const char *.
    config_t *global = GetGlobalConfig();

    const char *collectionFile = config_get_string(global, "Basic", "SceneCollectionFile");
    if (!collectionFile)
        throw "Failed to get scene collection name";
    char relative[512];
    const int length =
        snprintf(relative, sizeof(relative), "MorvaneCastrel/basic/scenes/%s.json", collectionFile);
    // snprintf returns the length the whole text would need, so a result of 512 or more means the
    // name was cut off and would point at a different file.
    if (length <= 0 || size_t(length) >= sizeof(relative))
        throw "Failed to create scene collection file name";
    char collectionPath[512];
    if (get_app_config_path(collectionPath, sizeof(collectionPath), relative) <= 0)
        throw "Failed to get scene collection json file path";

    if (!LoadProfileConfig())
        throw "Failed to load basic.ini";
    if (!ApplyAudioSettingsOrDefaults())
        throw "Failed to initialize audio";

    // The code is that of the last attempt, made after the profile's refused values gave way to
    // defaults, so reaching a throw here means that the defaults did not help either.
    switch (ApplyVideoSettingsOrDefaults()) {
    case OBS_VIDEO_SUCCESS:
        break;
    case OBS_VIDEO_MODULE_NOT_FOUND:
        throw "Failed to initialize video:  Graphics module not found";
    case OBS_VIDEO_INVALID_PARAM:
        throw "Failed to initialize video:  Invalid parameters";
    case OBS_VIDEO_NOT_SUPPORTED:
        throw "Failed to initialize video:  Required graphics API functionality not found on "
              "these drivers or unavailable on this equipment";
    default:
        throw "Failed to initialize video:  Unspecified error";
    }

    loadBulletSettings(profileConfig);
    generateManifest(global);

    HookEngineSignals();

    AddModulePaths();
    LoadModules();

    // Stream outputs that cannot be built keep nobody out of the window: the log says why, and
    // going live reports the failure.
    try {
        // An exception leaves outputHandler null, because RebuildOutputs clears the pointer before
        // it makes a new handler. IsStreamActive then simply answers false.
        RebuildOutputs();
    } catch (const char *text) {
        qWarning().noquote() << QString::fromUtf8(text);
    }

    if (!InitStreamService())
        throw "Failed to initialize service";

    CreateEditingShapes();

    sceneDuplicationOn = config_get_bool(global, "BasicWindow", "SceneDuplicationMode");
    swapScenesOn = config_get_bool(global, "BasicWindow", "SwapScenesMode");
    editPropertiesOn = config_get_bool(global, "BasicWindow", "EditPropertiesMode");

    // SaveProject does nothing unless the counter is zero, so the block is lifted by one for the
    // load: a default scene made there can then ask to be saved. The block returns right after and
    // is lifted for good further down, once set-up is nearly over. Each decrement needs its
    // matching increment, or saving stays blocked or starts too early.
    saveBlockCounter--;
    LoadSceneCollection(collectionPath);
    sourceFileWatch->rewatch();
    saveBlockCounter++;

    previewOn = config_get_bool(global, "BasicWindow", "PreviewEnabled");
    // Desktop composition is touched only for versions from 1 to 0x601; the lower bound leaves out
    // a result of 0. ShutdownEngine tests the same range before it switches composition back on.
    const unsigned version = windowsVersion();
    if (version >= 1 && version <= 0x601)
        setDesktopComposition(!config_get_bool(profileConfig, "Video", "DisableAero"));

    saveBlockCounter--;

    // The draw callback can only be registered once the preview has its engine display, hence the
    // signal. ShutdownEngine removes it with the same function and the same this pointer, and the
    // two calls have to stay matched for the removal to find it.
    connect(form->preview, &LiveQTDisplay::DisplayCreated, this, [this](LiveQTDisplay *display) {
        obs_display_add_draw_callback(display->GetDisplay(), &mainwindow::DrawPreview, this);
        UpdatePreviewDrawing();
        fitPreviewToVideo();
    });
}

// Gives the length of the path written, or zero or less on failure, so callers test for "<= 0". A
// null or empty file name yields the profile's directory itself, which LoadProfileConfig uses to
// create it.
int mainwindow::ProfileFilePath(char *path, size_t size, const char *file) const
{
    const char *profile = config_get_string(GetGlobalConfig(), "Basic", "ProfileDir");
    if (!profile || !path)
        return -1;
    char profiles[512];
    const int ret =
        get_app_config_path(profiles, sizeof(profiles), "MorvaneCastrel/basic/profiles");
    if (ret <= 0)
        return ret;
    const int length = (file && *file) ? snprintf(path, size, "%s/%s/%s", profiles, profile, file)
                                       : snprintf(path, size, "%s/%s", profiles, profile);
    // A cut-off path would name another file.
    return (length < 0 || size_t(length) >= size) ? -1 : length;
}

bool mainwindow::LoadProfileConfig()
{
    char path[512];
    // A directory that already exists is no error: os_mkdir reports that with a code other than
    // MKDIR_ERROR.
    if (ProfileFilePath(path, sizeof(path), "") <= 0 || os_mkdir(path) == MKDIR_ERROR)
        return false;
    if (ProfileFilePath(path, sizeof(path), "basic.ini") <= 0)
        return false;

    // The earlier profile is closed and the pointer cleared before the new one is opened, so a
    // failed open leaves profileConfig null instead of pointing at a closed configuration.
    // SaveProfile relies on that null to refuse.
    config_close(profileConfig);
    profileConfig = nullptr;
    // CONFIG_OPEN_ALWAYS creates a missing file, so a new profile starts empty and gets its values
    // from the defaults set below.
    if (config_open(&profileConfig, path, CONFIG_OPEN_ALWAYS) != CONFIG_SUCCESS) {
        config_close(profileConfig);
        profileConfig = nullptr;
        return false;
    }

    // A profile without a name of its own takes the one in the global configuration, and it is
    // saved at once so that the file carries the name from then on.
    if (!config_has_user_value(profileConfig, "General", "Name")) {
        config_set_string(profileConfig, "General", "Name",
                          config_get_string(GetGlobalConfig(), "Basic", "Profile"));
        SaveProfile();
    }
    if (!SetProfileDefaults())
        return false;
    // The checks run after the defaults are in place, so a key the profile lacks already reads as
    // its default by then.
    ConfigChecks::checkProfile(profileConfig);
    return true;
}

// Needs an open profile. The outcome goes to SaveFailureAlerts on success as well as on failure,
// and the path is worked out only for that report: if it cannot be built, the report carries an
// empty path and the result of the save still stands.
bool mainwindow::SaveProfile()
{
    if (!profileConfig)
        return false;
    const bool saved = saveConfigSafely(profileConfig) == CONFIG_SUCCESS;
    char path[512];
    if (ProfileFilePath(path, sizeof(path), "basic.ini") <= 0)
        path[0] = '\0';
    SaveFailureAlerts::saved(SaveFailureAlerts::Profile, QString::fromUtf8(path), saved);
    return saved;
}

// Defaults set with config_set_default_* are used when the profile has no value for a key; they do
// not count as user values and are not written to basic.ini. They must be set again each time a
// profile is opened, and before the settings are applied, since keepValuesTheEngineTakes falls
// back on them. Fails when no monitor is listed, as the base size is taken from the first one.
bool mainwindow::SetProfileDefaults()
{
    std::vector<MonitorRect> monitors;
    listMonitors(monitors);
    if (monitors.empty())
        return false;

    config_t *c = profileConfig;

    // Turns a single track number, counted from 1, into a bit mask with one bit per track. It runs
    // only while RecTracks has no value of its own, so an existing mask is not overwritten, and
    // the old key is removed so that the conversion happens once.
    if (config_has_user_value(c, "AdvOut", "RecTrackIndex") &&
        !config_has_user_value(c, "AdvOut", "RecTracks")) {
        const int64_t index = config_get_int(c, "AdvOut", "RecTrackIndex");
        const int64_t shift = index - 1;
        // Track 1 gives shift 0 and mask 1; track 3 gives shift 2 and mask 4. An index of 0 or 65
        // falls outside the 64 bits, where the shift would be undefined, and gives an empty mask.
        const uint64_t tracks = (shift >= 0 && shift < 64) ? (1ull << shift) : 0;
        config_set_uint(c, "AdvOut", "RecTracks", tracks);
        config_remove_value(c, "AdvOut", "RecTrackIndex");
        SaveProfile();
    }

    config_set_default_string(c, "Output", "Mode", "Simple");

    config_set_default_uint(c, "SimpleOutput", "VBitrate", 2500);
    config_set_default_string(c, "SimpleOutput", "StreamEncoder", "x264");
    config_set_default_uint(c, "SimpleOutput", "ABitrate", 160);
    config_set_default_bool(c, "SimpleOutput", "UseAdvanced", false);
    config_set_default_bool(c, "SimpleOutput", "EnforceBitrate", true);
    config_set_default_string(c, "SimpleOutput", "Preset", "veryfast");
    config_set_default_string(c, "SimpleOutput", "RecQuality", "Stream");
    config_set_default_string(c, "SimpleOutput", "RecEncoder", "x264");

    config_set_default_bool(c, "AdvOut", "ApplyServiceSettings", true);
    config_set_default_uint(c, "AdvOut", "TrackIndex", 1);
    config_set_default_string(c, "AdvOut", "Encoder", "obs_x264");
    config_set_default_string(c, "AdvOut", "RecType", "Standard");
    config_set_default_string(c, "AdvOut", "RecFilePath", defaultVideoSavePath().c_str());
    config_set_default_uint(c, "AdvOut", "RecTracks", 1);
    config_set_default_string(c, "AdvOut", "RecEncoder", "none");
    config_set_default_bool(c, "AdvOut", "FFOutputToFile", true);
    config_set_default_uint(c, "AdvOut", "FFVBitrate", 2000);
    config_set_default_uint(c, "AdvOut", "FFABitrate", 160);
    config_set_default_uint(c, "AdvOut", "FFAudioTrack", 1);
    for (const char *key : {"Track1Bitrate", "Track2Bitrate", "Track3Bitrate", "Track4Bitrate"})
        config_set_default_uint(c, "AdvOut", key, 160);

    // The base size comes from the first monitor listed, while the output size further down comes
    // from Qt's primary screen, so the two defaults need not be equal.
    config_set_default_uint(c, "Video", "BaseCX", uint64_t(monitors.front().cx));
    config_set_default_uint(c, "Video", "BaseCY", uint64_t(monitors.front().cy));

    config_set_default_bool(c, "Output", "DelayEnable", false);
    config_set_default_uint(c, "Output", "DelaySec", 20);
    config_set_default_bool(c, "Output", "DelayPreserve", true);
    config_set_default_bool(c, "Output", "Reconnect", true);
    config_set_default_uint(c, "Output", "RetryDelay", 10);
    config_set_default_uint(c, "Output", "MaxRetries", 0);

    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    config_set_default_uint(c, "Video", "OutputCX", uint64_t(primary.width()));
    config_set_default_uint(c, "Video", "OutputCY", uint64_t(primary.height()));
    config_set_default_uint(c, "Video", "OutputCType", 0);
    // Type 2 makes ReadFrameRate use FPSNum over FPSDen, so the default rate is 30/1. The
    // FPSCommon and FPSInt defaults count only when the profile selects another type.
    config_set_default_uint(c, "Video", "FPSType", 2);
    config_set_default_string(c, "Video", "FPSCommon", "30");
    config_set_default_uint(c, "Video", "FPSInt", 30);
    config_set_default_uint(c, "Video", "FPSNum", 30);
    config_set_default_uint(c, "Video", "FPSDen", 1);
    config_set_default_string(c, "Video", "ScaleType", "bicubic");
    config_set_default_string(c, "Video", "ColorFormat", "NV12");
    config_set_default_string(c, "Video", "ColorSpace", "601");
    config_set_default_string(c, "Video", "ColorRange", "Partial");

    config_set_default_uint(c, "Audio", "SampleRate", 44100);
    config_set_default_string(c, "Audio", "ChannelSetup", "Stereo");

    config_set_default_bool(c, "Live", "ShowArgsOnTool", true);
    config_set_default_bool(c, "Live", "ShowArgsOnDesktop", false);
    return true;
}

// Returns false when the engine refuses the values; ApplyAudioSettingsOrDefaults then tries again
// with defaults. Only the exact text "Mono" selects one channel; a missing or unknown setup gives
// stereo.
bool mainwindow::ApplyAudioSettings()
{
    obs_audio_info audio = {};
    audio.samples_per_sec = uint32_t(config_get_uint(profileConfig, "Audio", "SampleRate"));
    const char *channels = config_get_string(profileConfig, "Audio", "ChannelSetup");
    audio.speakers = (channels && strcmp(channels, "Mono") == 0) ? SPEAKERS_MONO : SPEAKERS_STEREO;
    return obs_reset_audio(&audio);
}

void mainwindow::ApplyAudioDevice(const char *sourceId, const char *deviceId, const char *name,
                                  int channel)
{
    // A channel that already plays the wanted device is left alone, which keeps its running source
    // and that source's other settings.
    OBSSourceAutoRelease current = obs_get_output_source(uint32_t(channel));
    if (current) {
        OBSDataAutoRelease settings = obs_source_get_settings(current);
        if (strcmp(obs_data_get_string(settings, "device_id"), deviceId) == 0)
            return;
    }
    // The channel is emptied before anything else is put there, so "disabled" needs no more than
    // this, and the old source is off the channel before its replacement is created.
    obs_set_output_source(uint32_t(channel), nullptr);
    if (strcmp(deviceId, "disabled") == 0)
        return;

    OBSDataAutoRelease settings = obs_data_create();
    obs_data_set_string(settings, "device_id", deviceId);
    OBSSourceAutoRelease source = obs_source_create(sourceId, name, settings, nullptr);
    // The channel takes its own reference to the source, so the one held here can be released when
    // the method ends.
    obs_set_output_source(uint32_t(channel), source);
}

void mainwindow::AddDefaultAudioDevices()
{
    // Asks the source type for its property list and counts the entries under "device_id". The
    // count is read before the properties are destroyed, because the device list belongs to them.
    auto hasDevices = [](const char *sourceId) {
        obs_properties_t *props = obs_get_source_properties(sourceId);
        obs_property_t *devices = obs_properties_get(props, "device_id");
        const bool any = devices && obs_property_list_item_count(devices) > 0;
        obs_properties_destroy(props);
        return any;
    };
    // Channels 1 and 3 are the ones audioChannelKeys stores as DesktopAudioDevice1 and
    // AuxAudioDevice1, so devices added here return to the same channels when the collection is
    // loaded. A type that lists no device leaves its channel as it is.
    if (hasDevices(EngineIds::OutputAudioSourceId()))
        ApplyAudioDevice(EngineIds::OutputAudioSourceId(), "default", "DesktopDevice1", 1);
    if (hasDevices(EngineIds::InputAudioSourceId()))
        ApplyAudioDevice(EngineIds::InputAudioSourceId(), "default", "AuxDevice1", 3);
}

// FPSType picks the source of the rate: 1 is a whole number of frames per second, 2 a numerator
// and denominator, and any other value the named rate in FPSCommon.
void mainwindow::ReadFrameRate(uint32_t &num, uint32_t &den) const
{
    switch (config_get_uint(profileConfig, "Video", "FPSType")) {
    case 1:
        num = uint32_t(config_get_uint(profileConfig, "Video", "FPSInt"));
        den = 1;
        break;
    case 2:
        num = uint32_t(config_get_uint(profileConfig, "Video", "FPSNum"));
        den = uint32_t(config_get_uint(profileConfig, "Video", "FPSDen"));
        break;
    default:
        CommonFrameRate(num, den);
        break;
    }
}

// The text must match exactly. The fractional rates become exact ratios: "29.97" is 30000/1001 and
// "59.94" is 60000/1001, which no whole number over 1 could give. "30" has no branch of its own
// and reaches the final else together with missing and unknown texts.
void mainwindow::CommonFrameRate(uint32_t &num, uint32_t &den) const
{
    const char *value = config_get_string(profileConfig, "Video", "FPSCommon");
    const QString fps = QString::fromUtf8(value ? value : "");
    den = 1;
    if (fps == QLatin1String("10"))
        num = 10;
    else if (fps == QLatin1String("20"))
        num = 20;
    else if (fps == QLatin1String("25"))
        num = 25;
    else if (fps == QLatin1String("40"))
        num = 40;
    else if (fps == QLatin1String("29.97"))
        num = 30000, den = 1001;
    else if (fps == QLatin1String("48"))
        num = 48;
    else if (fps == QLatin1String("50"))
        num = 50;
    else if (fps == QLatin1String("59.94"))
        num = 60000, den = 1001;
    else if (fps == QLatin1String("60"))
        num = 60;
    else
        num = 30;
}

// Builds the whole engine video description from the profile and returns the engine's own result
// code. It can run several times in a row while keepValuesTheEngineTakes searches for values the
// engine accepts, so it reads everything afresh on each call.
int mainwindow::ApplyVideoSettings()
{
    config_t *c = profileConfig;
    // Compares without regard to case, and a missing setting matches nothing. Each choice below
    // therefore ends in a fallback: RGBA for the format, 709 for the colour space, partial range
    // and bicubic scaling.
    auto is = [c](const char *key, const char *value) {
        const char *setting = config_get_string(c, "Video", key);
        return setting && astrcmpi(setting, value) == 0;
    };

    obs_video_info video = {};
    ReadFrameRate(video.fps_num, video.fps_den);
    video.graphics_module = EngineIds::RenderModuleName();
    video.base_width = uint32_t(config_get_uint(c, "Video", "BaseCX"));
    video.base_height = uint32_t(config_get_uint(c, "Video", "BaseCY"));
    video.output_width = uint32_t(config_get_uint(c, "Video", "OutputCX"));
    video.output_height = uint32_t(config_get_uint(c, "Video", "OutputCY"));

    if (is("ColorFormat", "I420"))
        video.output_format = VIDEO_FORMAT_I420;
    else if (is("ColorFormat", "NV12"))
        video.output_format = VIDEO_FORMAT_NV12;
    else if (is("ColorFormat", "I444"))
        video.output_format = VIDEO_FORMAT_I444;
    else
        video.output_format = VIDEO_FORMAT_RGBA;
    video.colorspace = is("ColorSpace", "601") ? VIDEO_CS_601 : VIDEO_CS_709;
    video.range = is("ColorRange", "Full") ? VIDEO_RANGE_FULL : VIDEO_RANGE_PARTIAL;
    if (is("ScaleType", "bilinear"))
        video.scale_type = OBS_SCALE_BILINEAR;
    else if (is("ScaleType", "lanczos"))
        video.scale_type = OBS_SCALE_LANCZOS;
    else
        video.scale_type = OBS_SCALE_BICUBIC;
    video.adapter = 0;
    // Off, libobs 29 on EGL/Mesa streams an all-zero picture while the preview looks right.
    video.gpu_conversion = true;

    // One zero side replaces both: 1280x0 becomes 1920x1080, not 1280x1080, so the width and
    // height always belong together. The replacement is written to the profile too, so that later
    // readers of these keys see the size actually in use.
    if (video.base_width == 0 || video.base_height == 0) {
        video.base_width = 1920;
        video.base_height = 1080;
        config_set_uint(c, "Video", "BaseCX", 1920);
        config_set_uint(c, "Video", "BaseCY", 1080);
    }
    // This has to come after the base size is settled, because an unusable output size copies it.
    // With both sizes at zero, the picture is 1920x1080 throughout and is not scaled.
    if (video.output_width == 0 || video.output_height == 0) {
        video.output_width = video.base_width;
        video.output_height = video.base_height;
        config_set_uint(c, "Video", "OutputCX", video.base_width);
        config_set_uint(c, "Video", "OutputCY", video.base_height);
    }

    const int ret = obs_reset_video(&video);
    if (ret == OBS_VIDEO_SUCCESS) {
        // The preview is fitted only to a size the engine has accepted.
        FitPreview(int(video.base_width), int(video.base_height));
        return ret;
    }
    // The OpenGL module is the only one here, so there is nothing to retry with.
    return ret;
}

bool mainwindow::ApplyAudioSettingsOrDefaults()
{
    // Whatever the profile holds, the host gets to the main window: a value the checks let
    // through and the engine still refuses gives way to its default.
    return ApplyAudioSettings() ||
           keepValuesTheEngineTakes(profileConfig, "Audio", audioKeys,
                                    [this] { return ApplyAudioSettings(); });
}

int mainwindow::ApplyVideoSettingsOrDefaults()
{
    int result = ApplyVideoSettings();
    if (result != OBS_VIDEO_SUCCESS) {
        // The lambda writes each attempt's code to result, so the caller gets the code of the last
        // reset made and can name the cause. If the profile had no values to set aside, no further
        // reset runs and the first code stands.
        keepValuesTheEngineTakes(profileConfig, "Video", videoKeys, [this, &result] {
            result = ApplyVideoSettings();
            return result == OBS_VIDEO_SUCCESS;
        });
    }
    return result;
}

void mainwindow::RebuildOutputs()
{
    // A handler in use (also while its output connects or closes) keeps its outputs; only its
    // encoders take the new settings.
    if (outputHandler && (outputHandler->anyActive() || streamBusy())) {
        outputHandler->refreshEncoderSettings();
        return;
    }
    delete outputHandler;
    // Cleared before the new handler is made: if making it throws, the pointer is null rather than
    // left on the deleted object, which IsStreamActive and ShutdownEngine would otherwise use.
    outputHandler = nullptr;

    const char *mode = config_get_string(profileConfig, "Output", "Mode");
    const bool advanced = mode && astrcmpi(mode, "Advanced") == 0;
    outputHandler = advanced ? makeAdvancedOutput(this) : makeSimpleOutput(this);
}

bool mainwindow::IsStreamActive() const
{
    return outputHandler && outputHandler->isStreamActive();
}

void mainwindow::AddModulePaths()
{
    char path[512];
    // The engine replaces %module% with the name of each module it looks for. If the path cannot
    // be built, this extra search path is left out and LoadModules goes on with the others.
    if (get_app_config_path(path, sizeof(path), "MorvaneCastrel/plugins/%module%") <= 0)
        return;
    const std::string base(path);
    obs_add_module_path((base + "/bin/32bit").c_str(), (base + "/data").c_str());
}

void mainwindow::LoadModules()
{
    // The callback is called once per module found, so its return skips that module alone. It
    // captures nothing, because the engine takes a plain function pointer.
    obs_find_modules2(
        [](void *, const obs_module_info2 *info) {
            for (const char *skipped : frontEndOnlyModules) {
                if (strcmp(info->name, skipped) == 0)
                    return;
            }
            obs_module_t *module = nullptr;
            // A module that fails to open is passed over and the rest still load.
            if (obs_open_module(&module, info->bin_path, info->data_path) == MODULE_SUCCESS)
                obs_init_module(module);
        },
        nullptr);
    // Called once after the loop, because a module's post-load step may rely on other modules
    // being loaded already.
    obs_post_load_modules();
}

// ---- Stream service ----------------------------------------------------------------------------

obs_service_t *mainwindow::StreamService()
{
    // Creates an unconfigured service on first use, so that callers get an object to work with
    // even when neither LoadStreamService nor SetPushUrl has set one.
    if (!streamService) {
        OBSServiceAutoRelease service =
            obs_service_create("rtmp_common", nullptr, nullptr, nullptr);
        // The local holder releases its reference at the end of the block, so streamService has to
        // hold a reference of its own.
        streamService = service.Get();
    }
    return streamService;
}

bool mainwindow::LoadStreamService()
{
    char path[512];
    if (ProfileFilePath(path, sizeof(path), "service.json") <= 0)
        return false;

    // The safe read falls back to the file's ".bak" copy. If neither can be read, an empty object
    // takes its place and the default type below applies, so a new profile still gets a service.
    OBSDataAutoRelease data = obs_data_create_from_json_file_safe(path, "bak");
    if (!data)
        data = obs_data_create();
    obs_data_set_default_string(data, "type", "rtmp_common");
    const char *type = obs_data_get_string(data, "type");
    OBSDataAutoRelease settings = obs_data_get_obj(data, "settings");
    OBSDataAutoRelease hotkeys = obs_data_get_obj(data, "hotkeys");

    OBSServiceAutoRelease service = obs_service_create(type, "default_service", settings, hotkeys);
    streamService = service.Get();
    return streamService != nullptr;
}

bool mainwindow::InitStreamService()
{
    // Loading fails when the path cannot be built or when no service can be created from the
    // stored type; a plain default service is then tried. Only if that fails too does InitEngine
    // give up.
    if (LoadStreamService())
        return true;
    OBSServiceAutoRelease service =
        obs_service_create("rtmp_common", "default_service", nullptr, nullptr);
    streamService = service.Get();
    return streamService != nullptr;
}

void mainwindow::SetPushUrl(const std::string &url)
{
    if (url.empty())
        return;
    // The platform hands out whole addresses; the engine's RTMP output wants the stream name
    // apart as the key, or the ingest refuses the publish. The address itself is kept unchanged:
    // server + "/" + key. The cut is the path's last "/": a query (signatures, tokens) may hold
    // "/" too, and belongs to the key.
    const std::size_t hostStart = url.find("://");
    // The search runs backwards from the "?", or from the end when there is none, so slashes
    // inside the query are passed over. For a path of live/abc?t=x/y the server ends in "live" and
    // the key is "abc?t=x/y".
    const std::size_t cut = url.rfind('/', url.find('?'));
    // The path must hold a second "/" after the host. With a path of just "live", the first slash
    // is also the cut, so the address stays whole as the server and no key is set, instead of the
    // application name being taken for one.
    const bool hasPath = hostStart != std::string::npos && cut != std::string::npos &&
                         url.find('/', hostStart + 3) < cut;
    OBSDataAutoRelease settings = obs_data_create();
    obs_data_set_string(settings, "server", (hasPath ? url.substr(0, cut) : url).c_str());
    if (hasPath)
        obs_data_set_string(settings, "key", url.substr(cut + 1).c_str());
    OBSServiceAutoRelease service =
        obs_service_create("rtmp_custom", "default_service", settings, nullptr);
    // When the engine cannot create the service, the previous one stays in place.
    if (service)
        streamService = service.Get();
}

// ---- Scene collection --------------------------------------------------------------------------

namespace {

// An unreadable (or unusable) collection and its backup are moved aside before the default scene
// is saved in their place, so that neither is lost to the backup rotation of later saves.
void keepUnreadableCollection(const char *path)
{
    // The suffix is made once, so the collection and its backup carry the same time stamp and can
    // be recognised as a pair.
    const QString suffix = QStringLiteral(".unreadable-") +
                           QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    const QString file = QString::fromUtf8(path);
    for (const QString &name : {file, file + QStringLiteral(".bak")}) {
        // Either of the two may be missing, for example when only the backup was left.
        if (!QFile::exists(name))
            continue;
        // The host's scenes are gone from the window: the log tells where they were kept.
        if (QFile::rename(name, name + suffix))
            qWarning().noquote() << QStringLiteral("scene collection \"%1\" set aside, kept as "
                                                   "\"%2\"; the default scene replaces it")
                                        .arg(name, name + suffix);
        else
            qWarning().noquote() << QStringLiteral("scene collection \"%1\" could not be set "
                                                   "aside as \"%2\"")
                                        .arg(name, name + suffix);
    }
}

void loadAudioDevice(obs_data_t *data, const char *key, int channel)
{
    // A channel without an entry in the collection is left as it is; BuildSceneCollectionData
    // writes no entry for an empty channel.
    OBSDataAutoRelease saved = obs_data_get_obj(data, key);
    if (!saved)
        return;
    // A channel may hold any source, a media file too.
    ConfigChecks::emptyUnusableSourceFiles(saved.Get());
    OBSSourceAutoRelease source = obs_load_source(saved);
    if (source)
        obs_set_output_source(uint32_t(channel), source);
}

// The position gives the engine channel: index 0 is channel 1, index 4 is channel 5. Loading and
// saving both use this table with five fixed steps, so changing its order would move the sources
// of existing collections to other channels.
const char *const audioChannelKeys[] = {"DesktopAudioDevice1", "DesktopAudioDevice2",
                                        "AuxAudioDevice1", "AuxAudioDevice2", "AuxAudioDevice3"};

} // namespace

// Read from the global configuration on each call, so it follows the SceneCollectionFile value
// that LoadSceneCollection writes. An empty result means that no path could be built, and
// SaveProjectDeferred then writes nothing.
std::string mainwindow::SceneCollectionPath() const
{
    const char *file = config_get_string(GetGlobalConfig(), "Basic", "SceneCollectionFile");
    if (!file)
        return {};
    char relative[512];
    const int length =
        snprintf(relative, sizeof(relative), "MorvaneCastrel/basic/scenes/%s.json", file);
    if (length <= 0 || size_t(length) >= sizeof(relative))
        return {};
    char path[512];
    if (get_app_config_path(path, sizeof(path), relative) <= 0)
        return {};
    return path;
}

void mainwindow::LoadSceneCollection(const char *path)
{
    // A collection whose file was lost but whose backup is there is read from the backup.
    const bool exists =
        path && (os_file_exists(path) || os_file_exists((std::string(path) + ".bak").c_str()));
    if (!exists) {
        blog(LOG_INFO, "No scene file found, creating default scene");
        // The block keeps the changes made while the scene is built from asking for saves of their
        // own. It must be lifted before SaveProject, which would otherwise return without doing
        // anything.
        saveBlockCounter++;
        MakeDefaultScene(true);
        saveBlockCounter--;
        SaveProject();
        return;
    }

    // An unreadable or unusable collection is kept aside and the default scene saved in its place.
    auto replaceByDefault = [this, path](int level, const char *why) {
        // Undoes the increment made before the file is read, so both callers must return straight
        // afterwards without lowering the counter again. It also comes first so that SaveProject
        // at the end is not blocked.
        saveBlockCounter--;
        blog(level, "%s '%s', creating default scene", why, path);
        keepUnreadableCollection(path);
        MakeDefaultScene(true);
        SaveProject();
    };

    saveBlockCounter++;
    // The engine's safe read replaces an unreadable file by its backup; when the backup is
    // unreadable too, both are kept aside instead (below).
    const std::string backup = std::string(path) + ".bak";
    OBSDataAutoRelease data = obs_data_create_from_json_file(path);
    // The backup is parsed once as a trial and that result is dropped. Only when it proves
    // readable does the safe read run, which puts the backup in the place of the bad file;
    // otherwise both files stay where they are for keepUnreadableCollection to move.
    if (!data && OBSDataAutoRelease(obs_data_create_from_json_file(backup.c_str())))
        data = obs_data_create_from_json_file_safe(path, "bak");
    if (!data) {
        replaceByDefault(LOG_ERROR, "Failed to load");
        return;
    }

    RemoveAllSources();

    OBSDataArrayAutoRelease sources = obs_data_get_array(data, "sources");
    const std::string sceneName = obs_data_get_string(data, "current_scene");
    std::string name = obs_data_get_string(data, "name");
    config_t *global = GetGlobalConfig();
    // A collection that carries no name of its own keeps the one in the global configuration.
    if (name.empty())
        name = config_get_string(global, "Basic", "SceneCollection");

    for (int channel = 0; channel < 5; ++channel)
        loadAudioDevice(data, audioChannelKeys[channel], channel + 1);

    // Both checks edit the saved data, so they have to run before obs_load_sources builds sources
    // from it.
    ConfigChecks::boundSceneTransforms(sources);
    ConfigChecks::emptyUnusableSourceFiles(sources);
    obs_load_sources(
        sources,
        [](void *window, obs_source_t *source) {
            // Everything in the list is loaded, but only scenes are added to the window. AddScene
            // calls made here are what lets CurrentScene() return a scene below.
            if (obs_source_is_scene(source))
                static_cast<mainwindow *>(window)->AddScene(OBSSource(source));
        },
        this);

    if (!CurrentScene()) {
        // Nothing the host could add sources to: the default scene, as for a missing collection.
        replaceByDefault(LOG_WARNING, "No scene in");
        return;
    }

    // The lookup goes by name and can hit a source that is not a scene, hence the second test.
    OBSSourceAutoRelease current = obs_get_source_by_name(sceneName.c_str());
    if (current && obs_source_is_scene(current))
        MakeSceneCurrent(current);
    else // a name that names no scene: the last one loaded, which the window edits
        MakeSceneCurrent(obs_scene_get_source(CurrentScene()));

    const std::string file(path);
    std::string fileName = file.substr(file.rfind('/') + 1);
    // Cuts the five characters of ".json": "Main.json" becomes "Main". The stored name has no
    // extension because SceneCollectionPath adds it. A name of five characters or fewer has
    // nothing left and becomes empty.
    fileName = fileName.size() > 5 ? fileName.substr(0, fileName.size() - 5) : std::string();
    config_set_string(global, "Basic", "SceneCollection", name.c_str());
    config_set_string(global, "Basic", "SceneCollectionFile", fileName.c_str());

    saveBlockCounter--;
}

// Replaces whatever is loaded by one empty scene and makes it current. The save counter is back at
// its old value on return, so the caller decides whether to save; both callers in
// LoadSceneCollection do so right after.
void mainwindow::MakeDefaultScene(bool firstRun)
{
    saveBlockCounter++;
    RemoveAllSources();
    OBSSceneAutoRelease scene = obs_scene_create("DefaultScene");
    if (firstRun)
        AddDefaultAudioDevices();
    obs_source_t *source = obs_scene_get_source(scene);
    AddScene(OBSSource(source));
    MakeSceneCurrent(source);
    saveBlockCounter--;
}

// The returned object belongs to the caller, which has to release it; SaveSceneCollection does so
// through its auto-release holder.
obs_data_t *mainwindow::BuildSceneCollectionData(obs_data_array_t *sceneOrder,
                                                 obs_source_t *currentScene,
                                                 obs_source_t *programScene)
{
    obs_data_t *data = obs_data_create();

    std::vector<OBSSource> audioSources;
    for (int channel = 0; channel < 5; ++channel) {
        OBSSourceAutoRelease source = obs_get_output_source(uint32_t(channel + 1));
        if (!source)
            continue;
        // The vector holds its own references, because the one from obs_get_output_source is
        // released at the end of each pass while the filter below still compares against these
        // sources.
        audioSources.emplace_back(source.Get());
        OBSDataAutoRelease saved = obs_save_source(source);
        obs_data_set_obj(data, audioChannelKeys[channel], saved);
    }

    // Sources on the audio channels are already stored under their own keys. Leaving them out of
    // the list keeps them from being created twice on the next load, once by loadAudioDevice and
    // once by obs_load_sources.
    OBSDataArrayAutoRelease sources = obs_save_sources_filtered(
        [](void *list, obs_source_t *source) {
            for (const OBSSource &audio : *static_cast<std::vector<OBSSource> *>(list)) {
                if (audio == source)
                    return false;
            }
            return true;
        },
        &audioSources);

    obs_data_set_string(data, "current_scene", obs_source_get_name(currentScene));
    obs_data_set_string(data, "current_program_scene", obs_source_get_name(programScene));
    obs_data_set_array(data, "scene_order", sceneOrder);
    obs_data_set_string(data, "name",
                        config_get_string(GetGlobalConfig(), "Basic", "SceneCollection"));
    obs_data_set_array(data, "sources", sources);
    return data;
}

bool mainwindow::SaveSceneCollection(const char *path)
{
    OBSScene scene = CurrentScene();
    obs_source_t *current = obs_scene_get_source(scene);
    // The weak reference gives null when the program scene no longer exists or was never set; the
    // current scene is then stored as the program scene too.
    OBSSourceAutoRelease program = obs_weak_source_get_source(programSceneRef);

    OBSDataArrayAutoRelease order = obs_data_array_create();
    OBSDataAutoRelease entry = obs_data_create();
    obs_data_set_string(entry, "name", "DefaultScene");
    obs_data_array_push_back(order, entry);

    OBSDataAutoRelease data =
        BuildSceneCollectionData(order, current, program ? program.Get() : current);
    const bool saved = saveJsonSafely(data, path);
    if (!saved)
        blog(LOG_ERROR, "Could not save scene data to %s", path);
    SaveFailureAlerts::saved(SaveFailureAlerts::SceneCollection, QString::fromUtf8(path), saved);
    return saved;
}

// Marks the collection as changed and queues the write for the event loop. Several requests in a
// row cost one write: the first queued call clears the mark and the others find nothing to do. The
// method is invoked by its name, so a rename of SaveProjectDeferred must be made in this string as
// well.
void mainwindow::SaveProject()
{
    if (saveBlockCounter != 0)
        return;
    collectionChanged = true;
    QMetaObject::invokeMethod(this, "SaveProjectDeferred", Qt::QueuedConnection);
}

void mainwindow::SaveProjectDeferred()
{
    // Tested again because the counter may have been raised between the request and this call. The
    // mark then stays set, so a later call can still save the change.
    if (saveBlockCounter != 0 || !collectionChanged)
        return;
    // Cleared before the write, so a change reported while the write runs sets it again and is not
    // lost.
    collectionChanged = false;
    const std::string path = SceneCollectionPath();
    // Unsaved changes stay marked as such; the next change tries again.
    if (!path.empty() && !SaveSceneCollection(path.c_str()))
        collectionChanged = true;
}

void mainwindow::SaveProjectNow()
{
    if (saveBlockCounter != 0)
        return;
    // Set so that SaveProjectDeferred, called directly here, does not return for lack of a
    // recorded change. The file is written before this method returns.
    collectionChanged = true;
    SaveProjectDeferred();
}

// ---- Engine shutdown ---------------------------------------------------------------------------

void mainwindow::ShutdownEngine()
{
    // Makes a second call harmless: the teardown below is meant to run once.
    if (engineShutDown)
        return;
    engineShutDown = true;

    streamService = nullptr;
    // The status bar lets go of the stream output before the handler is deleted, so it is not left
    // with an output that is gone.
    if (liveStatusBar)
        liveStatusBar->DetachStreamOutput();
    delete outputHandler;
    outputHandler = nullptr;

    if (obs_initialized()) {
        // The callback is removed before the shapes are destroyed, so that no frame is drawn with
        // buffers that no longer exist.
        if (obs_display_t *display = form->preview->GetDisplay())
            obs_display_remove_draw_callback(display, &mainwindow::DrawPreview, this);
        // Graphics objects may only be destroyed while the graphics context is held, so the loop
        // has to stay between the enter and leave calls.
        obs_enter_graphics();
        for (gs_vertbuffer_t **shape : {&boxShape, &leftEdgeShape, &topEdgeShape, &rightEdgeShape,
                                        &bottomEdgeShape, &handleShape}) {
            gs_vertexbuffer_destroy(*shape);
            *shape = nullptr;
        }
        obs_leave_graphics();
    }

    // Delivers what is still queued for this window, including a SaveProjectDeferred call that the
    // event loop has not reached, so a pending save runs now instead of being lost with the
    // window.
    QCoreApplication::sendPostedEvents(this);

    if (config_t *global = GetGlobalConfig()) {
        // The pixels each show added are not the host's: save the geometry without them.
        const QRect g = normalGeometry().adjusted(showGrowth, showGrowth, -showGrowth, -showGrowth);
        config_set_int(global, "General", "LastVersion", 917506);
        config_set_int(global, "BasicWindow", "cx", g.width());
        config_set_int(global, "BasicWindow", "cy", g.height());
        config_set_int(global, "BasicWindow", "posx", g.x());
        config_set_int(global, "BasicWindow", "posy", g.y());
        config_set_bool(global, "BasicWindow", "SceneDuplicationMode", sceneDuplicationOn);
        config_set_bool(global, "BasicWindow", "SwapScenesMode", swapScenesOn);
        config_set_bool(global, "BasicWindow", "EditPropertiesMode", editPropertiesOn);
        SaveFailureAlerts::saved(SaveFailureAlerts::GlobalConfig, GlobalConfigPath(),
                                 saveConfigSafely(global) == CONFIG_SUCCESS);
    }

    obs_fader_destroy(desktopFader);
    obs_fader_destroy(mikeFader);
    desktopFader = nullptr;
    mikeFader = nullptr;

    // Reverses what InitEngine did for DisableAero, under the same version range, so the desktop
    // gets its composition back when the studio closes. The profile may be null here if it could
    // not be opened.
    const unsigned version = windowsVersion();
    if (version >= 1 && version <= 0x601 && profileConfig &&
        config_get_bool(profileConfig, "Video", "DisableAero"))
        setDesktopComposition(true);
}
