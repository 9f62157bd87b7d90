#include "studio/LiveState.h"

#include <obs-defs.h>

#include <algorithm>

int LiveState::goLiveRequested()
{
    hostWantsLive = true;
    goLivePending = true;
    streamRestartCount = 0;
    liveSince.reset();
    return ++goLiveRequest;
}

bool LiveState::goLiveSucceeded(int request)
{
    if (request != goLiveRequest)
        return false;
    goLivePending = false;
    return true;
}

bool LiveState::goLiveFailed(int request)
{
    if (request != goLiveRequest)
        return false;
    goLivePending = false;
    hostWantsLive = false;
    return true;
}

bool LiveState::forgetGoLive()
{
    hostWantsLive = false;
    ++goLiveRequest;
    // A row of restarts belongs to one go-live: the next one starts afresh.
    streamRestartCount = 0;
    liveSince.reset();
    const bool wasPending = goLivePending || reconnectPending;
    goLivePending = false;
    reconnectPending = false;
    return wasPending;
}

void LiveState::streamRequested()
{
    hostWantsLive = true;
    startCancelled = false;
}

void LiveState::startAccepted(bool accepted)
{
    streamStarting = accepted;
}

void LiveState::stopRequested()
{
    hostWantsLive = false;
    if (streamStarting)
        startCancelled = true;
}

bool LiveState::streamStarted(Clock::time_point now)
{
    streamStarting = false;
    if (startCancelled) {
        startCancelled = false;
        return false;
    }
    liveSince = now;
    return true;
}

LiveState::StopStep LiveState::streamStopped(int &code, bool canClose, Clock::time_point now)
{
    streamStarting = false;
    // A failed output may still hold its connection to the ingest, which refuses a second
    // publisher: the connection is closed first, and its stop brings the failure back here.
    if (code != OBS_OUTPUT_SUCCESS && closingStopCode == 0 && canClose) {
        closingStopCode = code;
        return StopStep::CloseFirst;
    }
    if (closingStopCode != 0) {
        code = closingStopCode;
        closingStopCode = 0;
    }
    if (liveSince && now - *liveSince >= stableLiveTime)
        streamRestartCount = 0;
    liveSince.reset();
    // Only a stream the host still wants is restarted or reported.
    if (hostWantsLive && code != OBS_OUTPUT_SUCCESS && code != OBS_OUTPUT_DISCONNECTED &&
        streamRestartCount < maxStreamRestarts) {
        streamRestartCount++;
        return StopStep::Restart;
    }
    if (hostWantsLive && code == OBS_OUTPUT_DISCONNECTED)
        return StopStep::OfferReconnect;
    return StopStep::End;
}

void LiveState::reconnectOffered()
{
    hostWantsLive = false;
    streamRestartCount = 0;
}

bool LiveState::streamEnded(int code)
{
    // A normal stop leaves the intent alone: it was cleared by the stop the host asked for, and a
    // late stop of an earlier stream must not cancel a new start.
    const bool failed = hostWantsLive && code != OBS_OUTPUT_SUCCESS;
    if (failed) {
        hostWantsLive = false;
        streamRestartCount = 0;
    }
    return failed;
}

bool LiveState::busy(bool outputActive) const
{
    return outputActive || streamStarting || closingStopCode != 0 || reconnectPending;
}

std::chrono::milliseconds LiveState::reconnectDelay(int attempt) const
{
    if (reconnectDelays.empty())
        return std::chrono::milliseconds(0);
    const size_t index = size_t(std::max(attempt, 1) - 1);
    return reconnectDelays[std::min(index, reconnectDelays.size() - 1)];
}

int LiveState::reconnectScheduled()
{
    reconnectPending = true;
    return ++reconnectTicket;
}

bool LiveState::reconnectDue(int ticket)
{
    if (!reconnectPending || ticket != reconnectTicket)
        return false;
    reconnectPending = false;
    return true;
}

quint64 LiveState::openChatSession(bool reconnecting)
{
    if (!reconnecting)
        chatReconnectTimes.clear();
    chatSessionIsOpen = true;
    return ++chatSessionCounter;
}

void LiveState::closeChatSession()
{
    chatSessionIsOpen = false;
}

void LiveState::roomEntered()
{
    chatReconnectCount = 0;
}

bool LiveState::takeChatReconnect(Clock::time_point now)
{
    // Attempts in a row, re-armed by every room entry; and however often a server admits the
    // room and then drops, no more than maxChatReconnects within chatReconnectWindow.
    while (!chatReconnectTimes.empty() && now - chatReconnectTimes.front() > chatReconnectWindow)
        chatReconnectTimes.pop_front();
    if (chatReconnectCount >= maxChatReconnectsInRow ||
        chatReconnectTimes.size() >= maxChatReconnects)
        return false;
    chatReconnectCount++;
    chatReconnectTimes.push_back(now);
    return true;
}
