#pragma once

#include "platform/socket/RequestPacket.h"
#include "platform/socket/SocketOptions.h"

#include <functional>
#include <string>

// The chat connection to the platform: one TCP connection per process, driven by the library's
// own thread (docs/wire-protocol.md). Every member is static and callable from any thread,
// including from inside the library's callbacks. Callbacks run on the library's thread, one at a
// time, never on the caller's thread; they should hand work on quickly (postToGuiThread).
class SocketClient
{
public:
    using ConnectCallback = std::function<void()>;
    using CloseCallback = std::function<void(int code)>;

    // Connects to an IPv4 address in dotted text. onConnected runs once the connection stands. A
    // failure (refused, unreachable, SocketOptions::connectTimeoutMs passed, bad address text) is
    // reported with SocketStatus::NoConnection through the close callback. An existing connection
    // is closed first, quietly. Returns 0, or -1 when the address text is not an IPv4 address.
    static int Connect(const std::string &ipv4, unsigned short port, ConnectCallback onConnected);
    static bool IsConnected();
    // Closes the connection without waiting. Frames sent before (a sign-out) are still written
    // and the server's end awaited, for at most SocketOptions::closeTimeoutMs, before the socket
    // closes. The close callback is not called; requests still waiting complete with
    // SocketStatus::NoConnection at once. Heartbeats keep their schedule but send nothing until a
    // new connection stands.
    static void Close();
    // Called with SocketStatus::NoConnection (1001) when the connection is lost (closed by the
    // server, a bad frame, a heartbeat time-out) or a Connect fails. An empty function removes it.
    static void SetSocketCloseCallBack(CloseCallback callback);
    // Sends the packet, taking ownership. See RequestPacket for what its completion receives; it
    // runs exactly once (also when not connected).
    static void TrySendRequest(RequestPacket *packet);

    static void SetOptions(const SocketOptions &options);
    static SocketOptions Options();
};
