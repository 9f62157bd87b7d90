/*
 * Collects received bytes and cuts them into frames, however the reads split them. After each
 * append() the caller repeats next() until it stops returning FrameReady, since one read can hold
 * several frames. A non-empty error_ is the error state: from then on append() ignores data and
 * next() returns Error.
 */
#include "platform/socket/FrameDecoder.h"

namespace {

uint32_t readUint16(const unsigned char *p)
{
    return (uint32_t(p[0]) << 8) | p[1];
}

uint32_t readUint32(const unsigned char *p)
{
    // High byte first: 00 01 00 02 gives (1 << 16) | 2 = 65538.
    return (readUint16(p) << 16) | readUint16(p + 2);
}

} // namespace

void FrameDecoder::append(const char *data, std::size_t size)
{
    if (failed())
        return;
    // Drop what has been consumed before the buffer grows again.
    if (offset_ > 0) {
        buffer_.erase(0, offset_);
        offset_ = 0;
    }
    buffer_.append(data, size);
}

FrameDecoder::Status FrameDecoder::next(Frame &frame)
{
    if (failed())
        return Status::Error;
    if (pendingBytes() < Frame::HeaderSize)
        return Status::NeedMore;

    const auto *header = reinterpret_cast<const unsigned char *>(buffer_.data() + offset_);
    const uint32_t length = readUint32(header);
    const uint8_t kind = header[12];
    const uint8_t version = header[13];
    // Checked as soon as the header is there, so a bad frame fails without waiting for its
    // payload.
    if (length > Frame::MaxPayload) {
        error_ = "frame payload of " + std::to_string(length) + " bytes exceeds the limit";
        return Status::Error;
    }
    if (kind < Frame::Request || kind > Frame::Push) {
        error_ = "unknown frame kind " + std::to_string(kind);
        return Status::Error;
    }
    if (version != Frame::Version) {
        error_ = "unknown frame version " + std::to_string(version);
        return Status::Error;
    }
    // offset_ hasn't moved, so the next call reads the same header again.
    if (pendingBytes() < Frame::HeaderSize + length)
        return Status::NeedMore;

    frame.command = uint16_t(readUint16(header + 4));
    frame.subCommand = uint16_t(readUint16(header + 6));
    frame.sequence = readUint32(header + 8);
    frame.kind = Frame::Kind(kind);
    frame.payload.assign(buffer_, offset_ + Frame::HeaderSize, length);
    offset_ += Frame::HeaderSize + length;
    // With everything consumed, clearing here spares append() the erase.
    if (offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
    }
    return Status::FrameReady;
}
