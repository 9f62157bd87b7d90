/*
 * Forwards broadcast registrations to the process-wide client registry, so any service object
 * reaches the same callbacks.
 */
#include "platform/socket/BroadcastService.h"

#include "platform/socket/ClientRegistry.h"

void BroadcastService::AddBroadcastCallback(const std::string &channel, BroadcastCallback callback)
{
    ClientRegistry::instance().setBroadcastCallback(channel, std::move(callback));
}
