#pragma once

#include <cstdint>
#include <string>

// Where the socket library's synchronous requests go and how long it waits. The program fills it
// from its settings at start (SocketClient::SetOptions); nothing here has a built-in host.
struct SocketOptions
{
    // Platform server of LoginService's synchronous requests (sign-in, ticket sign-in, SMS code,
    // channel ban list, going live). Empty: those requests fail with SocketStatus::NoConnection.
    std::string requestHost;
    uint16_t requestPort = 0;

    int connectTimeoutMs = 5000;
    // Longest wait for a reply on either connection (per request).
    int requestTimeoutMs = 10000;
    // Longest time a closed chat connection still spends writing the frames sent before the close
    // and waiting for the server to end its side.
    int closeTimeoutMs = 1000;

    // URL downloads (HttpDownloadService, LoginService::GetAvatarData).
    int httpConnectTimeoutMs = 10000;
    // A transfer slower than 1 byte per second for this long is abandoned.
    int httpLowSpeedSeconds = 30;
    long long httpMaxBodyBytes = 512LL * 1024 * 1024;
};
