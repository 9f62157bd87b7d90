#pragma once

#include "platform/socket/BroadcastResponse.h"

#include <functional>
#include <string>

// Broadcast registration. The object holds no state; registrations are process-wide.
class BroadcastService
{
public:
    using BroadcastCallback = std::function<void(const BroadcastResponse &response)>;

    // Calls the function on the library's thread for every batch pushed into the channel
    // ("room"), in arrival order. One function per channel: a later call replaces it, an empty
    // function removes it.
    void AddBroadcastCallback(const std::string &channel, BroadcastCallback callback);
};
