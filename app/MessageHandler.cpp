/*
 * Keeps two log streams apart. Qt messages are appended to one file per severity, while the
 * engine's lines go to stderr once their push addresses are masked. The engine's lines bypass
 * messageHandler, so they take neither its lock nor its files. Both paths may run on threads other
 * than the GUI thread.
 */
#include "app/MessageHandler.h"

#include "app/AppPaths.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <util/base.h>

#include <cstdarg>
#include <cstdio>

namespace {

QMutex &logLock()
{
    // Serialises building and appending every log line. Never destroyed: engine and pool threads
    // may still log while the process exits.
    static QMutex *lock = new QMutex;
    return *lock;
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
    // Tells messageHandler to drop the message before it takes the lock.
    return nullptr;
}

void engineLogHandler(int level, const char *format, va_list args, void *)
{
    // libobs levels rise as severity falls (LOG_ERROR is 100, LOG_DEBUG 400), so errors, warnings
    // and information pass.
    if (level > LOG_INFO)
        return; // the engine's debug chatter
    char buffer[4096];
    vsnprintf(buffer, sizeof(buffer), format, args);
    const QByteArray line = maskPushAddresses(QString::fromUtf8(buffer)).toUtf8();
    fprintf(stderr, "[engine] %s\n", line.constData());
}

} // namespace

QString logDir()
{
    const QString dir = appDataDir();
    // Without this check an unknown root would give "/logs" at the top of the file system.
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
    // One arg() call fills both places, so a "%1" inside the message stays as it is.
    const QString line =
        QStringLiteral("[%1]-- %2\n")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                 message);
    QFile file(dir + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(line.toUtf8());
    file.flush();
    file.close();
}

QString maskPushAddresses(const QString &text)
{
    // Keeps scheme and host; the path and query carry the stream key. Never destroyed: the
    // engine's graphics thread may still log while the process exits.
    static const QRegularExpression *address =
        new QRegularExpression(QStringLiteral(R"((rtmps?://)(?:[^/\s@]*@)?([^/\s?]*)([^\s"']*))"),
                               QRegularExpression::CaseInsensitiveOption);
    QString result;
    int last = 0;
    auto it = address->globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        result += text.midRef(last, m.capturedStart() - last);
        result += m.captured(1) + m.captured(2);
        if (!m.captured(3).isEmpty())
            result += QStringLiteral("/***");
        last = m.capturedEnd();
    }
    result += text.midRef(last);
    return result;
}

void installEngineLogHandler()
{
    base_set_log_handler(engineLogHandler, nullptr);
}
