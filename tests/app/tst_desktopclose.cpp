#include "session/AccountInfo.h"
#include "support/ProgramProcess.h"
#include "support/TestConfigRoot.h"

#include <QDir>
#include <QFile>
#include <QTest>

// The desktop's close (a window manager's title button, Alt+F4, a taskbar), sent to the real
// program through the X server as WM_DELETE_WINDOW, under openbox. The program runs as a child
// (support/ProgramProcess: the sample host signs in by itself), the host played by the preloaded
// host script until the test answers the alerts on the screen.
class TestDesktopClose : public QObject
{
    Q_OBJECT

    TestConfigRoot root;

    QString scenePath() const { return root.appDataDir() + "/basic/scenes/Default.json"; }

    // Starts the program with the host script and waits until the script's alerts run for real
    // (its step realAlerts); false when the program ends first. Without the saved account the
    // host does not sign in.
    static bool start(ProgramProcess &program, const QString &script, bool savedAccount = true)
    {
        if (!program.prepare() || (!savedAccount && !QFile::remove(accountFilePath())) ||
            !program.start(ProgramProcess::hostScript(script)))
            return false;
        return QTest::qWaitFor(
                   [&] {
                       return program.output().contains("host script: realAlerts done") ||
                              !program.isRunning();
                   },
                   120000) &&
               program.isRunning();
    }

    static void verifyExitZero(ProgramProcess &program)
    {
        QVERIFY2(program.waitForExit(60000), program.output().constData());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

private slots:
    void init()
    {
        // A small output keeps the encoders cheap.
        const QString folder = root.appDataDir() + QStringLiteral("/basic/profiles/Untitled");
        QDir().mkpath(folder);
        QFile ini(folder + QStringLiteral("/basic.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        QVERIFY(ini.write("[General]\nName=Untitled\n[Video]\nOutputCType=1\nOutputCX=640\n"
                          "OutputCY=360\n") > 0);
    }

    // While live: the close asks "确认退出？"; cancelled, the program and the stream go on;
    // asked again and confirmed, the program ends as through its own close button: exit code 0
    // and the scene saved.
    void closeWhileLiveAsks()
    {
        ProgramProcess program;
        QVERIFY2(start(program, QStringLiteral("engine,live,realAlerts")),
                 program.output().constData());
        const QString main = ProgramProcess::mainWindowTitle();
        const QString alert = ProgramProcess::alertTitle();
        // The room chooser's first room.
        const QString stream = QStringLiteral("1002");
        QString seen;
        QVERIFY2(program.web().receivesLive(stream, &seen), qPrintable(seen));

        QVERIFY(program.closeWindow(main));
        QVERIFY2(program.waitForWindow(alert, 10000), program.output().constData());
        QVERIFY(program.clickAlertButton(ProgramProcess::Cancel));
        QTRY_VERIFY_WITH_TIMEOUT(!program.windowShown(alert), 10000);
        QVERIFY(program.isRunning());
        QVERIFY(program.windowShown(main));
        QVERIFY2(program.web().receivesLive(stream, &seen), qPrintable(seen));

        // Written again only by the close from here on.
        QVERIFY(QFile::remove(scenePath()));
        QVERIFY(program.closeWindow(main));
        QVERIFY2(program.waitForWindow(alert, 10000), program.output().constData());
        QVERIFY(program.clickAlertButton(ProgramProcess::Confirm));
        verifyExitZero(program);
        if (QTest::currentTestFailed())
            return;
        QFile scene(scenePath());
        QVERIFY(scene.open(QIODevice::ReadOnly));
        QVERIFY(scene.readAll().contains("\"colour\""));
    }

    void ownQuitAsksOnce_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("asks");
        QTest::newRow("close button") << "engine,realAlerts,closeMain" << true;
        // As the self-update hands over to its updater.
        QTest::newRow("quit with the main window open") << "engine,realAlerts,quit" << false;
    }

    // The program's own ways out close the main window through the same close: none asks a
    // second time (an alert left open would keep the program from ending).
    void ownQuitAsksOnce()
    {
        QFETCH(QString, script);
        QFETCH(bool, asks);
        ProgramProcess program;
        QVERIFY2(start(program, script), program.output().constData());
        if (asks) {
            QVERIFY2(program.waitForWindow(ProgramProcess::alertTitle(), 10000),
                     program.output().constData());
            QVERIFY(program.clickAlertButton(ProgramProcess::Confirm));
        }
        verifyExitZero(program);
    }

    void loginWindowCloseEnds_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("savedAccount");
        QTest::newRow("after a logout") << "engine,logout,realAlerts" << true;
        QTest::newRow("at the start, nobody signed in") << "realAlerts" << false;
    }

    // The login window is closed without a question, as by its own close button: the program
    // ends with exit code 0.
    void loginWindowCloseEnds()
    {
        QFETCH(QString, script);
        QFETCH(bool, savedAccount);
        ProgramProcess program;
        QVERIFY2(start(program, script, savedAccount), program.output().constData());
        QVERIFY(program.waitForWindow(ProgramProcess::loginWindowTitle()));
        QVERIFY(program.closeWindow(ProgramProcess::loginWindowTitle()));
        verifyExitZero(program);
    }
};

QTEST_GUILESS_MAIN(TestDesktopClose)
#include "tst_desktopclose.moc"
