/*
 * Asks the platform for the gift list and feeds a good reply into the gift-name table. The request
 * packet carries both the parse function and the completion; the result handler then reduces the
 * response to one status.
 */
#include "session/GiftConfigService.h"

#include "gift.pb.h"
#include "platform/socket/ReplyParser.h"
#include "platform/socket/RequestPacket.h"
#include "platform/socket/SocketClient.h"
#include "platform/socket/SocketStatus.h"
#include "session/GiftNames.h"

void GiftConfigService::getGiftConfig(const std::string &uuid, Completion completion)
{
    uuid_ = uuid;
    gift_protos::GetGiftCfgReq request;
    request.set_uuid(uuid_);
    request.set_client_type(0);
    // TrySendRequest takes ownership of the packet, so it is not deleted here.
    SocketClient::TrySendRequest(new RequestPacket("getGiftConfig", gift_protos::CMD_SEND_GIFT,
                                                   gift_protos::SUBCMD_GET_GIFT_TYPE, request, true,
                                                   std::move(completion), parseGiftConfigResponse));
}

int parseGiftConfigResponse(const std::string &payload, BaseResponse &response)
{
    return parseReply<gift_protos::GetGiftCfgRsp>(payload, response);
}

void handleGiftConfigResponse(const BaseResponse &response,
                              const GiftConfigService::StatusCallback &callback)
{
    const auto *reply = dynamic_cast<const gift_protos::GetGiftCfgRsp *>(response.GetData());
    int status = reply ? int(reply->result()) : int(response.GetCode());
    // A missing or differently typed message with code 0 becomes 1002, so it cannot pass for
    // success.
    if (!reply && status == 0)
        status = SocketStatus::BadReply;
    // The table is rebuilt before the callback runs, so the callback can already look up the new
    // names.
    if (reply && status == 0)
        rebuildGiftNames(*reply);
    if (callback)
        callback(status, status == 0 ? std::string() : std::string("获取礼物配置失败"));
}
