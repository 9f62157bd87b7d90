#include "base/ConfigChecks.h"

#include "base/PlatformUtil.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>

#include <obs.hpp>

#include <algorithm>
#include <climits>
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
// The largest frame H.264 encodes, at its highest levels: 139264 macroblocks of 16 x 16 pixels
// (8192 x 4320). Beyond it the encoder cannot keep up and its queue grows until memory runs out.
constexpr int64_t maxEncodedMacroblocks = 139264;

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

// The settings of the sources that read a file of the host's: source id (either the unversioned
// or the versioned one), the key of the file and what the engine makes of it.
struct SourceFileKey
{
    const char *sourceId;
    const char *key;
    FileUse use;
};

const SourceFileKey sourceFileKeys[] = {
    {"image_source", "file", FileUse::Picture},
    // The media source hands both to FFmpeg as addresses: the local file is one too.
    {"ffmpeg_source", "local_file", FileUse::Stream},
    {"ffmpeg_source", "input", FileUse::Stream},
    {"text_ft2_source", "text_file", FileUse::Text},
    {"text_ft2_source_v2", "text_file", FileUse::Text},
    {"mask_filter", "image_path", FileUse::Picture},
    {"mask_filter_v2", "image_path", FileUse::Picture},
    {"clut_filter", "image_path", FileUse::Stream},
};

// The slideshow's list of pictures and folders, and the file names it takes from a folder.
const char slideshowId[] = "slideshow";
const char slideshowFilesKey[] = "files";
const char *const slideshowSuffixes[] = {"bmp", "tga", "png", "jpeg", "jpg", "gif", "psd", "webp"};

bool isSchemeCharacter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') ||
           c == QLatin1Char('-') || c == QLatin1Char('.');
}

// The local files FFmpeg opens for an address, as its protocols read it: no QUrl decoding, "?"
// and "%xx" are part of a file name. ownDescriptor is set for an address that reads one of the
// program's own file descriptors. What a file itself names (a playlist's entries) is not seen.
void addressFiles(const QString &address, QStringList &files, bool &ownDescriptor, int depth = 0)
{
    if (depth > 8)
        return;
    int end = 0;
    while (end < address.size() && isSchemeCharacter(address.at(end)))
        ++end;
    // "subfile,,start,0,end,0,,:url" carries its options before the colon.
    const int colon = address.indexOf(QLatin1Char(':'), end);
    const bool subfile = address.startsWith(QLatin1String("subfile,")) && colon >= 0;
    if (!subfile && (end == address.size() || address.at(end) != QLatin1Char(':'))) {
        files << address; // a path as it stands
        return;
    }
    const QString scheme = address.left(end).toLower();
    const QString rest = address.mid(colon + 1);
    const int plus = scheme.indexOf(QLatin1Char('+'));
    if (plus >= 0) { // "hls+file:x": the first protocol opens the address "file:x"
        addressFiles(scheme.mid(plus + 1) + QLatin1Char(':') + rest, files, ownDescriptor,
                     depth + 1);
    } else if (scheme == QLatin1String("file")) {
        files << rest;
    } else if (scheme == QLatin1String("pipe") || scheme == QLatin1String("fd")) {
        ownDescriptor = true;
    } else if (scheme == QLatin1String("concat")) {
        for (const QString &part : rest.split(QLatin1Char('|')))
            addressFiles(part, files, ownDescriptor, depth + 1);
    } else if (QStringList{QStringLiteral("cache"), QStringLiteral("async"),
                           QStringLiteral("crypto"), QStringLiteral("subfile"),
                           QStringLiteral("hls"), QStringLiteral("concatf")}
                   .contains(scheme)) {
        addressFiles(rest, files, ownDescriptor, depth + 1);
    }
    // Any other scheme is a network address (or data inside the address).
}

struct Refusal
{
    QString log;  // for warning.log
    QString host; // for the alert, after "无法使用“file”："
};

int littleEndian16(const QByteArray &bytes, int at)
{
    return uchar(bytes.at(at)) | (uchar(bytes.at(at + 1)) << 8);
}

