#include "support/NginxProcess.h"
#include "support/PlatformServerProcess.h"
#include "support/TestConfigRoot.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// The real program as a child process on this test's own X server, the host played from inside
// by the preloaded host script (support/HostScript.cpp), against nginx and the local platform.
class TestProcessLife : public QObject
{
    Q_OBJECT

    TestConfigRoot root;
    NginxProcess nginx;
    PlatformServerProcess server;
    QTemporaryDir dir;
    QString settingsPath;

    // The site settings with every address on this test's servers.
    bool writeSettings()
    {
        settingsPath = dir.filePath(QStringLiteral("castrel.ini"));
        if (!QFile::copy(qEnvironmentVariable("CASTREL_SETTINGS"), settingsPath))
            return false;
        QFile::setPermissions(settingsPath, QFile::ReadOwner | QFile::WriteOwner);
        QSettings ini(settingsPath, QSettings::IniFormat);
        ini.setValue(QStringLiteral("Platform/Port"), server.port());
        ini.setValue(QStringLiteral("Chat/Port"), server.port());
        ini.setValue(QStringLiteral("Update/BaseUrl"), nginx.httpUrl(QStringLiteral("update")));
        ini.setValue(QStringLiteral("Site/PictureServer"), nginx.httpUrl(QStringLiteral("pic")));
        ini.sync();
        return ini.status() == QSettings::NoError;
    }

    // The sample scenario with the host's rooms pushing to this test's nginx.
    QByteArray scenario() const
    {
        QJsonObject scenario =
            QJsonDocument::fromJson(PlatformServerProcess::sampleScenario()).object();
        QJsonArray rooms;
        for (const char *id : {"1001", "1002"})
            rooms.append(QJsonObject{{"roomid", id}, {"pushUrl", nginx.rtmpUrl(id)}});
        scenario["rooms"] = rooms;
        return QJsonDocument(scenario).toJson();
    }

    // The profile the program starts with: a small picture keeps the encoders cheap, and extra
    // lines (whole sections) are added as a test needs them.
    bool writeProfile(const QByteArray &extra = QByteArray())
    {
        const QString folder = root.appDataDir() + QStringLiteral("/basic/profiles/Untitled");
        QDir().mkpath(folder);
        QFile ini(folder + QStringLiteral("/basic.ini"));
        return ini.open(QIODevice::WriteOnly) &&
               ini.write("[General]\nName=Untitled\n"
                         "[Video]\nOutputCType=1\nBaseCX=640\nBaseCY=360\nOutputCX=640\n"
                         "OutputCY=360\n" +
                         extra) > 0;
    }

    QByteArray warningLog() const
    {
        QFile log(root.appDataDir() + QStringLiteral("/logs/warning.log"));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

    struct Run
    {
        int exitCode = -1;
        QProcess::ExitStatus exitStatus = QProcess::CrashExit;
        QByteArray stderrText;
    };

    // Runs the program (through wrapper, when given) with the host script until it ends.
    Run run(const QString &script, const QStringList &wrapper = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CASTREL_SETTINGS"), settingsPath);
        env.insert(QStringLiteral("CASTREL_HOST_SCRIPT"), script);
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(CASTREL_HOST_SCRIPT_LIBRARY));
        // A sanitizer build: the preloaded script comes before the sanitizer's runtime.
        env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                       QStringLiteral(":verify_asan_link_order=0"));
        // The program itself must keep to loopback: no proxy that could hide a request.
        for (const char *proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                                  "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            env.remove(QString::fromLatin1(proxy));

        QProcess process;
        process.setProcessEnvironment(env);
        const QString exe = qEnvironmentVariable("CASTREL_BIN_DIR") + "/CastrelForKuvo";
        if (wrapper.isEmpty())
            process.start(exe, QStringList());
        else
            process.start(wrapper.first(), wrapper.mid(1) + QStringList{exe});
        Run result;
        if (!process.waitForStarted(20000) || !process.waitForFinished(180000)) {
            process.kill();
            process.waitForFinished(10000);
        }
        result.exitCode = process.exitCode();
        result.exitStatus = process.exitStatus();
        result.stderrText = process.readAllStandardError();
        return result;
    }

