#include "base/ConfigChecks.h"

#include "base/PlatformUtil.h"

#include <QDebug>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>

#include <obs.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ConfigChecks {

namespace {

struct IntRange
{
    const char *section;
    const char *key;
    int64_t min;
    int64_t max;
    // 0 stands for a default the program works out itself.
    bool zeroAllowed = false;
};

// Canvas and output sizes: 8K fits; beyond that the engine's textures alone take gigabytes.
constexpr int64_t maxCanvas = 8192;
// An item may lie a few canvases away from the canvas, no further.
constexpr double maxPosition = 4.0 * maxCanvas;
constexpr double maxScale = 100.0;
constexpr int64_t maxCrop = 2 * maxCanvas;
constexpr double maxFrameRate = 240.0;

const IntRange profileRanges[] = {
    // 0 has a meaning of its own for the sizes: 1920 x 1080, and the output as large as the base.
    // Below these the engine refuses the video reset: a size of 1, and an output narrower than 4
    // (its colour conversion packs 4 pixels).
    {"Video", "BaseCX", 2, maxCanvas, true},
    {"Video", "BaseCY", 2, maxCanvas, true},
    {"Video", "OutputCX", 4, maxCanvas, true},
    {"Video", "OutputCY", 2, maxCanvas, true},
    {"Video", "FPSInt", 1, int64_t(maxFrameRate)},
    {"Video", "FPSNum", 1, 1000000},
    {"Video", "FPSDen", 1, 1000000},
    {"Output", "DelaySec", 0, 3600},
    {"Output", "RetryDelay", 0, 3600},
    {"Output", "MaxRetries", 0, 10000},
    {"SimpleOutput", "VBitrate", 1, 200000},
    {"AdvOut", "FFVBitrate", 1, 200000},
    {"AdvOut", "TrackIndex", 1, 4},
    {"AdvOut", "FFAudioTrack", 1, 4},
    {"AdvOut", "RecTracks", 1, 15},
    {"Bullet", "Transparency", 0, 100},
    // The overlay offers 10 to 20 pixels; 0 reads as 14.
    {"Bullet", "FontSize", 0, 200},
};

// The rates the AAC encoders and the RTMP ingest take.
const int64_t sampleRates[] = {44100, 48000};

void warnOutOfRange(const char *file, const char *section, const char *key, const QString &value)
{
    // A hostile file may hold a value of any length: the log gets its start only.
    qWarning().noquote() << QStringLiteral(
                                "%1 [%2] %3: \"%4\" is out of range; the default is used")
                                .arg(QLatin1String(file), QLatin1String(section),
                                     QLatin1String(key), value.left(40));
}

QString userText(config_t *config, const char *section, const char *key)
{
    return QString::fromUtf8(config_get_string(config, section, key));
}

void dropValue(config_t *config, const char *file, const char *section, const char *key)
{
    warnOutOfRange(file, section, key, userText(config, section, key));
    config_remove_value(config, section, key);
}

// A folder or file name inside the program's own folders: one plain path component.
bool isPlainName(const char *text)
{
    const QString name = QString::fromUtf8(text ? text : "");
    return !name.isEmpty() && name.size() <= 128 && name != QLatin1String(".") &&
           name != QLatin1String("..") && !name.contains(QLatin1Char('/'));
}

// A number of an item's data within [low, high]; a value that is not a finite number becomes
// fallback. True when the value changed.
bool boundDouble(obs_data_t *data, const char *key, double low, double high, double fallback)
{
    if (!data || !obs_data_has_user_value(data, key))
        return false;
    const double value = obs_data_get_double(data, key);
    const double bounded = std::isfinite(value) ? std::clamp(value, low, high) : fallback;
    if (bounded == value)
        return false;
    obs_data_set_double(data, key, bounded);
    return true;
}

bool boundInt(obs_data_t *data, const char *key, int64_t low, int64_t high)
{
    if (!data || !obs_data_has_user_value(data, key))
        return false;
    // A fractional or huge number reads as a double; the engine would cut it to an int.
    const double number = obs_data_get_double(data, key);
    const int64_t value = obs_data_get_int(data, key);
    const int64_t bounded = std::isfinite(number) ? std::clamp(value, low, high) : low;
    if (bounded == value && double(value) == number)
        return false;
    obs_data_set_int(data, key, bounded);
    return true;
}

bool boundVec2(obs_data_t *item, const char *key, double low, double high, double fallback)
{
    OBSDataAutoRelease vec = obs_data_get_obj(item, key);
    bool changed = boundDouble(vec, "x", low, high, fallback);
    changed = boundDouble(vec, "y", low, high, fallback) || changed;
    return changed;
}

// The settings of the sources that read a file of the host's: source id and the key of the file.
struct SourceFileKey
{
    const char *sourceId;
    const char *key;
};

const SourceFileKey sourceFileKeys[] = {
    {"image_source", "file"},
    {"ffmpeg_source", "local_file"},
    // The media source's address when it is no local file: a path is opened as a file all the same.
    {"ffmpeg_source", "input"},
    {"text_ft2_source", "text_file"},
};

// The file a setting names, or an empty text when it names none (an address of another scheme).
QString namedFile(const char *value)
{
    const QString text = QString::fromUtf8(value ? value : "");
    if (text.startsWith(QLatin1Char('/')))
        return text;
    if (text.startsWith(QLatin1String("file:")))
        return QUrl(text).toLocalFile();
    return QString();
}

bool boundItem(obs_data_t *item)
{
    bool changed = boundVec2(item, "pos", -maxPosition, maxPosition, 0.0);
    changed = boundVec2(item, "scale", -maxScale, maxScale, 1.0) || changed;
    changed = boundVec2(item, "bounds", 0.0, maxPosition, 0.0) || changed;
    changed = boundDouble(item, "rot", -360.0, 360.0, 0.0) || changed;
    changed = boundInt(item, "bounds_type", OBS_BOUNDS_NONE, OBS_BOUNDS_MAX_ONLY) || changed;
    for (const char *key : {"align", "bounds_align"})
        changed = boundInt(item, key, 0,
                           OBS_ALIGN_LEFT | OBS_ALIGN_RIGHT | OBS_ALIGN_TOP | OBS_ALIGN_BOTTOM) ||
                  changed;
    for (const char *key : {"crop_left", "crop_top", "crop_right", "crop_bottom"})
        changed = boundInt(item, key, 0, maxCrop) || changed;
    return changed;
}

} // namespace