// A GIF's decoded size: the logical screen every frame is drawn into (grown to each frame's
// extent) and its frame count, from a walk over its blocks that decodes nothing. Qt reports the
// first frame's size, which may be one pixel on a screen of 4096 x 4096. False for a file that
// is no GIF.
bool gifCanvas(const QString &path, QSize *size, qint64 *frames)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray screen = file.read(13);
    if (screen.size() < 13 || !screen.startsWith("GIF8"))
        return false;
    int width = littleEndian16(screen, 6);
    int height = littleEndian16(screen, 8);
    auto skipColourTable = [&file](uchar flags) {
        if (flags & 0x80)
            file.skip(3 << ((flags & 7) + 1));
    };
    auto skipSubBlocks = [&file] {
        char length = 0;
        while (file.getChar(&length)) {
            if (length == 0)
                return true;
            if (file.skip(uchar(length)) != uchar(length))
                return false;
        }
        return false;
    };
    skipColourTable(uchar(screen.at(10)));
    qint64 count = 0;
    char introducer = 0;
    while (file.getChar(&introducer)) {
        if (introducer == 0x21) { // an extension: its label, then its data
            if (!file.getChar(&introducer) || !skipSubBlocks())
                break;
        } else if (introducer == 0x2c) { // a frame
            const QByteArray frame = file.read(9);
            if (frame.size() < 9)
                break;
            width = std::max(width, littleEndian16(frame, 0) + littleEndian16(frame, 4));
            height = std::max(height, littleEndian16(frame, 2) + littleEndian16(frame, 6));
            ++count;
            skipColourTable(uchar(frame.at(8)));
            if (!file.getChar(&introducer) || !skipSubBlocks()) // the LZW code size, the data
                break;
        } else { // the trailer, or no GIF block
            break;
        }
    }
    *size = QSize(width, height);
    *frames = std::max<qint64>(1, count);
    return true;
}

// A Photoshop picture's size from its header (Qt reads no PSD): height and width, big-endian, at
// bytes 14 and 18. False for a file that is no PSD.
bool psdSize(const QString &path, QSize *size)
{
    QFile file(path);
    const QByteArray header = file.open(QIODevice::ReadOnly) ? file.read(22) : QByteArray();
    if (header.size() < 22 || !header.startsWith("8BPS"))
        return false;
    auto bigEndian32 = [&header](int at) {
        return (quint32(uchar(header.at(at))) << 24) | (quint32(uchar(header.at(at + 1))) << 16) |
               (quint32(uchar(header.at(at + 2))) << 8) | quint32(uchar(header.at(at + 3)));
    };
    // A side beyond an int is beyond every bound as well.
    const auto side = [](quint32 value) {
        return int(std::min<quint32>(value, INT_MAX));
    };
    *size = QSize(side(bigEndian32(18)), side(bigEndian32(14)));
    return true;
}

Refusal pictureRefusal(const QString &path, qint64 bytes)
{
    if (bytes > maxPictureFileBytes)
        return {QStringLiteral("is a picture file of %1 bytes, beyond %2")
                    .arg(bytes)
                    .arg(maxPictureFileBytes),
                QStringLiteral("图片文件超过 256 MB")};
    // The size and frame count from the headers, before anything is decoded: a small file can
    // announce a picture of gigabytes.
    QSize size;
    qint64 frames = 1;
    if (!gifCanvas(path, &size, &frames) && !psdSize(path, &size)) {
        QImageReader reader(path);
        size = reader.size();
        frames = std::max(1, reader.imageCount());
    }
    if (!size.isValid() || size.isEmpty())
        return {QStringLiteral("is a picture whose size cannot be read"),
                QStringLiteral("无法读出图片的大小")};
    if (size.width() > maxPictureSide || size.height() > maxPictureSide ||
        qint64(size.width()) * size.height() * frames > maxPicturePixels)
        return {QStringLiteral("is a picture of %1 x %2 pixels in %3 frames, beyond %4 pixels")
                    .arg(size.width())
                    .arg(size.height())
                    .arg(frames)
                    .arg(maxPicturePixels),
                QStringLiteral("图片过大（%1 × %2 像素，%3 帧），解码后超过 256 MB")
                    .arg(size.width())
                    .arg(size.height())
                    .arg(frames)};
    return {};
}

