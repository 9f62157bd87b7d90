#include "platform/socket/HttpDownloadService.h"

#include "platform/socket/SocketClient.h"
#include "platform/socket/SocketStatus.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

std::atomic_bool cancelled{false};

struct Transfer
{
    const HttpDownloadService::BodySink *sink = nullptr;
    long long received = 0;
    long long maxBytes = 0;
    bool tooLarge = false;
    long status = 0; // the HTTP status; 0 when none arrived or the transfer failed

    // What the callback reports: the HTTP status, or the library's own code when there is none.
    int code() const
    {
        return status != 0 ? int(status)
               : tooLarge  ? SocketStatus::BodyTooLarge
                           : SocketStatus::NoConnection;
    }
};

size_t collect(char *data, size_t size, size_t count, void *userData)
{
    auto *transfer = static_cast<Transfer *>(userData);
    const size_t bytes = size * count;
    if (transfer->received + (long long)bytes > transfer->maxBytes) {
        transfer->tooLarge = true;
        return 0; // makes curl abort the transfer
    }
    transfer->received += (long long)bytes;
    (*transfer->sink)(data, bytes);
    return bytes;
}

// Called by curl at least once a second, also while nothing arrives: a non-zero answer aborts.
int abortWhenCancelled(void *, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return cancelled.load() ? 1 : 0;
}

bool isHttpAddress(const std::string &url)
{
    auto startsWith = [&url](const char *prefix) {
        return url.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
    };
    return startsWith("http://") || startsWith("https://");
}

Transfer perform(const std::string &url, const HttpDownloadService::BodySink &sink,
                 long long maxBodyBytes)
{
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    const SocketOptions options = SocketClient::Options();
    Transfer transfer;
    transfer.sink = &sink;
    transfer.maxBytes = maxBodyBytes > 0 ? std::min(maxBodyBytes, options.httpMaxBodyBytes)
                                         : options.httpMaxBodyBytes;
    CURL *curl = isHttpAddress(url) && !cancelled.load() ? curl_easy_init() : nullptr;
    if (!curl)
        return transfer;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(options.httpConnectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(options.httpLowSpeedSeconds));
    // An announced length above the options' cap is refused before any byte; a smaller cap of
    // the service's own lets the body's beginning come (collect() stops the transfer there).
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(options.httpMaxBodyBytes));
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abortWhenCancelled);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // A body cut off in transit (fewer bytes than announced, a chunked body without its end)
    // fails here: it never comes with a status.
    const CURLcode result = curl_easy_perform(curl);
    if (result == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.status);
    else if (result == CURLE_FILESIZE_EXCEEDED)
        transfer.tooLarge = true;
    curl_easy_cleanup(curl);
    return transfer;
}

} // namespace

void HttpDownloadService::GetUrlData(const std::string &url, const DataCallback &callback,
                                     void *context)
{
    std::string body;
    const Transfer transfer = perform(
        url, [&body](const char *data, size_t length) { body.append(data, length); },
        maxBodyBytes_);
    if (!callback)
        return;
    if (transfer.status == 0)
        callback(transfer.code(), nullptr, 0, context);
    else
        callback(transfer.code(), body.data(), unsigned(body.size()), context);
}

void HttpDownloadService::StreamUrlData(const std::string &url, const BodySink &sink,
                                        const DataCallback &callback, void *context)
{
    const Transfer transfer = perform(url, sink, maxBodyBytes_);
    if (callback)
        callback(transfer.code(), nullptr, 0, context);
}

void HttpDownloadService::cancelAll()
{
    cancelled = true;
}