void checkProfile(config_t *profile)
{
    for (const IntRange &range : profileRanges) {
        if (!config_has_user_value(profile, range.section, range.key))
            continue;
        const int64_t value = config_get_int(profile, range.section, range.key);
        if ((value < range.min || value > range.max) && !(range.zeroAllowed && value == 0))
            dropValue(profile, "basic.ini", range.section, range.key);
    }

    if (config_has_user_value(profile, "Audio", "SampleRate")) {
        const int64_t rate = config_get_int(profile, "Audio", "SampleRate");
        if (std::find(std::begin(sampleRates), std::end(sampleRates), rate) ==
            std::end(sampleRates))
            dropValue(profile, "basic.ini", "Audio", "SampleRate");
    }

    // Each part may be in range and the rate still not: 1000000 / 1.
    const double rate = double(config_get_int(profile, "Video", "FPSNum")) /
                        double(config_get_int(profile, "Video", "FPSDen"));
    if (!(rate >= 1.0 && rate <= maxFrameRate)) {
        warnOutOfRange("basic.ini", "Video", "FPSNum/FPSDen",
                       userText(profile, "Video", "FPSNum") + QLatin1Char('/') +
                           userText(profile, "Video", "FPSDen"));
        config_remove_value(profile, "Video", "FPSNum");
        config_remove_value(profile, "Video", "FPSDen");
    }
}

void checkGlobal(config_t *global)
{
    for (const char *key : {"ProfileDir", "SceneCollectionFile"}) {
        if (config_has_user_value(global, "Basic", key) &&
            !isPlainName(config_get_string(global, "Basic", key)))
            dropValue(global, "global.ini", "Basic", key);
    }
    if (config_has_user_value(global, "BasicWindow", "SnapDistance")) {
        const double distance = config_get_double(global, "BasicWindow", "SnapDistance");
        if (!(distance >= 0.0 && distance <= 1000.0))
            dropValue(global, "global.ini", "BasicWindow", "SnapDistance");
    }
}

