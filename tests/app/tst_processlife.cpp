#include "support/BulkHttpServer.h"
#include "support/ProgramProcess.h"
#include "support/TestConfigRoot.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// The real program as a child process on this test's own X server (support/ProgramProcess: the
// sample host signs in by itself), the host played from inside by the preloaded host script
// (support/HostScript.cpp).
class TestProcessLife : public QObject
{
    Q_OBJECT

    TestConfigRoot root;

    // The profile the program starts with: a small output keeps the encoders cheap, while the
    // full-size canvas keeps the engine's graphics thread busy drawing the preview, as on a host's
    // machine (a quick draw would hide an exit that leaves it running). Extra lines (whole
    // sections) are added as a test needs them.
    bool writeProfile(const QByteArray &extra = QByteArray())
    {
        const QString folder = root.appDataDir() + QStringLiteral("/basic/profiles/Untitled");
        QDir().mkpath(folder);
        QFile ini(folder + QStringLiteral("/basic.ini"));
        return ini.open(QIODevice::WriteOnly) &&
               ini.write("[General]\nName=Untitled\n"
                         "[Video]\nOutputCType=1\nBaseCX=1920\nBaseCY=1080\nOutputCX=640\n"
                         "OutputCY=360\n" +
                         extra) > 0;
    }

    QByteArray warningLog() const
    {
        QFile log(root.appDataDir() + QStringLiteral("/logs/warning.log"));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

    // Runs the program (through wrapper, when given) with the host script until it ends.
    static void run(ProgramProcess &program, const QString &script,
                    const QStringList &wrapper = QStringList())
    {
        QVERIFY(program.prepare());
        QVERIFY(program.start(ProgramProcess::hostScript(script), wrapper));
        QVERIFY2(program.waitForExit(180000), program.output().constData());
    }

    // Points the prepared program's site setting at a server of the test.
    static void setSiteSetting(ProgramProcess &program, const QString &key, const QString &value)
    {
        QSettings settings(program.settingsPath(), QSettings::IniFormat);
        settings.setValue(key, value);
    }

    static void verifyCleanEnd(ProgramProcess &program, const QString &script)
    {
        const QByteArray output = program.output();
        const QByteArray lastStepDone =
            "host script: " + script.split(QLatin1Char(',')).last().toUtf8() + " done";
        QVERIFY2(output.contains(lastStepDone), output.constData());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        // The engine's graphics ended while the X connection was still there.
        QVERIFY2(!output.contains("EGL"), output.constData());
    }

private slots:
    void init() { QVERIFY(writeProfile()); }

    void exitPaths_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("logout, then close the login window") << "engine,wait,logout,closeLogin";
        QTest::newRow("close while live") << "engine,live,wait,closeMain";
        QTest::newRow("logout while live, then close the login window")
            << "engine,live,logout,closeLogin";
        // The self-update ends the program this way, from the account menu's update check.
        QTest::newRow("quit with the main window open") << "engine,wait,quit";
    }

    // Every way out stops the engine's drawing and lets the displays go before the X connection
    // closes: a normal end with exit code 0.
    void exitPaths()
    {
        QFETCH(QString, script);
        ProgramProcess program;
        run(program, script);
        if (QTest::currentTestFailed())
            return;
        verifyCleanEnd(program, script);
    }

