#pragma once

#include "platform/socket/BaseResponse.h"

#include <functional>
#include <string>

// The gift-configuration request on the chat connection (request "getGiftConfig", command 106,
// sub-command 10). One process-wide object serves the live chat connection.
class GiftConfigService
{
public:
    using Completion = std::function<void(const BaseResponse &response)>;
    using StatusCallback = std::function<void(const int &status, const std::string &message)>;

    // Sends GetGiftCfgReq {uuid, client_type 0}. The completion runs once on the socket
    // library's thread with the parsed gift_protos::GetGiftCfgRsp as reply message, or with no
    // message when none came or it did not parse.
    void getGiftConfig(const std::string &uuid, Completion completion);

    const std::string &uuid() const { return uuid_; }

private:
    std::string uuid_;
};

// Parse function of the request: 1 and the response holds the reply (code = its result), or 0
// when the payload does not parse (a reply lacking a required field included).
int parseGiftConfigResponse(const std::string &payload, BaseResponse &response);

// Completion of the live chat connection's request: a reply with result 0 rebuilds the gift-name
// table and reports (0, ""); a reply with another result reports (result, "获取礼物配置失败");
// no reply reports the response's code (a SocketStatus) with the same text. The table is left
// untouched by every failure.
void handleGiftConfigResponse(const BaseResponse &response,
                              const GiftConfigService::StatusCallback &callback);
