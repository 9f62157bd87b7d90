#include "platform/socket/HttpDownloadService.h"

#include "platform/socket/SocketClient.h"
#include "platform/socket/SocketStatus.h"

#include <curl/curl.h>

#include <mutex>

namespace {

struct Transfer
{
    std::string body;
    long long maxBytes = 0;
    bool tooLarge = false;
};

size_t collect(char *data, size_t size, size_t count, void *userData)
{
    auto *transfer = static_cast<Transfer *>(userData);
    const size_t bytes = size * count;
    if (transfer->body.size() + bytes > size_t(transfer->maxBytes)) {
        transfer->tooLarge = true;
        return 0; // makes curl abort the transfer
    }
    transfer->body.append(data, bytes);
    return bytes;
}

bool isHttpAddress(const std::string &url)
{
    auto startsWith = [&url](const char *prefix) {
        return url.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
    };
    return startsWith("http://") || startsWith("https://");
}

} // namespace

void HttpDownloadService::GetUrlData(const std::string &url, const DataCallback &callback,
                                     void *context)
{
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    const SocketOptions options = SocketClient::Options();
    Transfer transfer;
    transfer.maxBytes = options.httpMaxBodyBytes;
    long status = 0;
    CURL *curl = isHttpAddress(url) ? curl_easy_init() : nullptr;
    if (curl) {
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(options.httpConnectTimeoutMs));
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(options.httpLowSpeedSeconds));
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(options.httpMaxBodyBytes));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
        const CURLcode result = curl_easy_perform(curl);
        if (result == CURLE_OK)
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        else if (result == CURLE_FILESIZE_EXCEEDED)
            transfer.tooLarge = true;
        curl_easy_cleanup(curl);
    }
    if (!callback)
        return;
    if (transfer.tooLarge)
        callback(SocketStatus::BodyTooLarge, nullptr, 0, context);
    else if (status == 0)
        callback(SocketStatus::NoConnection, nullptr, 0, context);
    else
        callback(int(status), transfer.body.data(), unsigned(transfer.body.size()), context);
}
