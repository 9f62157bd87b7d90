/*
 * Puts a decoded reply message under the response's shared ownership.
 */
#include "platform/socket/BaseResponse.h"

#include <google/protobuf/message.h>

void BaseResponse::SetData(google::protobuf::Message *message)
{
    data_.reset(message);
}
