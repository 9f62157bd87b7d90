#include "update/DownLoadThread.h"

#include "platform/socket/HttpDownloadService.h"
#include "platform/socket/SocketStatus.h"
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
        fetch(next);
        if (urlQueue.isEmpty())
            return;
        next = urlQueue.dequeue();
        // An empty address ends the run; the ones behind it are dropped.
        if (next.isEmpty())
            return;
    }
}

void DownLoadThread::fetch(const QString &address)
{
    // The service calls back exactly once before it returns, on this thread. A body is never
    // held twice: a document is collected once and shared with the signal, a file's body goes
    // straight to disk and is not held at all.
    HttpDownloadService service(save ? 0 : maxDocumentBytes);
    const std::string url = address.toStdString();
    if (!save) {
        QByteArray body;
        service.StreamUrlData(
            url, [&body](const char *data, size_t length) { body.append(data, int(length)); },
            [&](int code, const char *, unsigned int, void *) {
                // What came before the transfer failed goes, unless the document was cut at the
                // cap asked for: its beginning is what the caller wants.
                const bool cut = code == SocketStatus::BodyTooLarge && maxDocumentBytes > 0;
                if ((code == SocketStatus::NoConnection || code == SocketStatus::BodyTooLarge) &&
                    !cut)
                    body.clear();
                onUrlData(code, body, address);
            });
        return;
    }

    const QString path = savePath(address);
    bool writable = !path.isEmpty();
    std::unique_ptr<QSaveFile> file; // opened with the first byte
    auto sink = [&](const char *data, size_t length) {
        if (writable && !file)
            writable = openSaveFile(path, file);
        if (writable && file->write(data, qint64(length)) != qint64(length))
            writable = false;
    };
    service.StreamUrlData(url, sink, [&](int code, const char *, unsigned int, void *) {
        // Only a complete 200 body replaces the file; anything else goes with the temporary file.
        if (code == 200 && writable) {
            if (!file)
                writable = openSaveFile(path, file); // an empty body
            if (!writable || !file->commit())
                qWarning("download not saved: %s", qUtf8Printable(path));
        }
        onUrlData(code, QByteArray(), address);
    });
}

void DownLoadThread::onUrlData(int code, const QByteArray &body, const QString &address)
{
    if (code != 200)
        urlQueue.clear();
    ++current;
    emit finished(code, body, address);
    emit progress(current, total);
}

QString DownLoadThread::savePath(const QString &address) const
{
    if (!address.startsWith(prefix)) {
        qWarning("download not saved: %s lies outside %s", qUtf8Printable(address),
                 qUtf8Printable(prefix));
        return QString();
    }
    const QString relative = QUrl::fromPercentEncoding(address.mid(prefix.size()).toUtf8());
    if (!isSafeRelativePath(relative)) {
        qWarning("download not saved: unsafe path %s", qUtf8Printable(relative));
        return QString();
    }
    return saveDir + QLatin1Char('/') + relative;
}

bool DownLoadThread::openSaveFile(const QString &path, std::unique_ptr<QSaveFile> &file)
{
    // Written beside the target and renamed over it, so a cut write leaves the old file.
    // Unbuffered: every short write shows at once (a buffered QSaveFile would let one slip
    // through its final flush and commit a cut file).
    QDir().mkpath(QFileInfo(path).absolutePath());
    file.reset(new QSaveFile(path));
    if (file->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return true;
    qWarning("download not saved: %s", qUtf8Printable(path));
    return false;
}
