/*
 * Runs the platform server as a child process and steers it over a control connection. Starting
 * writes the scenario to a temporary folder, lets the server choose its ports, reads them from its
 * standard output and then connects to the control port. Each command is one line of JSON answered
 * by one line, and the small command methods reduce that answer to true or false. What the server
 * has received is read back from its log file rather than over the connection. Addresses are
 * copied out at the time of the call, so they must be handed to the program after a start, and
 * again after a restart.
 */
#include "support/PlatformServerProcess.h"

#include "base/AppSettings.h"
#include "platform/socket/SocketClient.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

namespace {

// A variable that is set but empty counts as unset, so the path compiled into the test is used
// then.
QString fromEnvOr(const char *variable, const char *fallback)
{
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}

} // namespace

PlatformServerProcess::~PlatformServerProcess()
{
    stop();
}

QString PlatformServerProcess::serverPath()
{
    return fromEnvOr("CASTREL_BIN_DIR", CASTREL_TEST_BIN_DIR) +
           QStringLiteral("/castrel-platform-server");
}

// An unreadable file gives a warning and an empty array, not a failure that the caller is told of.
QByteArray PlatformServerProcess::sampleScenario()
{
    QFile file(fromEnvOr("CASTREL_SOURCE_DIR", CASTREL_TEST_SOURCE_DIR) +
               QStringLiteral("/tools/platform-server/sample-scenario.json"));
    if (!file.open(QIODevice::ReadOnly))
        qWarning("PlatformServerProcess: cannot read %s", qPrintable(file.fileName()));
    return file.readAll();
}

bool PlatformServerProcess::start(const QByteArray &scenarioJson)
{
    // Ends an earlier run first, since process_ and control_ are reused, and zeroes the ports so
    // that a failure below cannot leave old ones behind.
    stop();
    QFile scenario(dir_.filePath(QStringLiteral("scenario.json")));
    if (!scenario.open(QIODevice::WriteOnly) || scenario.write(scenarioJson) < 0)
        return false;
    // The server opens this file by name, so the text has to be flushed to disk before the launch.
    scenario.close();

    // Errors go straight to the test's own output, while standard output stays readable here for
    // the announced ports.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Port 0 lets the system pick a free port for each listener, so tests running side by side do
    // not collide.
    process_.start(serverPath(),
                   {QStringLiteral("--scenario"), scenario.fileName(), QStringLiteral("--listen"),
                    QStringLiteral("127.0.0.1:0"), QStringLiteral("--control"),
                    QStringLiteral("127.0.0.1:0"), QStringLiteral("--log"), logPath()});
    const QDeadlineTimer deadline(10000);
    QByteArray announced;
    static const QRegularExpression ports(
        QStringLiteral("listening 127\\.0\\.0\\.1:(\\d+)\\ncontrol 127\\.0\\.0\\.1:(\\d+)\\n"));
    while (!deadline.hasExpired() && process_.waitForReadyRead(int(deadline.remainingTime()))) {
        // The two lines may arrive in several pieces, so the output is collected and the whole of
        // it matched again each time.
        announced += process_.readAllStandardOutput();
        const auto match = ports.match(QString::fromUtf8(announced));
        if (match.hasMatch()) {
            port_ = quint16(match.captured(1).toUInt());
            controlPort_ = quint16(match.captured(2).toUInt());
            control_.connectToHost(host(), controlPort_);
            if (control_.waitForConnected(5000))
                return true;
            // A control connection that fails is handled like a server that did not start: the
            // warning is given and the process stopped.
            break;
        }
    }
    qWarning("PlatformServerProcess: the server did not start (%s)",
             qPrintable(process_.errorString()));
    stop();
    return false;
}

void PlatformServerProcess::stop()
{
    // Drops the connection at once, without sending what is left, so that control_ is free for the
    // connect of a later start().
    control_.abort();
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        // The server has 5 s to end on the terminate request before it is killed.
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    port_ = 0;
    controlPort_ = 0;
}

// The base is taken by value, so the caller's options stay as they are. Before start() the port
// copied in would be 0.
SocketOptions PlatformServerProcess::socketOptions(SocketOptions base) const
{
    base.requestHost = host().toStdString();
    base.requestPort = port_;
    return base;
}

void PlatformServerProcess::serveTheProgram(SocketOptions base) const
{
    SocketClient::SetOptions(socketOptions(base));
    AppSettings &settings = AppSettings::instance();
    // Platform and chat get the same port, as one listener serves both. The port is new on each
    // start, so this has to be called again after a restart.
    settings.setValue(QStringLiteral("Platform/Host"), host());
    settings.setValue(QStringLiteral("Platform/Port"), QString::number(port_));
    settings.setValue(QStringLiteral("Chat/Host"), host());
    settings.setValue(QStringLiteral("Chat/Port"), QString::number(port_));
}

