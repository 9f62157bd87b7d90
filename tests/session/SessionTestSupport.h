/*
 * Helpers shared by the session tests: one part turns status callbacks into replies a test can
 * wait for, the other builds scenario JSON. A test passes the callback from the collector to a
 * request, and the request's thread pushes the result into the inbox the test is waiting on.
 */
#pragma once

#include "session/PlatformRequests.h"
#include "support/CallbackInbox.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <string>

// What a status callback delivered, and whether it ran on the GUI thread (it never should).
struct StatusReply
{
    int status = -1;
    std::string message;
    bool onGuiThread = false;
};

// Must be called inside the callback itself, since it looks at the calling thread. It needs a
// living application object.
inline bool onGuiThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

inline StatusCallback collect(const CallbackInbox<StatusReply> &inbox)
{
    // The inbox is captured by value, so a late callback never touches a dead local. Tests read
    // their own copy, so copies have to share their contents.
    return [inbox](const int &status, const std::string &message) {
        inbox.push(StatusReply{status, message, onGuiThread()});
    };
}

// The sample scenario with more accounts and rooms appended.
inline QByteArray extendedScenario(const QByteArray &base, const QJsonArray &accounts,
                                   const QJsonArray &rooms = QJsonArray(),
                                   const QJsonArray &bannedRoomIds = QJsonArray())
{
    QJsonObject scenario = QJsonDocument::fromJson(base).object();
    QJsonArray allAccounts = scenario.value("accounts").toArray();
    for (const QJsonValue &account : accounts)
        allAccounts.append(account);
    scenario.insert("accounts", allAccounts);
    QJsonArray allRooms = scenario.value("rooms").toArray();
    for (const QJsonValue &room : rooms)
        allRooms.append(room);
    scenario.insert("rooms", allRooms);
    // Replaces the base list instead of extending it; an empty argument leaves that list alone.
    if (!bannedRoomIds.isEmpty())
        scenario.insert("bannedRoomIds", bannedRoomIds);
    return QJsonDocument(scenario).toJson();
}

inline QJsonObject privilege(const QString &roomid, const QString &sociatyid, int level)
{
    return QJsonObject{{"roomid", roomid},
                       {"roomName", "room " + roomid},
                       {"sociatyid", sociatyid},
                       {"sociatyName", "guild " + sociatyid},
                       {"privilege", level}};
}
