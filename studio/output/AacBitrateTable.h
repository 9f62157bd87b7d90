#pragma once

#include <obs.hpp>

#include <map>
#include <string>

// The AAC bitrate table: every bitrate (kbit/s) that some registered AAC encoder offers, mapped to
// the encoder that offers it. Both output handlers pick their audio encoders through it.
using AacBitrateMap = std::map<int, std::string>;

// Enumerates the engine's AAC encoders now: "ffmpeg_aac" first, then the unknown AAC encoders in
// the engine's order, then the other known ids; a later encoder wins a shared bitrate.
AacBitrateMap buildAacBitrateTable();

// Nearest bitrate below 10000 in the table: b itself, else the next higher, else the next lower;
// 192 when the table offers nothing.
int closestAacBitrate(const AacBitrateMap &table, int kbitPerSec);

// The process's table, built on first use (once, even when two threads ask at the same time).
const AacBitrateMap &aacBitrateTable();
int closestAacBitrate(int kbitPerSec);
// The encoder id for exactly this bitrate, or null.
const char *aacEncoderForBitrate(int kbitPerSec);

// Points encoder at an AAC encoder for the bitrate. Without one, id is emptied, the encoder
// released and false returned; with the id already in use the encoder stays.
bool makeAacEncoder(OBSEncoder &encoder, std::string &id, int kbitPerSec, const char *name,
                    size_t mixer);
