#pragma once

#include "session/AccountInfo.h"

#include <QMetaType>
#include <QMutex>

#include <string>
#include <vector>

// One room the host may go live in, as the platform sent it (names in UTF-8).
struct RoomInfo
{
    std::string roomid;
    std::string room_name;
    std::string sociatyid;    // guild id
    std::string sociaty_name; // guild name
    int privilege = 0;
};
Q_DECLARE_METATYPE(RoomInfo)

// The process-wide session data of the signed-in host and the current live session. They start
// empty and live until the process ends.
//
// Threads: the result adapters of PlatformRequests.h write the sign-in and go-live data on the
// thread that delivers the result, before they call the caller's callback; the GUI thread reads
// them only after the caller has handed the result over with postToGuiThread, which orders the
// accesses. bannedRoomIds is read and written on the GUI thread only. liveRoomId and
// chatSessionAccount are read on other threads and have a lock each.

// The signed-in host; filled by a successful sign-in, cleared (AccountInfo::clear) by the login
// window after a failed sign-in and by the studio at logout. Read it through currentUserSnapshot.
extern AccountInfo loggedInAccount;
// Rooms with the artist privilege (2), refilled at every successful sign-in.
extern std::vector<RoomInfo> roomList;
// Room ids banned by the platform; only grows (GUI thread only).
extern std::vector<int> bannedRoomIds;
// The host's own guild (the artist information's room); empty when the platform sent none.
extern std::string artistRoom;
// A room of the host's own guild with an id shorter than 5 bytes; kept when none is found.
extern std::string preferredRoomId;
// The first and second push address of the last successful go-live. The stream uses
// preferredPushUrl, or defaultPushUrl when that is empty.
extern std::string defaultPushUrl;
extern std::string preferredPushUrl;

// The room of the current go-live; empty when not live. Written on the GUI thread, read on any
// thread: every access holds liveRoomIdMutex (or use the two helpers).
extern std::string liveRoomId;
extern QMutex liveRoomIdMutex;
std::string liveRoomIdCopy();
void setLiveRoomId(const std::string &roomId);

// The live chat connection's guest account as the chat server accepted it (ChatSession.h).
// Written on a socket-library thread, cleared on the GUI thread: every access holds
// chatSessionAccountMutex.
extern AccountInfo chatSessionAccount;
extern QMutex chatSessionAccountMutex;

// A copy of loggedInAccount.
AccountInfo currentUserSnapshot();