// Waits on the socket without running the event loop, so event-driven code in the test's thread
// makes no progress until the reply is in.
QJsonObject PlatformServerProcess::control(const QJsonObject &command)
{
    // Local failures take the shape of a refused command, so succeeded() can treat both alike.
    auto failure = [](const QString &why) {
        return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), why}};
    };
    if (control_.state() != QAbstractSocket::ConnectedState)
        return failure(QStringLiteral("not connected"));
    // A newline ends a command, so the compact form is required: indented JSON would contain line
    // breaks of its own.
    control_.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    if (!control_.waitForBytesWritten(5000))
        return failure(QStringLiteral("cannot send"));
    const QDeadlineTimer deadline(10000);
    // The check comes before the wait because the line may already be buffered, and a reply in
    // several pieces needs more than one wait.
    while (!control_.canReadLine()) {
        if (deadline.hasExpired() || !control_.waitForReadyRead(int(deadline.remainingTime())))
            return failure(QStringLiteral("no answer"));
    }
    return QJsonDocument::fromJson(control_.readLine()).object();
}

bool PlatformServerProcess::succeeded(const QJsonObject &command)
{
    // A reply that is not a JSON object becomes an empty one, whose missing "ok" reads as false.
    return control(command).value(QStringLiteral("ok")).toBool();
}

bool PlatformServerProcess::broadcast(const QString &room, const QJsonArray &items)
{
    return succeeded({{QStringLiteral("op"), QStringLiteral("broadcast")},
                      {QStringLiteral("room"), room},
                      {QStringLiteral("items"), items}});
}

QJsonObject PlatformServerProcess::chatItem(const QString &nick, const QString &text)
{
    return {{QStringLiteral("type"), 1},
            {QStringLiteral("nick"), nick},
            {QStringLiteral("text"), text}};
}

QJsonObject PlatformServerProcess::giftItem(int type, const QString &giftId, const QString &nick,
                                            int count, int hits)
{
    return {{QStringLiteral("type"), type},
            {QStringLiteral("giftId"), giftId},
            {QStringLiteral("nick"), nick},
            {QStringLiteral("count"), count},
            {QStringLiteral("hits"), hits}};
}

QJsonObject PlatformServerProcess::rawItem(int type, const QByteArray &data)
{
    // JSON text cannot hold arbitrary bytes, so they travel as base64: the bytes 00 FF become
    // "AP8=".
    return {{QStringLiteral("type"), type},
            {QStringLiteral("raw"), QString::fromLatin1(data.toBase64())}};
}

bool PlatformServerProcess::drop(const QString &uuid)
{
    return succeeded(
        {{QStringLiteral("op"), QStringLiteral("drop")}, {QStringLiteral("uuid"), uuid}});
}

bool PlatformServerProcess::mute(const QString &kind)
{
    return succeeded(
        {{QStringLiteral("op"), QStringLiteral("mute")}, {QStringLiteral("kind"), kind}});
}

bool PlatformServerProcess::unmute(const QString &kind)
{
    return succeeded(
        {{QStringLiteral("op"), QStringLiteral("unmute")}, {QStringLiteral("kind"), kind}});
}

bool PlatformServerProcess::setReplyCode(const QString &kind, int code)
{
    return succeeded({{QStringLiteral("op"), QStringLiteral("setReplyCode")},
                      {QStringLiteral("kind"), kind},
                      {QStringLiteral("code"), code}});
}

// The operation sent is clearReplyCode, which differs from the method's name.
bool PlatformServerProcess::clearReply(const QString &kind)
{
    return succeeded(
        {{QStringLiteral("op"), QStringLiteral("clearReplyCode")}, {QStringLiteral("kind"), kind}});
}

bool PlatformServerProcess::dropAfter(const QString &kind)
{
    return succeeded(
        {{QStringLiteral("op"), QStringLiteral("dropAfter")}, {QStringLiteral("kind"), kind}});
}

bool PlatformServerProcess::setRawReply(const QString &kind, const QByteArray &payload)
{
    return succeeded({{QStringLiteral("op"), QStringLiteral("setRawReply")},
                      {QStringLiteral("kind"), kind},
                      {QStringLiteral("raw"), QString::fromLatin1(payload.toBase64())}});
}

QString PlatformServerProcess::logPath() const
{
    return dir_.filePath(QStringLiteral("requests.log"));
}

QStringList PlatformServerProcess::requestLog() const
{
    QFile file(logPath());
    // A log that does not exist yet gives an empty list, so waitForLog() can begin before the
    // first entry.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool PlatformServerProcess::waitForLog(const QString &text, int timeoutMs) const
{
    // Reads the whole log again at each check, so an entry from before the call also counts.
    // Unlike control(), this wait runs the event loop, and the program's own requests can proceed
    // meanwhile.
    return QTest::qWaitFor(
        [&] {
            for (const QString &line : requestLog())
                if (line.contains(text))
                    return true;
            return false;
        },
        timeoutMs);
}
