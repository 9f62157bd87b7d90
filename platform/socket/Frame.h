#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One frame of the platform connection: a 16-byte header (payload length, command, sub-command,
// sequence number, kind, version) and a protocol-buffer payload. docs/wire-protocol.md gives the
// byte layout; FrameDecoder reads frames back from a byte stream.
struct Frame
{
    enum Kind : uint8_t { Request = 1, Reply = 2, Push = 3 };

    static constexpr std::size_t HeaderSize = 16;
    static constexpr uint8_t Version = 1;
    // Largest payload either side accepts; a longer frame ends the connection.
    static constexpr uint32_t MaxPayload = 1024 * 1024;

    uint16_t command = 0;
    uint16_t subCommand = 0;
    uint32_t sequence = 0;
    Kind kind = Request;
    std::string payload;

    // The frame's bytes as they travel; the payload must not exceed MaxPayload.
    std::string encode() const;
};
