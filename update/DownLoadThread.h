#pragma once

#include <QByteArray>
#include <QQueue>
#include <QString>
#include <QThread>
#include <QVector>

// Fetches one address or a list of addresses one after another through the socket library's
// HTTP download and stops at the first one that does not answer 200. For each fetched address it
// emits finished (code, body, address exactly as queued) and then progress (fetched so far,
// total). With `save` set, a body that arrived with 200 is written to saveDir + the address less
// `prefix` (percent-decoded), through a temporary file, so an error page never replaces a file;
// a relative path that would leave saveDir is not written.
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

signals:
    void progress(int current, int total);
    void finished(int code, QByteArray byteArray, QString url);

protected:
    void run() override;

private:
    void downloadNext(const QString &address);
    void onUrlData(int code, const char *data, unsigned int length, const QString &address);
    void saveBody(const QByteArray &body, const QString &address) const;

    QVector<QString> urls;
    QString url;
    QQueue<QString> urlQueue;
    int current = 0;
    int total = 0;
    bool save = false;
    QString prefix;
    QString saveDir;
};