bool keepRegularFile(const char *sourceName, const QString &path)
{
    // A missing file is kept: it may be on a drive that is not there now.
    const QFileInfo file(path);
    if (path.isEmpty() || !file.exists() || file.isFile())
        return true;
    qWarning().noquote() << QStringLiteral("source \"%1\": \"%2\" is no regular file; the source "
                                           "stays empty")
                                .arg(QString::fromUtf8(sourceName ? sourceName : "").left(100),
                                     path.left(300));
    return false;
}

int emptyUnusableSourceFiles(obs_data_t *source)
{
    int emptied = 0;
    const char *id = obs_data_get_string(source, "id");
    OBSDataAutoRelease settings = obs_data_get_obj(source, "settings");
    for (const SourceFileKey &file : sourceFileKeys) {
        if (!settings || strcmp(id, file.sourceId) != 0)
            continue;
        if (!keepRegularFile(obs_data_get_string(source, "name"),
                             namedFile(obs_data_get_string(settings, file.key)))) {
            obs_data_set_string(settings, file.key, "");
            ++emptied;
        }
    }
    return emptied;
}

int emptyUnusableSourceFiles(obs_data_array_t *sources)
{
    int emptied = 0;
    const size_t count = obs_data_array_count(sources);
    for (size_t i = 0; i < count; ++i) {
        OBSDataAutoRelease source = obs_data_array_item(sources, i);
        emptied += emptyUnusableSourceFiles(source);
    }
    return emptied;
}

QRect windowGeometry(const QRect &saved, const QSize &defaultSize)
{
    QPoint position = saved.topLeft();
    if (!isPointOnAnyMonitor(position.x(), position.y()))
        position = QPoint(0, 0);
    QScreen *screen = QGuiApplication::screenAt(position);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(QPoint(0, 0), defaultSize);

    QRect geometry(position, saved.size());
    const bool widthFits = saved.width() >= 1 && saved.width() <= area.width();
    const bool heightFits = saved.height() >= 1 && saved.height() <= area.height();
    if (!widthFits || !heightFits) {
        warnOutOfRange("global.ini", "BasicWindow", widthFits ? "cy" : "cx",
                       QStringLiteral("%1 x %2").arg(saved.width()).arg(saved.height()));
        geometry = QRect(QPoint(0, 0), defaultSize.boundedTo(area.size()));
        geometry.moveCenter(area.center());
    }
    geometry.moveLeft(qBound(area.left(), geometry.left(), area.right() - geometry.width() + 1));
    geometry.moveTop(qBound(area.top(), geometry.top(), area.bottom() - geometry.height() + 1));
    return geometry;
}

int boundSceneTransforms(obs_data_array_t *sources)
{
    int changed = 0;
    const size_t count = obs_data_array_count(sources);
    for (size_t i = 0; i < count; ++i) {
        OBSDataAutoRelease source = obs_data_array_item(sources, i);
        const char *id = obs_data_get_string(source, "id");
        if (strcmp(id, "scene") != 0 && strcmp(id, "group") != 0)
            continue;
        OBSDataAutoRelease settings = obs_data_get_obj(source, "settings");
        if (!settings)
            continue;
        // A scene of its own size draws into a texture of that size.
        if (obs_data_get_bool(settings, "custom_size")) {
            const int64_t cx = obs_data_get_int(settings, "cx");
            const int64_t cy = obs_data_get_int(settings, "cy");
            if (cx < 1 || cx > maxCanvas || cy < 1 || cy > maxCanvas) {
                obs_data_set_bool(settings, "custom_size", false);
                ++changed;
            }
        }
        OBSDataArrayAutoRelease items = obs_data_get_array(settings, "items");
        const size_t itemCount = obs_data_array_count(items);
        for (size_t j = 0; j < itemCount; ++j) {
            OBSDataAutoRelease item = obs_data_array_item(items, j);
            if (boundItem(item))
                ++changed;
        }
    }
    if (changed > 0) {
        qWarning().noquote()
            << QStringLiteral("scene collection: %1 scene items or scenes had transforms out of "
                              "range; they are bounded")
                   .arg(changed);
    }
    return changed;
}

} // namespace ConfigChecks
