#include "base/MessageHandler.h"

#include "base/AppPaths.h"
#include "base/LogThrottle.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <google/protobuf/stubs/logging.h>
#include <util/base.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

QMutex &logLock()
{
    // Serialises building and appending every log line. Never destroyed: engine and pool threads
    // may still log while the process exits.
    static QMutex *lock = new QMutex;
    return *lock;
}

// The size at which a log file is set aside for a new one (guarded by logLock).
qint64 logSizeLimit = 4 * 1024 * 1024;

// The most characters of a message one line holds; the rest is cut with "…". Messages quote what
// servers send (a version, a name): one line of hundreds of megabytes passed the file bound.
constexpr int maxMessageCharacters = 4096;

QString boundedMessage(const QString &message)
{
    if (message.size() <= maxMessageCharacters)
        return message;
    int keep = maxMessageCharacters;
    if (message.at(keep - 1).isHighSurrogate())
        --keep;
    return message.left(keep) + QStringLiteral("…");
}

const char *logFileName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug.log";
    case QtWarningMsg:
        return "warning.log";
    case QtCriticalMsg:
        return "critical.log";
    case QtFatalMsg:
        return "fatal.log";
    case QtInfoMsg:
        break;
    }
    return nullptr;
}

// The engine reports only at debug level that its renderer cannot make a texture of a captured
// window's picture (EGL on Mesa's software rasteriser has no images of X pixmaps): every window
// capture then stays empty. Said once, where a host's log is read.
void noteRendererLimits(const char *format)
{
    static std::atomic_bool said{false};
    if (std::strncmp(format, "Cannot create EGLImage", 22) == 0 && !said.exchange(true))
        qWarning().noquote() << QStringLiteral(
            "window capture shows nothing: the renderer cannot take a window's picture "
            "(no EGL image of an X pixmap; it needs a GPU driver)");
}

void engineLogHandler(int level, const char *format, va_list args, void *)
{
    noteRendererLimits(format);
    if (level > LOG_INFO)
        return; // the engine's debug chatter
    char buffer[4096];
    vsnprintf(buffer, sizeof(buffer), format, args);
    const QByteArray line = maskPushAddresses(QString::fromUtf8(buffer)).toUtf8();
    fprintf(stderr, "[engine] %s\n", line.constData());
}

// Protobuf reports undecodable messages from the platform (missing required fields ...): a peer
// could make it report one per item it sends. One line per report site and interval.
void protobufLogHandler(google::protobuf::LogLevel, const char *filename, int line,
                        const std::string &message)
{
    int heldBack = 0;
    if (!logThrottle().admit(
            QStringLiteral("protobuf %1:%2").arg(QString::fromUtf8(filename)).arg(line), heldBack))
        return;
    QString text = QStringLiteral("protobuf: ") + QString::fromStdString(message).left(500);
    if (heldBack > 0)
        text += QStringLiteral(" (and %1 more like it)").arg(heldBack);
    qWarning().noquote() << text;
}

} // namespace

QString logDir()
{
    const QString dir = appDataDir();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/logs");
}

void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    const char *name = logFileName(type);
    if (!name)
        return;
    QMutexLocker locker(&logLock());
    const QString dir = logDir();
    if (dir.isEmpty())
        return;
    const QString line =
        QStringLiteral("[%1]-- %2\n")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                 boundedMessage(message));
    const QString path = dir + QLatin1Char('/') + QLatin1String(name);
    const QByteArray bytes = line.toUtf8();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    if (file.size() > 0 && file.size() + bytes.size() > logSizeLimit) {
        // Full: it becomes the one older file kept (name.1, replacing the one before) and a new
        // file starts, so each kind takes at most about twice the limit.
        file.close();
        QFile::remove(path + QStringLiteral(".1"));
        QFile::rename(path, path + QStringLiteral(".1"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
    }
    file.write(bytes);
    file.flush();
    file.close();
}

QString maskPushAddresses(const QString &text)
{
    // Keeps scheme and host; the path and query carry the stream key. Plain scanning rather than
    // a regular expression: the engine's graphics thread may log while the process exits, after
    // Qt's per-thread matching state has gone.
    const auto endsHost = [](QChar c) {
        return c == u'/' || c == u'?' || c.isSpace();
    };
    const auto endsAddress = [](QChar c) {
        return c == u'"' || c == u'\'' || c.isSpace();
    };
    const int size = text.size();
    QString result;
    int pos = 0;
    int from = 0;
    while (true) {
        const int start = text.indexOf(QLatin1String("rtmp"), from, Qt::CaseInsensitive);
        if (start < 0)
            break;
        int i = start + 4;
        if (i < size && text.at(i).toLower() == u's')
            ++i;
        if (text.midRef(i, 3) != QLatin1String("://")) {
            from = start + 1;
            continue;
        }
        i += 3;
        const int schemeEnd = i;
        int user = i; // an optional "name:password@" before the host
        while (user < size && text.at(user) != u'@' && text.at(user) != u'/' &&
               !text.at(user).isSpace())
            ++user;
        if (user < size && text.at(user) == u'@')
            i = user + 1;
        const int hostStart = i;
        while (i < size && !endsHost(text.at(i)))
            ++i;
        const int hostEnd = i;
        while (i < size && !endsAddress(text.at(i)))
            ++i;
        result += text.midRef(pos, schemeEnd - pos);
        result += text.midRef(hostStart, hostEnd - hostStart);
        if (i > hostEnd)
            result += QStringLiteral("/***");
        pos = from = i;
    }
    result += text.midRef(pos);
    return result;
}

void installEngineLogHandler()
{
    base_set_log_handler(engineLogHandler, nullptr);
}

void installProtobufLogHandler()
{
    google::protobuf::SetLogHandler(protobufLogHandler);
}

void setLogSizeLimit(qint64 bytes)
{
    QMutexLocker locker(&logLock());
    logSizeLimit = bytes;
}