    static void verifyCleanEnd(const Run &run, const QString &script)
    {
        const QString lastStep = script.split(QLatin1Char(',')).last();
        if (!run.stderrText.contains("host script: " + lastStep.toUtf8() + " done") ||
            run.exitStatus != QProcess::NormalExit || run.exitCode != 0)
            qWarning("%s", run.stderrText.constData());
        QVERIFY2(run.stderrText.contains("host script: " + lastStep.toUtf8() + " done"),
                 "the host script did not finish");
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 0);
        // The engine's graphics ended while the X connection was still there.
        QVERIFY2(!run.stderrText.contains("EGL"), "EGL errors on stderr");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(nginx.start());
        QVERIFY(nginx.addFile(QStringLiteral("update/Version"), CASTREL_VERSION "\nfalse\n"));
        QVERIFY(server.start(scenario()));
        QVERIFY(writeSettings());
        QVERIFY(writeProfile());
    }

    void exitPaths_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("logout, then close the login window")
            << "signIn,engine,wait,logout,closeLogin";
        QTest::newRow("close while live") << "signIn,engine,live,wait,closeMain";
        QTest::newRow("logout while live, then close the login window")
            << "signIn,engine,live,logout,closeLogin";
        // The self-update ends the program this way, from the account menu's update check.
        QTest::newRow("quit with the main window open") << "signIn,engine,wait,quit";
    }

    // Every way out stops the engine's drawing and lets the displays go before the X connection
    // closes: a normal end with exit code 0.
    void exitPaths()
    {
        QFETCH(QString, script);
        const Run result = run(script);
        verifyCleanEnd(result, script);
    }

    void missingEncoderOpensTheWindow_data()
    {
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<QString>("encoder");
        QTest::newRow("simple") << QByteArray("[SimpleOutput]\nStreamEncoder=nvenc\n")
                                << "ffmpeg_nvenc";
        QTest::newRow("advanced") << QByteArray(
                                         "[Output]\nMode=Advanced\n[AdvOut]\nEncoder=jim_nvenc\n")
                                  << "jim_nvenc";
    }

    // A profile from another machine names a video encoder this one lacks: the main window opens,
    // the log says why, and going live uses the software encoder.
    void missingEncoderOpensTheWindow()
    {
        QFETCH(QByteArray, profile);
        QFETCH(QString, encoder);
        QVERIFY(writeProfile(profile));
        const QString script = QStringLiteral("signIn,engine,live,closeMain");
        const Run result = run(script);
        QVERIFY(writeProfile());
        verifyCleanEnd(result, script);
        QVERIFY(warningLog().contains(
            QStringLiteral("video encoder '%1' is not available here").arg(encoder).toUtf8()));
    }

    // The engine's start (its modules load) reaches no host outside loopback.
    void engineStartStaysOnLoopback()
    {
        const QString trace = dir.filePath(QStringLiteral("connect.trace"));
        const QString script = QStringLiteral("signIn,engine,wait,wait,wait,quit");
        const Run result =
            run(script, {QStringLiteral("strace"), QStringLiteral("-f"), QStringLiteral("-qq"),
                         QStringLiteral("-e"), QStringLiteral("trace=connect"),
                         QStringLiteral("-o"), trace});
        verifyCleanEnd(result, script);

        QFile file(trace);
        QVERIFY(file.open(QIODevice::ReadOnly));
        static const QRegularExpression inet(
            QStringLiteral("connect\\(.*sa_family=AF_INET6?,.*\\)"));
        static const QRegularExpression loopback(
            QStringLiteral("inet_addr\\(\"127\\.|inet_pton\\(AF_INET6, \"::1\""));
        // Every address in the settings is numeric: a name server asked (even a local one) means
        // a host that is not in the settings.
        static const QRegularExpression nameServer(QStringLiteral("sin6?_port=htons\\(53\\)"));
        QStringList outside;
        int loopbackConnects = 0;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (!inet.match(line).hasMatch())
                continue;
            if (loopback.match(line).hasMatch() && !nameServer.match(line).hasMatch())
                ++loopbackConnects;
            else
                outside << line;
        }
        // The trace saw the program's own connections (platform, chat, version check).
        QVERIFY(loopbackConnects > 0);
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestProcessLife)
#include "tst_processlife.moc"
