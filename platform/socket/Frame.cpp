/*
 * Turns a frame into one string: the fixed header, its numbers with the high byte first, then the
 * payload unchanged.
 */
#include "platform/socket/Frame.h"

namespace {

void putUint16(std::string &out, uint16_t value)
{
    out.push_back(char(value >> 8));
    out.push_back(char(value & 0xff));
}

void putUint32(std::string &out, uint32_t value)
{
    putUint16(out, uint16_t(value >> 16));
    putUint16(out, uint16_t(value & 0xffff));
}

} // namespace

std::string Frame::encode() const
{
    std::string out;
    out.reserve(HeaderSize + payload.size());
    putUint32(out, uint32_t(payload.size()));
    putUint16(out, command);
    putUint16(out, subCommand);
    putUint32(out, sequence);
    out.push_back(char(kind));
    out.push_back(char(Version));
    // Two zero bytes fill the header up to HeaderSize: 4+2+2+4+1+1+2 = 16.
    putUint16(out, 0);
    out += payload;
    return out;
}
