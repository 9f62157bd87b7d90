#pragma once

#include <QString>

#include <string>

namespace gift_protos {
class GetGiftCfgRsp;
}

// The process-wide gift-name table: gift id to display name. It holds the built-in names from
// program start and is rebuilt from each gift configuration the platform sends. One lock guards
// it; a rebuild builds the new table apart and swaps it in, so a lookup on another thread sees
// the old table or the new one, never a half-built one.

// Inserts the fourteen built-in names (overwriting entries of the same ids).
void loadDefaultGiftNames();
// Replaces the table with the built-in names plus every gift of the reply, in order (a later
// gift of the same id wins). Gifts whose id holds no usable number are skipped.
void rebuildGiftNames(const gift_protos::GetGiftCfgRsp &reply);
// The name of the gift, or an empty string.
QString giftNameById(int giftId);

// Reads a textual gift id as the platform writes it: leading white space skipped, an optional
// sign, then the decimal digits up to the first other character (" 42" and "42abc" give 42,
// "-3" gives -3). False when there are no digits or the number does not fit an int.
bool giftIdFromText(const std::string &text, int &giftId);
