#pragma once

// Status codes that the socket library reports besides the platform's own result codes.
namespace SocketStatus {
// No connection to the platform: not connected, connection lost or refused, no reply in time.
constexpr int NoConnection = 1001;
// A reply arrived but did not parse as the message its request expects.
constexpr int BadReply = 1002;
// A download body grew beyond SocketOptions::httpMaxBodyBytes.
constexpr int BodyTooLarge = 1003;
} // namespace SocketStatus
