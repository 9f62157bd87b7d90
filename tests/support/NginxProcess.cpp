/*
 * Runs a private nginx for one test, with its configuration, logs, web files and recordings under
 * one temporary folder. Starting probes two ports, writes them into a new configuration, launches
 * nginx and waits until that very process listens on both; a failed attempt is repeated with other
 * ports. URLs are built from the current ports, so they have to be asked for after a successful
 * start and again after a restart. Stopping asks nginx to finish its recordings before force is
 * used.
 */
#include "support/NginxProcess.h"

#include "support/FreeLoopbackPort.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>

namespace {

// True once the process itself listens on the loopback port: a connection alone could reach
// another test's server that took the probed port first.
bool listensOn(qint64 pid, quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // The kernel's table prints the address as a little-endian hex word and the port as four hex
    // digits: port 8080 on the loopback address reads 0100007F:1F90.
    const QString local =
        QStringLiteral("0100007F:%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    QStringList sockets;
    table.readLine(); // header
    while (!table.atEnd()) {
        const QStringList fields =
            QString::fromLatin1(table.readLine()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Field 3 is the socket state, where 0A means listening, and field 9 is the inode.
        // Connections accepted on the same port share the local address but have another state.
        if (fields.size() > 9 && fields.at(1) == local && fields.at(3) == QLatin1String("0A"))
            sockets << QStringLiteral("socket:[%1]").arg(fields.at(9));
    }
    // Each open socket of a process appears here as a link to socket:[inode], so a common inode
    // proves that this process owns the listener.
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    // QDir::System is needed because these links point at no real file and would otherwise be left
    // out of the listing.
    for (const QFileInfo &fd : fds.entryInfoList(QDir::Files | QDir::System)) {
        // Qt turns the link target into an absolute path by putting the folder in front, so just
        // the part after the last slash is compared.
        if (sockets.contains(fd.symLinkTarget().section(QLatin1Char('/'), -1)))
            return true;
    }
    return false;
}

} // namespace

NginxProcess::~NginxProcess()
{
    stop();
}

QString NginxProcess::wwwRoot() const
{
    return dir_.filePath(QStringLiteral("www"));
}

// The slash before the path is written here, so the path is given without one. It is filled in
// last, so a percent sequence in it is not taken for a place marker.
QString NginxProcess::httpUrl(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(httpPort_).arg(path);
}

QString NginxProcess::rtmpUrl(const QString &stream) const
{
    const QString application = QStringLiteral("rtmp://127.0.0.1:%1/live").arg(rtmpPort_);
    return stream.isEmpty() ? application : application + QLatin1Char('/') + stream;
}

QString NginxProcess::recordingPath(const QString &stream) const
{
    return dir_.filePath(QStringLiteral("record/%1.flv").arg(stream));
}

bool NginxProcess::receivesLive(const QString &stream, QString *seen) const
{
    QProcess probe;
    // The rw_timeout is in microseconds, so ffprobe gives up by itself after 20 s without data,
    // well before the 40 s wait below ends.
    probe.start(QStringLiteral("ffprobe"),
                {"-v", "error", "-rw_timeout", "20000000", "-show_entries", "stream=codec_name",
                 "-of", "csv=p=0", rtmpUrl(stream)});
    const bool finished = probe.waitForFinished(40000);
    const QString found = QString::fromUtf8(probe.readAllStandardOutput());
    if (seen)
        *seen = found + QString::fromUtf8(probe.readAllStandardError()) +
                (finished ? QString() : QStringLiteral("(no answer)"));
    // Just the standard output is searched, so an error message that mentions a codec does not
    // count as a received stream.
    return found.contains(QStringLiteral("h264")) && found.contains(QStringLiteral("aac"));
}

// Replaces a file that already exists. The folder is there from construction, so files can also be
// added before start().
bool NginxProcess::addFile(const QString &relativePath, const QByteArray &bytes)
{
    const QString path = wwwRoot() + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Each of up to five attempts has its own ports and its own 10 s to come up, so a complete failure
// can take much longer than one attempt.
bool NginxProcess::start()
{
    stop();
    // Another process may take a probed port before nginx binds it; try again then.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (startOnce())
            return true;
    }
    qWarning("NginxProcess: nginx did not start; see %s",
             qPrintable(dir_.filePath(QStringLiteral("error.log"))));
    return false;
}

bool NginxProcess::startOnce()
{
    const QString prefix = dir_.path();
    for (const char *folder : {"www", "record", "tmp", "logs"})
        QDir(prefix).mkpath(QString::fromLatin1(folder));
    httpPort_ = freeLoopbackPort();
    rtmpPort_ = freeLoopbackPort();
    // With daemon and master process both off, the process started here is the one that binds the
    // ports. Both listensOn() and the signal in stop() rely on its pid.
    const QString config =
        QStringLiteral("daemon off;\n"
                       "master_process off;\n"
                       "worker_processes 1;\n"
                       "pid %1/nginx.pid;\n"
                       "error_log %1/error.log warn;\n"
                       "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
                       "events { worker_connections 128; }\n"
                       "http {\n"
                       "  access_log off;\n"
                       "  client_body_temp_path %1/tmp/body;\n"
                       "  proxy_temp_path %1/tmp/proxy;\n"
                       "  fastcgi_temp_path %1/tmp/fastcgi;\n"
                       "  uwsgi_temp_path %1/tmp/uwsgi;\n"
                       "  scgi_temp_path %1/tmp/scgi;\n"
                       "  default_type application/octet-stream;\n"
                       "  server { listen 127.0.0.1:%2; root %1/www; }\n"
                       "}\n"
                       "rtmp {\n"
                       "  server {\n"
                       "    listen 127.0.0.1:%3;\n"
                       // A player gets nothing before the next key frame, so a probe
                       // joining between key frames still finds both streams.
                       "    application live { live on; wait_key on; wait_video on; "
                       "record all; record_path %1/record; record_unique off; }\n"
                       "  }\n"
                       "}\n")
            .arg(prefix)
            .arg(httpPort_)
            .arg(rtmpPort_);
    QFile file(dir_.filePath(QStringLiteral("nginx.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
        return false;
    // Closing flushes the configuration to disk before nginx reads it.
    file.close();

    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    // The -e option names the error log for messages from before the configuration is read, so a
    // broken configuration is reported in the same file.
    process_.start(QStringLiteral("/usr/sbin/nginx"),
                   {QStringLiteral("-p"), prefix, QStringLiteral("-e"),
                    dir_.filePath(QStringLiteral("error.log")), QStringLiteral("-c"),
                    file.fileName()});
    if (!process_.waitForStarted(5000))
        return false;
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
        const qint64 pid = process_.processId();
        // Both ports are required, so a caller can use HTTP and RTMP at once after start()
        // returns.
        if (listensOn(pid, httpPort_) && listensOn(pid, rtmpPort_))
            return true;
        QThread::msleep(50);
    }
    // The next attempt reuses process_, and QProcess refuses to start while its process is still
    // running.
    stop();
    return false;
}

void NginxProcess::stop()
{
    if (process_.state() != QProcess::NotRunning) {
        // SIGQUIT lets nginx finish its recordings.
        ::kill(pid_t(process_.processId()), SIGQUIT);
        // After SIGQUIT nginx gets 5 s to end by itself; a kill after that may leave a recording
        // incomplete.
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    httpPort_ = 0;
    rtmpPort_ = 0;
}