    // global.ini cannot be replaced when the program ends (here it is read-only): the real alert
    // shows once the event loop has ended, and the program then ends normally. The file keeps
    // what it held.
    void globalConfigNotSavedAtTheEnd()
    {
        const QString global = root.appDataDir() + QStringLiteral("/global.ini");
        const QByteArray before = "[General]\nLastVersion=917506\n";
        QFile file(global);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(before) == before.size());
        file.close();
        ProgramProcess program;
        QVERIFY(program.prepare());
        QVERIFY(program.start(QProcessEnvironment(), ProgramProcess::readOnlyWrapper(global)));
        QVERIFY2(program.waitForWindow(ProgramProcess::mainWindowTitle()),
                 program.output().constData());
        // The desktop's close asks first; the save's alert follows once the window is gone.
        QVERIFY(program.closeWindow(ProgramProcess::mainWindowTitle()));
        QVERIFY(program.waitForWindow(ProgramProcess::alertTitle()));
        QVERIFY(program.clickAlertButton(ProgramProcess::Confirm));
        QTRY_VERIFY_WITH_TIMEOUT(!program.windowShown(ProgramProcess::mainWindowTitle()), 30000);
        QVERIFY2(program.waitForWindow(ProgramProcess::alertTitle()),
                 program.output().constData());
        QVERIFY(program.closeWindow(ProgramProcess::alertTitle()));
        QVERIFY(program.waitForExit());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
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
        const QString script = QStringLiteral("engine,live,closeMain");
        ProgramProcess program;
        run(program, script);
        if (QTest::currentTestFailed())
            return;
        verifyCleanEnd(program, script);
        QVERIFY(warningLog().contains(
            QStringLiteral("video encoder '%1' is not available here").arg(encoder).toUtf8()));
    }

    // A mandatory update whose files are all in, but whose updater is not installed: the host is
    // told that the update could not be applied, and the program goes on (no "done", no exit).
    void updaterThatCannotStart()
    {
        ProgramProcess program;
        QVERIFY(program.prepare());
        NginxProcess &web = program.web();
        const QByteArray file = "new file";
        const QByteArray md5 = QCryptographicHash::hash(file, QCryptographicHash::Md5).toHex();
        QVERIFY(web.addFile(QStringLiteral("update/Version"), "9.9.9\ntrue\n"));
        QVERIFY(web.addFile(QStringLiteral("update/VersionInfo_9.9.9.txt"), "notes\n"));
        QVERIFY(web.addFile(QStringLiteral("update/FileInfo_9.9.9.ini"),
                            "data/new-file.txt," + md5 + "\n"));
        QVERIFY(web.addFile(QStringLiteral("update/RunDir_9.9.9/data/new-file.txt"), file));
        setSiteSetting(program, QStringLiteral("Update/UpdaterName"),
                       QStringLiteral("Updater-not-installed"));
        QVERIFY(program.start(ProgramProcess::hostScript(QStringLiteral("update"))));
        QTRY_VERIFY2_WITH_TIMEOUT(program.output().contains("host script: alert ") ||
                                      !program.isRunning(),
                                  program.output().constData(), 120000);
        QTest::qWait(2000);
        const QByteArray output = program.output();
        QVERIFY2(program.isRunning(), output.constData());
        QVERIFY(program.windowShown(ProgramProcess::loginWindowTitle()));
        QVERIFY2(output.contains("host script: alert "
                                 "无法启动更新程序，更新未能完成，请重新安装后再试!"),
                 output.constData());
        QVERIFY(!output.contains("更新已完成，请重启"));
        QVERIFY(warningLog().contains("Updater-not-installed is missing or cannot be run"));
        // The downloaded file waits for a later run.
        QFile downloaded(root.appDataDir() + QStringLiteral("/temp/data/new-file.txt"));
        QVERIFY(downloaded.open(QIODevice::ReadOnly));
        QCOMPARE(downloaded.readAll(), file);
    }

    // An update server whose "Version" is one line of 300 MB: the check stops reading after a
    // few kilobytes and fails with its alert, and confirming it ends the program. Read whole, the
    // line froze the login window, went whole into debug.log and crashed the update dialog.
    void hugeVersionDocumentFailsTheCheck()
    {
        BulkHttpServer versions("9.9.9", 300LL * 1000 * 1000);
        QVERIFY(versions.start());
        ProgramProcess program;
        QVERIFY(program.prepare());
        setSiteSetting(program, QStringLiteral("Update/BaseUrl"), versions.url("update"));
        QVERIFY(program.start(ProgramProcess::hostScript(QStringLiteral("engine"))));
        // Waiting turns this thread's event loop: the server writes as the program reads.
        QTRY_VERIFY_WITH_TIMEOUT(!program.isRunning(), 60000);
        const QByteArray output = program.output();
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY2(output.contains("host script: alert 检测更新信息失败，请检查网络连接是否完好"),
                 output.constData());
        QVERIFY(!output.contains("host script: engine done"));
        // What the system's socket buffers took besides the kilobytes read, far from the whole.
        QVERIFY2(versions.bytesSent() < 32LL * 1024 * 1024,
                 qPrintable(QString::number(versions.bytesSent())));
        QVERIFY(QFileInfo(root.appDataDir() + QStringLiteral("/logs/debug.log")).size() <
                64 * 1024);
    }

    void slowAvatarDoesNotHoldTheExit_data()
    {
        QTest::addColumn<int>("pauseMs"); // between the body's bytes; 0: silent after the first
        QTest::newRow("one byte per 0.9 s") << 900;
        QTest::newRow("silent after one byte") << 0;
    }

    // The avatar's server answers slowly or falls silent while the host confirms "确认退出": the
    // download is cancelled and the process ends within seconds. It used to live on for the
    // transfer (420 s and more), the application object waiting for its pool thread.
    void slowAvatarDoesNotHoldTheExit()
    {
        QFETCH(int, pauseMs);
        BulkHttpServer avatar(QByteArray("\x89PNG", 4), 2 * 1000 * 1000);
        avatar.setPace(1, pauseMs);
        if (pauseMs == 0)
            avatar.setStallAfter(1);
        QVERIFY(avatar.start());
        const QString script = QStringLiteral("engine,wait,closeMain");
        ProgramProcess program;
        QVERIFY(program.prepare());
        setSiteSetting(program, QStringLiteral("Site/PictureServer"), avatar.url("pic"));
        QVERIFY(program.start(ProgramProcess::hostScript(script)));
        QTRY_VERIFY2_WITH_TIMEOUT(program.output().contains("host script: closeMain done") ||
                                      !program.isRunning(),
                                  program.output().constData(), 120000);
        // The avatar's transfer was under way when the host quit.
        QVERIFY(avatar.bytesSent() >= 1);
        QVERIFY(avatar.bytesSent() < 1000);
        QTRY_VERIFY2_WITH_TIMEOUT(!program.isRunning(), program.output().constData(), 15000);
        verifyCleanEnd(program, script);
    }

    // The engine's start (its modules load) reaches no host outside loopback.
    void engineStartStaysOnLoopback()
    {
        QTemporaryDir dir;
        const QString trace = dir.filePath(QStringLiteral("connect.trace"));
        const QString script = QStringLiteral("engine,wait,wait,wait,quit");
        ProgramProcess program;
        run(program, script,
            {QStringLiteral("strace"), QStringLiteral("-f"), QStringLiteral("-qq"),
             QStringLiteral("-e"), QStringLiteral("trace=connect"), QStringLiteral("-o"), trace});
        if (QTest::currentTestFailed())
            return;
        verifyCleanEnd(program, script);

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
