#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Runs nginx for one test: RTMP ingest (application "live", every stream recorded as
// <stream>.flv) and static HTTP, each on an ephemeral 127.0.0.1 port, with its own configuration
// and prefix in a temporary folder. The destructor stops it.
//
//   NginxProcess nginx;
//   QVERIFY(nginx.start());
//   nginx.addFile("update/Version", "1.0.0\nfalse\n");
//   fetch(nginx.httpUrl("update/Version"));           // http://127.0.0.1:<port>/update/Version
//   push(nginx.rtmpUrl("1001"));                      // rtmp://127.0.0.1:<port>/live/1001
//   QVERIFY(QFile::exists(nginx.recordingPath("1001")));   // after the push has ended
class NginxProcess
{
public:
    NginxProcess() = default;
    ~NginxProcess();

    // False, with a warning, when nginx does not come up within 10 s.
    bool start();
    void stop();

    quint16 httpPort() const { return httpPort_; }
    quint16 rtmpPort() const { return rtmpPort_; }
    // http://127.0.0.1:<port>/<path>
    QString httpUrl(const QString &path = QString()) const;
    // rtmp://127.0.0.1:<port>/live, or with /<stream> when given.
    QString rtmpUrl(const QString &stream = QString()) const;

    // Files here are served over HTTP; addFile writes one (folders made as needed).
    QString wwwRoot() const;
    bool addFile(const QString &relativePath, const QByteArray &bytes);
    // Where a pushed stream is recorded (complete once the push has ended).
    QString recordingPath(const QString &stream) const;
    // True when a player receives the stream being pushed now, with H.264 video and AAC audio;
    // what the player found (or its error) goes to seen.
    bool receivesLive(const QString &stream, QString *seen = nullptr) const;

private:
    bool startOnce();

    QTemporaryDir dir_;
    QProcess process_;
    quint16 httpPort_ = 0;
    quint16 rtmpPort_ = 0;
};
