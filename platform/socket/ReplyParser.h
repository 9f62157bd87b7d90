#pragma once

#include "platform/socket/BaseResponse.h"

#include <memory>
#include <string>

// Parse function for requests whose reply begins with its result (the library's own chat
// requests, the gift configuration): decodes the payload as Reply, whose first
// field is its result, and hands both to the response. 1 when it parsed, 0 otherwise.
template<class Reply> int parseReply(const std::string &payload, BaseResponse &response)
{
    auto reply = std::make_unique<Reply>();
    if (!reply->ParseFromString(payload))
        return 0;
    response.SetCode(reply->result());
    response.SetData(reply.release());
    return 1;
}
