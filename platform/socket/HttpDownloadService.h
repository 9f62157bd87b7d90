#pragma once

#include <functional>
#include <string>

// URL downloads over libcurl. The object holds only its body cap; cancelAll() is process-wide.
class HttpDownloadService
{
public:
    // maxBodyBytes, when above 0, caps the body below SocketOptions::httpMaxBodyBytes: for
    // documents whose use is small (a picture, notes to show), so that a huge body stops the
    // transfer early instead of being read.
    explicit HttpDownloadService(long long maxBodyBytes = 0)
        : maxBodyBytes_(maxBodyBytes)
    {}

    using DataCallback =
        std::function<void(int code, const char *data, unsigned int length, void *context)>;
    using BodySink = std::function<void(const char *data, size_t length)>;

    // GETs the address on the calling thread and calls back exactly once before returning: with
    // the HTTP status and the whole body (an error page too), or, when no status arrived
    // (refused, unreachable, time-out, not http/https, body above the cap), with
    // SocketStatus::NoConnection or SocketStatus::BodyTooLarge and no bytes. Redirects are
    // followed (at most 5, http and https only). Limits: SocketOptions::httpConnectTimeoutMs,
    // httpLowSpeedSeconds, httpMaxBodyBytes (or the smaller cap given). context is passed back
    // untouched.
    void GetUrlData(const std::string &url, const DataCallback &callback, void *context = nullptr);

    // As GetUrlData, but the body is not collected: each piece goes to sink as it arrives (the
    // bodies of error statuses too, and the pieces of a transfer that fails later), and the
    // callback then gets the status without bytes. For bodies that go straight to a file.
    void StreamUrlData(const std::string &url, const BodySink &sink, const DataCallback &callback,
                       void *context = nullptr);

    // For the program's exit, and for good: every transfer under way ends within about a second
    // (reporting SocketStatus::NoConnection) and later ones fail at once. A slow or silent server
    // must not keep the process alive on a pool thread after the windows closed.
    static void cancelAll();

private:
    long long maxBodyBytes_ = 0;
};