Refusal fileRefusal(const QString &path, FileUse use)
{
    const QFileInfo file(path);
    if (path.isEmpty() || !file.exists())
        return {};
    if (!file.isFile())
        return {QStringLiteral("is no regular file"), QStringLiteral("请选择普通文件")};
    if (use == FileUse::Text && file.size() > maxTextFileBytes)
        return {QStringLiteral("is a text file of %1 bytes, beyond %2")
                    .arg(file.size())
                    .arg(maxTextFileBytes),
                QStringLiteral("文本文件超过 32 KB")};
    if (use == FileUse::Picture)
        return pictureRefusal(path, file.size());
    return {};
}

// The first refusal of the files the engine may open for value: the value as a path (libobs
// opens a GIF or a text file so), and the files of the value as an FFmpeg address.
Refusal valueRefusal(const QString &value, FileUse use, QString *file,
                     QStringList *checked = nullptr)
{
    QStringList files{value};
    bool ownDescriptor = false;
    addressFiles(value, files, ownDescriptor);
    files.removeDuplicates();
    if (checked) {
        for (const QString &path : qAsConst(files)) {
            if (!path.isEmpty())
                *checked << path;
        }
    }
    if (ownDescriptor) {
        *file = value;
        return {QStringLiteral("reads one of the program's own descriptors"),
                QStringLiteral("请选择普通文件")};
    }
    for (const QString &path : qAsConst(files)) {
        const Refusal refusal = fileRefusal(path, use);
        if (!refusal.log.isEmpty()) {
            *file = path;
            return refusal;
        }
    }
    return {};
}

void warnRefused(const char *sourceName, const QString &file, const Refusal &refusal,
                 const char *outcome)
{
    qWarning().noquote() << QStringLiteral("source \"%1\": \"%2\" %3; %4")
                                .arg(QString::fromUtf8(sourceName ? sourceName : "").left(100),
                                     file.left(300), refusal.log, QLatin1String(outcome));
}

bool refused(const char *sourceName, const QString &value, FileUse use, const char *outcome,
             QStringList *checked)
{
    QString file;
    const Refusal refusal = valueRefusal(value, use, &file, checked);
    if (!refusal.log.isEmpty())
        warnRefused(sourceName, file, refusal, outcome);
    return !refusal.log.isEmpty();
}

bool hasId(obs_data_t *source, const char *id)
{
    return strcmp(obs_data_get_string(source, "id"), id) == 0 ||
           strcmp(obs_data_get_string(source, "versioned_id"), id) == 0;
}

