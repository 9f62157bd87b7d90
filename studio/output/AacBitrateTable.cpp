/*
 * Builds a map from bitrate to encoder id by asking the engine's AAC encoders which bitrates their
 * properties offer, and answers lookups from it. Encoders are visited in a fixed order and each
 * writes over earlier entries, so the order of the passes decides who owns a shared bitrate. The
 * shared table is built at the first lookup, so the encoder modules must be loaded by then.
 * Callers first round a wanted bitrate to one in the table and then ask for its encoder, since
 * that second lookup is exact.
 */
#include "studio/output/AacBitrateTable.h"

#include <util/dstr.hpp>

#include <cstring>
#include <memory>
#include <mutex>

namespace {

// The order counts: the last pass goes through it from left to right, so for a shared bitrate a
// later id beats an earlier one.
const char *const knownAacEncoders[] = {"ffmpeg_aac", "mf_aac", "libfdk_aac", "CoreAudio_AAC"};

// Encoders name their codec "aac" or "AAC" depending on the module; both mean the same codec.
bool isAacEncoder(const char *id)
{
    const char *codec = obs_get_encoder_codec(id);
    return codec && astrcmpi(codec, "AAC") == 0;
}

bool isKnownAacEncoder(const char *id)
{
    for (const char *known : knownAacEncoders)
        if (strcmp(known, id) == 0)
            return true;
    return false;
}

const char *displayName(const char *id)
{
    const char *name = obs_encoder_get_display_name(id);
    // An encoder without a display name gives an empty string, so the log calls never pass null to
    // %s.
    return name ? name : "";
}

// Enters every bitrate the encoder offers under its id, overwriting what is there. An encoder that
// cannot be read is logged and skipped, and the table keeps its other entries.
void collectEncoderBitrates(AacBitrateMap &table, const char *id)
{
    const std::unique_ptr<obs_properties_t, decltype(&obs_properties_destroy)> props(
        obs_get_encoder_properties(id), obs_properties_destroy);
    if (!props) {
        blog(LOG_ERROR, "Failed to get properties for encoder '%s' (%s)", displayName(id), id);
        return;
    }

    if (obs_property_t *sampleRate = obs_properties_get(props.get(), "samplerate")) {
        OBSDataAutoRelease defaults = obs_encoder_defaults(id);
        if (!defaults) {
            blog(LOG_ERROR,
                 "Failed to get defaults for encoder '%s' (%s) while populating bitrate map",
                 displayName(id), id);
            return;
        }
        // The bitrates on offer can depend on the sample rate. Reporting the property as modified,
        // with the default settings, lets the encoder adjust its bitrate property before it is
        // read.
        obs_property_modified(sampleRate, defaults);
    }

    obs_property_t *bitrate = obs_properties_get(props.get(), "bitrate");
    // A missing bitrate property has the invalid type, so it ends in the error branch at the
    // bottom.
    const obs_property_type type = obs_property_get_type(bitrate);
    if (type == OBS_PROPERTY_INT) {
        const int max = obs_property_int_max(bitrate);
        const int step = obs_property_int_step(bitrate);
        // A step that is not positive would walk the range for ever.
        if (step <= 0) {
            blog(LOG_ERROR, "Encoder '%s' (%s) returned a bitrate step of %d; skipped",
                 displayName(id), id, step);
            return;
        }
        // The counter is wider than int so that adding the step near the largest int cannot
        // overflow. A range of 64 to 320 in steps of 32 enters 64, 96 and so on up to 320.
        for (long long b = obs_property_int_min(bitrate); b <= max; b += step)
            table[int(b)] = id;
    } else if (type == OBS_PROPERTY_LIST) {
        const obs_combo_format format = obs_property_list_format(bitrate);
        if (format != OBS_COMBO_FORMAT_INT) {
            blog(LOG_ERROR,
                 "Encoder '%s' (%s) returned bitrate OBS_PROPERTY_LIST property of unhandled "
                 "format %d",
                 displayName(id), id, int(format));
            return;
        }
        const size_t count = obs_property_list_item_count(bitrate);
        for (size_t i = 0; i < count; i++) {
            if (!obs_property_list_item_disabled(bitrate, i))
                table[int(obs_property_list_item_int(bitrate, i))] = id;
        }
    } else {
        blog(LOG_ERROR, "Encoder '%s' (%s) returned bitrate property of unhandled type %d",
             displayName(id), id, int(type));
    }
}

bool isRegisteredEncoder(const char *id)
{
    const char *type = nullptr;
    for (size_t i = 0; obs_enum_encoder_types(i, &type); i++)
        if (strcmp(type, id) == 0)
            return true;
    return false;
}

} // namespace

AacBitrateMap buildAacBitrateTable()
{
    AacBitrateMap table;
    // Entered first, so that it serves only the bitrates no later encoder claims.
    if (isRegisteredEncoder("ffmpeg_aac"))
        collectEncoderBitrates(table, "ffmpeg_aac");

    const char *id = nullptr;
    for (size_t i = 0; obs_enum_encoder_types(i, &id); i++) {
        if (!isKnownAacEncoder(id) && isAacEncoder(id))
            collectEncoderBitrates(table, id);
    }

    for (const char *known : knownAacEncoders) {
        if (strcmp(known, "ffmpeg_aac") != 0 && isRegisteredEncoder(known) && isAacEncoder(known))
            collectEncoderBitrates(table, known);
    }

    if (table.empty()) {
        blog(LOG_ERROR, "Could not enumerate any AAC encoder bitrates");
        return table;
    }
    DStr lines;
    for (const auto &entry : table)
        dstr_catf(lines, "\n\t%3d kbit/s: '%s' (%s)", entry.first,
                  displayName(entry.second.c_str()), entry.second.c_str());
    blog(LOG_INFO, "AAC encoder bitrate mapping:%s", lines->array);
    return table;
}

// The map is sorted, so the first entry at or above the wanted bitrate is the answer. With 128,
// 160 and 192 in the table, 150 gives 160, while 400 runs off the end and gives 192, the last one
// seen.
int closestAacBitrate(const AacBitrateMap &table, int kbitPerSec)
{
    int below = -1;
    for (const auto &entry : table) {
        const int b = entry.first;
        if (b >= 10000)
            break;
        if (b >= kbitPerSec)
            return b;
        below = b;
    }
    return below >= 0 ? below : 192;
}

const AacBitrateMap &aacBitrateTable()
{
    static AacBitrateMap table;
    static std::once_flag built;
    std::call_once(built, [] { table = buildAacBitrateTable(); });
    return table;
}

int closestAacBitrate(int kbitPerSec)
{
    return closestAacBitrate(aacBitrateTable(), kbitPerSec);
}

// The pointer refers to a string inside the shared table, which is not changed after it is built,
// so it stays valid for later use.
const char *aacEncoderForBitrate(int kbitPerSec)
{
    const AacBitrateMap &table = aacBitrateTable();
    const auto found = table.find(kbitPerSec);
    return found == table.end() ? nullptr : found->second.c_str();
}

bool makeAacEncoder(OBSEncoder &encoder, std::string &id, int kbitPerSec, const char *name,
                    size_t mixer)
{
    const char *wanted = aacEncoderForBitrate(kbitPerSec);
    if (!wanted) {
        id.clear();
        encoder = nullptr;
        return false;
    }
    // An unchanged id keeps the present encoder, and name and mixer are then not looked at.
    if (id == wanted)
        return true;
    id = wanted;
    encoder = OBSEncoderAutoRelease(obs_audio_encoder_create(wanted, name, nullptr, mixer, nullptr))
                  .Get();
    return encoder != nullptr;
}
