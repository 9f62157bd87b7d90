/*
 * Defines the session variables that sign-in, going live and chat share; the helpers lock around
 * liveRoomId, while currentUserSnapshot takes no lock and relies on the ordered hand-over between
 * threads.
 */
#include "session/SessionData.h"

AccountInfo loggedInAccount;
std::vector<RoomInfo> roomList;
std::vector<int> bannedRoomIds;
std::string artistRoom;
std::string preferredRoomId;
std::string defaultPushUrl;
std::string preferredPushUrl;

std::string liveRoomId;
QMutex liveRoomIdMutex;

AccountInfo chatSessionAccount;
QMutex chatSessionAccountMutex;

std::string liveRoomIdCopy()
{
    QMutexLocker locker(&liveRoomIdMutex);
    return liveRoomId;
}

void setLiveRoomId(const std::string &roomId)
{
    QMutexLocker locker(&liveRoomIdMutex);
    liveRoomId = roomId;
}

AccountInfo currentUserSnapshot()
{
    return loggedInAccount;
}
