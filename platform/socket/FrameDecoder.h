#pragma once

#include "platform/socket/Frame.h"

#include <string>

// Cuts frames out of the bytes received on a connection. The bytes are untrusted: a length above
// Frame::MaxPayload, an unknown kind or version puts the decoder into its error state for good
// (the connection is then dropped), so it never holds more than one frame and one read.
class FrameDecoder
{
public:
    enum class Status { NeedMore, FrameReady, Error };

    void append(const char *data, std::size_t size);
    // Takes the next complete frame out of the buffer.
    Status next(Frame &frame);

    bool failed() const { return !error_.empty(); }
    const std::string &error() const { return error_; }
    // Bytes received but not yet taken out as frames.
    std::size_t pendingBytes() const { return buffer_.size() - offset_; }

private:
    std::string buffer_;
    std::size_t offset_ = 0;
    std::string error_;
};
