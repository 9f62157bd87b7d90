#include "update/DownLoadThread.h"

#include "platform/socket/HttpDownloadService.h"
#include "update/UpdateManifest.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

DownLoadThread::DownLoadThread(const QString &url, bool save, const QString &prefix,
                               const QString &saveDir)
    : url(url)
    , save(save)
    , prefix(prefix)
    , saveDir(saveDir)
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

DownLoadThread::DownLoadThread(const QVector<QString> &urls, bool save, const QString &prefix,
                               const QString &saveDir)
    : urls(urls)
    , save(save)
    , prefix(prefix)
    , saveDir(saveDir)
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

DownLoadThread::~DownLoadThread()
{
    wait();
}

void DownLoadThread::run()
{
    if (!url.isEmpty()) {
        urlQueue.enqueue(url);
        ++total;
    } else {
        for (const QString &address : qAsConst(urls)) {
            urlQueue.enqueue(address);
            ++total;
        }
    }
    if (urlQueue.isEmpty())
        return;
    downloadNext(urlQueue.dequeue());
}

void DownLoadThread::downloadNext(const QString &address)
{
    QString next = address;
    for (;;) {
        // The service calls back exactly once before GetUrlData returns, on this thread.
        HttpDownloadService service;
        service.GetUrlData(next.toStdString(),
                           [this, &next](int code, const char *data, unsigned int length, void *) {
                               onUrlData(code, data, length, next);
                           });
        if (urlQueue.isEmpty())
            return;
        next = urlQueue.dequeue();
        // An empty address ends the run; the ones behind it are dropped.
        if (next.isEmpty())
            return;
    }
}

void DownLoadThread::onUrlData(int code, const char *data, unsigned int length,
                               const QString &address)
{
    if (code != 200)
        urlQueue.clear();
    const QByteArray body = data ? QByteArray(data, int(length)) : QByteArray();
    if (save && code == 200)
        saveBody(body, address);
    ++current;
    emit finished(code, body, address);
    emit progress(current, total);
}

void DownLoadThread::saveBody(const QByteArray &body, const QString &address) const
{
    if (!address.startsWith(prefix)) {
        qWarning("download not saved: %s lies outside %s", qUtf8Printable(address),
                 qUtf8Printable(prefix));
        return;
    }
    const QString relative = QUrl::fromPercentEncoding(address.mid(prefix.size()).toUtf8());
    if (!isSafeRelativePath(relative)) {
        qWarning("download not saved: unsafe path %s", qUtf8Printable(relative));
        return;
    }
    const QString path = saveDir + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Written beside the target and renamed over it, so a cut write leaves the old file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit())
        qWarning("download not saved: %s", qUtf8Printable(path));
}