// A slideshow entry: a picture, or a folder whose pictures the slideshow takes one level deep.
bool slideshowEntryRefused(const char *sourceName, const QString &value, QStringList *checked)
{
    const QFileInfo entry(value);
    if (!entry.isDir())
        return refused(sourceName, value, FileUse::Picture, "the slideshow leaves it out", checked);
    if (checked)
        *checked << value;
    QStringList filters;
    for (const char *suffix : slideshowSuffixes)
        filters << QStringLiteral("*.") + QLatin1String(suffix);
    QDirIterator pictures(value, filters,
                          QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    while (pictures.hasNext()) {
        const QString picture = pictures.next();
        if (!QFileInfo(picture).isDir() &&
            refused(sourceName, picture, FileUse::Picture,
                    "the slideshow leaves out the folder holding it", nullptr))
            return true;
    }
    return false;
}

int emptySlideshowFiles(const char *sourceName, obs_data_t *settings, QStringList *checked)
{
    OBSDataArrayAutoRelease entries = obs_data_get_array(settings, slideshowFilesKey);
    if (!entries)
        return 0;
    int emptied = 0;
    for (size_t i = obs_data_array_count(entries); i-- > 0;) {
        OBSDataAutoRelease entry = obs_data_array_item(entries, i);
        if (slideshowEntryRefused(
                sourceName, QString::fromUtf8(obs_data_get_string(entry, "value")), checked)) {
            obs_data_array_erase(entries, i);
            ++emptied;
        }
    }
    return emptied;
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

    // Each side may be in range and the frame still too large to encode: 8192 x 8192. An output
    // size of 0 follows the base size, so then the base gives way.
    const bool ownOutput = config_get_int(profile, "Video", "OutputCX") != 0 &&
                           config_get_int(profile, "Video", "OutputCY") != 0;
    const char *cxKey = ownOutput ? "OutputCX" : "BaseCX";
    const char *cyKey = ownOutput ? "OutputCY" : "BaseCY";
    const int64_t cx = config_get_int(profile, "Video", cxKey);
    const int64_t cy = config_get_int(profile, "Video", cyKey);
    if (((cx + 15) / 16) * ((cy + 15) / 16) > maxEncodedMacroblocks) {
        warnOutOfRange("basic.ini", "Video", ownOutput ? "OutputCX/OutputCY" : "BaseCX/BaseCY",
                       userText(profile, "Video", cxKey) + QLatin1String(" x ") +
                           userText(profile, "Video", cyKey));
        config_remove_value(profile, "Video", cxKey);
        config_remove_value(profile, "Video", cyKey);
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

FileUse sourceFileUse(const char *sourceId, const char *key)
{
    for (const SourceFileKey &file : sourceFileKeys) {
        if (strcmp(sourceId ? sourceId : "", file.sourceId) == 0 &&
            strcmp(key ? key : "", file.key) == 0)
            return file.use;
    }
    return FileUse::Stream;
}

QString refuseSourceFile(const char *sourceName, const QString &value, FileUse use)
{
    QString file;
    const Refusal refusal = valueRefusal(value, use, &file);
    if (refusal.log.isEmpty())
        return QString();
    warnRefused(sourceName, file, refusal, "the source stays empty");
    return QStringLiteral("无法使用“%1”：%2").arg(file, refusal.host);
}

int emptyUnusableSourceFiles(obs_data_t *source, QStringList *checked)
{
    int emptied = 0;
    const char *name = obs_data_get_string(source, "name");
    OBSDataAutoRelease settings = obs_data_get_obj(source, "settings");
    for (const SourceFileKey &file : sourceFileKeys) {
        if (!settings || !hasId(source, file.sourceId))
            continue;
        if (refused(name, QString::fromUtf8(obs_data_get_string(settings, file.key)), file.use,
                    "the source stays empty", checked)) {
            obs_data_set_string(settings, file.key, "");
            ++emptied;
        }
    }
    if (settings && hasId(source, slideshowId))
        emptied += emptySlideshowFiles(name, settings, checked);
    // The engine loads each filter as a source of whatever kind it names.
    OBSDataArrayAutoRelease filters = obs_data_get_array(source, "filters");
    emptied += emptyUnusableSourceFiles(filters, checked);
    return emptied;
}

int emptyUnusableSourceFiles(obs_data_array_t *sources, QStringList *checked)
{
    int emptied = 0;
    const size_t count = obs_data_array_count(sources);
    for (size_t i = 0; i < count; ++i) {
        OBSDataAutoRelease source = obs_data_array_item(sources, i);
        emptied += emptyUnusableSourceFiles(source, checked);
    }
    return emptied;
}

int emptyUnusableSourceFiles(obs_source_t *source, QStringList *checked)
{
    if (!source)
        return 0;
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    OBSDataAutoRelease saved = obs_data_create();
    obs_data_set_string(saved, "id", obs_source_get_unversioned_id(source));
    obs_data_set_string(saved, "versioned_id", obs_source_get_id(source));
    obs_data_set_string(saved, "name", obs_source_get_name(source));
    // The source's own settings, emptied in place.
    obs_data_set_obj(saved, "settings", settings);
    const int emptied = emptyUnusableSourceFiles(saved.Get(), checked);
    if (emptied > 0) {
        OBSDataAutoRelease update = obs_data_create();
        obs_data_apply(update, settings);
        obs_source_update(source, update);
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
