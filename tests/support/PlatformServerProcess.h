#pragma once

#include "platform/socket/SocketOptions.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>

// Runs the local platform server (tools/platform-server) for one test: its own scenario file and
// request log in a temporary folder, an ephemeral port on 127.0.0.1, and a control connection.
// The destructor stops it.
//
//   PlatformServerProcess server;
//   QVERIFY(server.start());                       // the sample scenario, or start(json)
//   server.serveTheProgram();                      // the program's requests and chat go there
//   SocketClient::Connect("127.0.0.1", server.port(), ...);
//   server.broadcast("1001", {PlatformServerProcess::chatItem("nick", "hello")});
//   QVERIFY(server.waitForLog("enterRoom room=1001"));
//
// Scenario and control commands are JSON; tools/platform-server/scenario.proto defines both and
// docs/wire-protocol.md says how the server answers. Request kinds (for mute, reply codes and the
// log): login, queryToken, phoneCode, tcpAccess, artistInfo, privileges, goLive, logout, banList,
// enterRoom, roomHeartbeat, heartbeat, giftConfig.
class PlatformServerProcess
{
public:
    PlatformServerProcess() = default;
    ~PlatformServerProcess();

    // Starts the server with the scenario (JSON text). False, with a warning, when it does not
    // come up within 10 s.
    bool start(const QByteArray &scenarioJson = sampleScenario());
    void stop();
    bool isRunning() const { return process_.state() == QProcess::Running; }
    qint64 processId() const { return process_.processId(); }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return port_; }
    // base with this server as the request server of LoginService's synchronous calls.
    SocketOptions socketOptions(SocketOptions base = SocketOptions()) const;
    // Points this process's program at the server: LoginService's calls (base, as
    // socketOptions) and the site settings' platform and chat addresses.
    void serveTheProgram(SocketOptions base = SocketOptions()) const;

    // Sends one control command and returns the server's reply ({"ok": false, ...} on failure).
    QJsonObject control(const QJsonObject &command);
    // One broadcast batch into a room (items: chatItem, giftItem, rawItem); true when sent.
    bool broadcast(const QString &room, const QJsonArray &items);
    static QJsonObject chatItem(const QString &nick, const QString &text);
    // type 2 free gift, 3 paid gift; giftId as text (the free gift's id is its number).
    static QJsonObject giftItem(int type, const QString &giftId, const QString &nick, int count,
                                int hits = 1);
    // An item whose data is these bytes as they are.
    static QJsonObject rawItem(int type, const QByteArray &data);
    // Closes every client connection (or those signed in with uuid).
    bool drop(const QString &uuid = QString());
    // Stops and resumes answering one request kind.
    bool mute(const QString &kind);
    bool unmute(const QString &kind);
    // Replaces the result of a request kind's replies; clearReply undoes it, setRawReply and
    // dropAfter.
    bool setReplyCode(const QString &kind, int code);
    bool clearReply(const QString &kind);
    // Answers a request kind with these payload bytes.
    bool setRawReply(const QString &kind, const QByteArray &payload);
    // Closes the connection after each reply of a request kind (clearReply undoes it).
    bool dropAfter(const QString &kind);

    // The request log so far, one entry per line (passwords and tickets masked as "***").
    QStringList requestLog() const;
    QString logPath() const;
    // Waits until a log line contains text; false after timeoutMs.
    bool waitForLog(const QString &text, int timeoutMs = 10000) const;

    // tools/platform-server/sample-scenario.json.
    static QByteArray sampleScenario();
    static QString serverPath();

private:
    bool succeeded(const QJsonObject &command);

    QTemporaryDir dir_;
    QProcess process_;
    QTcpSocket control_;
    quint16 port_ = 0;
    quint16 controlPort_ = 0;
};
