#pragma once

#include <QByteArray>
#include <QQueue>
#include <QString>
#include <QThread>
#include <QVector>

#include <memory>

class QSaveFile;

// Fetches one address or a list of addresses one after another through the socket library's
// HTTP download and stops at the first one that does not answer 200. For each fetched address it
// emits finished (code, body, address exactly as queued) and then progress (fetched so far,
// total). A transfer that fails or is cut off arrives as a code other than 200 without a body.
// With `save` set, the body is streamed to saveDir + the address less `prefix` (percent-decoded)
// through a temporary file that replaces the file only when the body came complete with 200, so
// an error page or a cut body never replaces a file; a relative path that would leave saveDir is
// not written. A saved body is not held in memory: finished then carries an empty byteArray.
//
// Usage: new, connect (default connection type: the slots run queued on the receiver's thread),
// start(). The worker deletes itself after its last signal; keep at most a QPointer.
// Note: finished(int, QByteArray, QString) hides QThread::finished(); name the overload when
// connecting (QOverload<int, QByteArray, QString>::of(&DownLoadThread::finished)).
class DownLoadThread : public QThread
{
    Q_OBJECT

public:
    DownLoadThread(const QString &url, bool save, const QString &prefix, const QString &saveDir);
    DownLoadThread(const QVector<QString> &urls, bool save, const QString &prefix,
                   const QString &saveDir);
    ~DownLoadThread() override;

    // Documents (save off) above bytes are cut there: the transfer stops, and finished reports
    // SocketStatus::BodyTooLarge with the bytes that came before the cut. For documents only
    // shown in part. Set before start().
    void setMaxDocumentBytes(long long bytes) { maxDocumentBytes = bytes; }

signals:
    void progress(int current, int total);
    void finished(int code, QByteArray byteArray, QString url);

protected:
    void run() override;

private:
    void downloadNext(const QString &address);
    void fetch(const QString &address);
    void onUrlData(int code, const QByteArray &body, const QString &address);
    // Where the body of the address goes; empty when it must not be written.
    QString savePath(const QString &address) const;
    static bool openSaveFile(const QString &path, std::unique_ptr<QSaveFile> &file);

    QVector<QString> urls;
    QString url;
    QQueue<QString> urlQueue;
    int current = 0;
    int total = 0;
    bool save = false;
    QString prefix;
    QString saveDir;
    long long maxDocumentBytes = 0;
};
