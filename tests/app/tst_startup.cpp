#include "support/TestConfigRoot.h"
#include "support/WindowMapWatch.h"

#include <QDir>
#include <QProcess>
#include <QSharedMemory>
#include <QTest>

#include <memory>

// Runs the real executable: the hand-off is a whole process life, and the normal start is
// checked from the outside. The reader of the hand-off lies outside the program, so the test
// plays it.
class TestStartup : public QObject
{
    Q_OBJECT

    QString exe = qEnvironmentVariable("CASTREL_BIN_DIR") + "/CastrelForKuvo";

    std::unique_ptr<QProcess> start(const QStringList &args)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(exe, args);
        process->waitForStarted();
        return process;
    }

    // Attaches to the hand-off segment once it exists.
    static bool attach(QSharedMemory &memory)
    {
        for (int i = 0; i < 200; ++i) {
            if (memory.attach())
                return true;
            QTest::qWait(25);
        }
        return false;
    }

    static QByteArray take(QSharedMemory &memory)
    {
        memory.lock();
        QByteArray copy(static_cast<const char *>(memory.constData()), memory.size());
        static_cast<char *>(memory.data())[memory.size() - 1] = '0';
        memory.unlock();
        return copy;
    }

private slots:
    void initTestCase() { QVERIFY2(QFile::exists(exe), qPrintable(exe)); }

    void otherSingleArgumentsExitAtOnce_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::newRow("upper case DATA=") << "DATA=abc";
        QTest::newRow("anything else") << "--help";
        QTest::newRow("data= not at the start") << "xdata=abc";
    }
    void otherSingleArgumentsExitAtOnce()
    {
        QFETCH(QString, argument);
        TestConfigRoot root;
        auto process = start({argument});
        QVERIFY(process->waitForFinished(20000));
        QCOMPARE(process->exitCode(), 255); // -1
        QSharedMemory memory(QStringLiteral("castrelthirdlogin"));
        QVERIFY(!memory.attach());
        QVERIFY(!QDir(root.appDataDir()).exists());
    }

    void handOffPublishesThePayload_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("joined") << "data=abcdata=def" << QByteArray("abcdef");
        QTest::newRow("utf-8") << "data=登录=ok" << QString("登录=ok").toUtf8();
        QTest::newRow("truncated") << "data=" + QString(3000, 'a') << QByteArray(2048, 'a');
    }
    void handOffPublishesThePayload()
    {
        QFETCH(QString, argument);
        QFETCH(QByteArray, payload);
        TestConfigRoot root;
        auto process = start({argument});
        QSharedMemory memory(QStringLiteral("castrelthirdlogin"));
        QVERIFY(attach(memory));
        QCOMPARE(memory.size(), 2048);

        // Still waiting for a reader: a second hand-off cannot create the segment.
        auto second = start({QStringLiteral("data=second")});
        QVERIFY(second->waitForFinished(20000));
        QCOMPARE(second->exitCode(), 255);
        QCOMPARE(process->state(), QProcess::Running);

        const QByteArray segment = take(memory);
        QCOMPARE(segment.left(payload.size()), payload);
        QCOMPARE(segment.mid(payload.size()), QByteArray(2048 - payload.size(), '\0'));
        QVERIFY(process->waitForFinished(20000));
        QCOMPARE(process->exitCode(), 255);
        memory.detach();
        // Nothing else ran: no application-data folder, no log.
        QVERIFY(!QDir(root.appDataDir()).exists());
    }

    void twoArgumentsStartNormally()
    {
        TestConfigRoot root;
        WindowMapWatch watch;
        QVERIFY(watch.isConnected());
        auto process = start({QStringLiteral("data=x"), QStringLiteral("more")});
        // The login window shows once the start-up has made the configuration and the folders.
        QVERIFY(watch.waitForMap(process->processId()) > 0);
        QVERIFY(QFile::exists(root.appDataDir() + "/global.ini"));
        QVERIFY(QDir(root.appDataDir() + "/basic/profiles/Untitled").exists());
        QCOMPARE(process->state(), QProcess::Running); // the login window's event loop
        process->terminate();
        QVERIFY(process->waitForFinished(20000));
    }

    // The program starts without Qt WebEngine: only a web sign-in loads it.
    void loginWindowWithoutTheBrowserLibrary()
    {
        TestConfigRoot root;
        WindowMapWatch watch;
        QVERIFY(watch.isConnected());
        auto process = start({});
        QVERIFY(watch.waitForMap(process->processId()) > 0);
        QFile maps(QStringLiteral("/proc/%1/maps").arg(process->processId()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray loaded = maps.readAll();
        QVERIFY(loaded.contains("libQt5Widgets"));
        QVERIFY(!loaded.contains("libQt5WebEngine"));
        process->terminate();
        QVERIFY(process->waitForFinished(20000));
    }

    // The start ends in an alert, not silently (its text and the exit code 1 after it:
    // tst_corruptfiles).
    void unusableDataFolderEndsTheStart()
    {
        TestConfigRoot root;
        QFile blocker(root.appDataDir());
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        WindowMapWatch watch;
        QVERIFY(watch.isConnected());
        auto process = start({});
        QVERIFY(watch.waitForMap(process->processId()) > 0);
        QCOMPARE(process->state(), QProcess::Running); // the alert waits for the host
        process->terminate();
        QVERIFY(process->waitForFinished(20000));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
