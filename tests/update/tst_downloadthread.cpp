// The download worker and the version check against nginx on loopback.
#include "UpdateTestFiles.h"
#include "base/AppSettings.h"
#include "platform/socket/SocketClient.h"
#include "support/NginxProcess.h"
#include "update/DownLoadThread.h"
#include "update/VersionCheck.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The process's peak resident memory (VmHWM); `reset` starts a new peak from the current use.
qint64 peakResidentBytes(bool reset)
{
    // The reset has to come before the status file is read, or the figure returned would still be
    // the old peak. If clear_refs cannot be opened, the function goes on and reports the peak of
    // the whole run so far.
    if (reset) {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
    }
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The line has the form "VmHWM: 2048 kB". Dropping the six characters of the label and
        // trimming leaves "2048 kB"; its first word times 1024 gives 2097152 bytes.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// Records the worker's signals in arrival order and notes when its thread has ended (the
// thread's own finished comes after every signal of the run).
class Recorder : public QObject
{
    Q_OBJECT

public:
    // Both kinds of signal go into one list, so a test can compare their order among each other
    // and not just their number.
    QStringList events;
    QList<QByteArray> bodies;
    // Set through a queued call in the recorder's own thread, so it needs no lock. The QTRY macros
    // run the event loop that delivers it.
    bool done = false;

    void watch(DownLoadThread *worker)
    {
        // The cast picks the finished with three arguments. QThread has a finished of its own,
        // without arguments, which is connected separately below to mark the end of the thread.
        connect(worker, QOverload<int, QByteArray, QString>::of(&DownLoadThread::finished), this,
                &Recorder::onFinished);
        connect(worker, &DownLoadThread::progress, this, &Recorder::onProgress);
        connect(worker, &QThread::finished, this, [this] { done = true; });
        // Started only after all connections are made; a short run could otherwise emit signals
        // that nobody records.
        worker->start();
    }

public slots:
    void onFinished(int code, QByteArray body, QString url)
    {
        events << QStringLiteral("finished %1 %2").arg(code).arg(url);
        bodies << body;
    }
    void onProgress(int current, int total)
    {
        events << QStringLiteral("progress %1 %2").arg(current).arg(total);
    }
    // The version check's receiver slot.
    void checkUpdateFinished(int code, QByteArray body, QString url)
    {
        // Goes into the same lists as a worker's result. It does not touch done, which only
        // watch() arranges, so a test using this slot has to wait on events instead.
        onFinished(code, body, url);
    }
};

} // namespace

// One nginx serves all the tests, and its files are added once at the start. Each test makes its
// own Recorder and, where it saves anything, its own temporary folder.
class tst_DownLoadThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(nginx.start());
        QVERIFY(nginx.addFile("files/a.txt", "A"));
        QVERIFY(nginx.addFile("files/c.txt", "C"));
        QVERIFY(nginx.addFile("files/bin/a.dll", "dll"));
        QVERIFY(nginx.addFile("files/dir x/b.txt", "spaced"));
        QVERIFY(nginx.addFile("castrel/update/Version", "1.0.7\r\ntrue\r\n"));
    }
    // Runs before every test and data row. transportFailures shortens the time-outs for the whole
    // process, and without this the tests after it would inherit them.
    void init() { SocketClient::SetOptions(SocketOptions()); }

    void stopsAtTheFirstFailure()
    {
        // The middle file is never added to nginx and gives a 404. The third one does exist, so
        // its absence from the events can only come from the worker having stopped.
        const QVector<QString> urls{url("files/a.txt"), url("files/missing.txt"),
                                    url("files/c.txt")};
        Recorder recorder;
        recorder.watch(new DownLoadThread(urls, false, QString(), QString()));
        QTRY_VERIFY(recorder.done);
        // The failed address still reports its status and counts as progress, 2 of 3. Nothing
        // follows for the third.
        QCOMPARE(recorder.events, (QStringList{"finished 200 " + urls[0], "progress 1 3",
                                               "finished 404 " + urls[1], "progress 2 3"}));
        QCOMPARE(recorder.bodies.first(), QByteArray("A"));
    }

    void singleAddress()
    {
        Recorder recorder;
        recorder.watch(new DownLoadThread(url("files/a.txt"), false, QString(), QString()));
        QTRY_VERIFY(recorder.done);
        QCOMPARE(recorder.events,
                 (QStringList{"finished 200 " + url("files/a.txt"), "progress 1 1"}));
        QCOMPARE(recorder.bodies, (QList<QByteArray>{"A"}));
    }

    void emptyListAndEmptyAddress()
    {
        Recorder none;
        // With no addresses the thread still ends, which sets done, but it emits neither finished
        // nor progress.
        none.watch(new DownLoadThread(QVector<QString>(), false, QString(), QString()));
        QTRY_VERIFY(none.done);
        QVERIFY(none.events.isEmpty());

        Recorder cut;
        // An empty address ends the run without a signal of its own. The total still counts all
        // three entries, hence "progress 1 3" as the last event.
        cut.watch(
            new DownLoadThread(QVector<QString>{url("files/a.txt"), QString(), url("files/c.txt")},
                               false, QString(), QString()));
        QTRY_VERIFY(cut.done);
        QCOMPARE(cut.events, (QStringList{"finished 200 " + url("files/a.txt"), "progress 1 3"}));
    }

    void savesOnlyGoodBodiesBelowTheFolder()
    {
        QTemporaryDir saveDir;
        // The worker cuts this prefix off each address and uses the decoded rest as the path below
        // the save folder: "dir%20x/b.txt" is saved as "dir x/b.txt".
        const QString prefix = url("files/");
        QVERIFY(QDir().mkpath(saveDir.filePath("kept")));
        QFile good(saveDir.filePath("kept/missing.txt"));
        QVERIFY(good.open(QIODevice::WriteOnly));
        good.write("good");
        good.close();

        Recorder recorder;
        // The address that fails stands last, because a failure ends the run and the two before it
        // have to be saved first.
        recorder.watch(
            new DownLoadThread(QVector<QString>{prefix + "bin/a.dll", prefix + "dir%20x/b.txt",
                                                prefix + "kept/missing.txt"},
                               true, prefix, saveDir.path()));
        QTRY_VERIFY(recorder.done);
        // Three addresses with two signals each, the failed one included.
        QCOMPARE(recorder.events.size(), 6);
        // A saved body lies in its file only, not in the signal as well.
        QVERIFY(recorder.bodies.first().isEmpty());
        QCOMPARE(readFile(saveDir.filePath("bin/a.dll")), QByteArray("dll"));
        QCOMPARE(readFile(saveDir.filePath("dir x/b.txt")), QByteArray("spaced"));
        // The 404 page does not replace the good file.
        QCOMPARE(readFile(saveDir.filePath("kept/missing.txt")), QByteArray("good"));
        // No partly written file is left beside the kept one either.
        QCOMPARE(QDir(saveDir.filePath("kept")).entryList(QDir::Files), QStringList{"missing.txt"});
    }

    // Failures of the transfer itself: no status (refused, stalled) or a body cut off in transit.
    // They arrive without a body, and a file being saved keeps its old content.
    void transportFailures_data()
    {
        QTest::addColumn<QByteArray>("answer"); // empty: never answers
        QTest::addColumn<bool>("listening");
        QTest::newRow("refused port") << QByteArray() << false;
        QTest::newRow("stalled server") << QByteArray() << true;
        // The header promises 100 bytes but only 9 follow, so the early close is recognisable from
        // the length alone.
        QTest::newRow("cut off") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"
                                               "1.0.7\r\ntr")
                                 << true;
        // One whole chunk of 5 bytes arrives, but the zero-length chunk that ends such a body does
        // not. No length is announced here, so the missing end is the only sign of the cut.
        QTest::newRow("chunked, cut off")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "5\r\n1.0.7\r\n")
            << true;
    }
    void transportFailures()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, listening);
        SocketOptions options;
        // Short limits let the stalled row fail by itself well within the 30 seconds the test
        // waits.
        options.httpConnectTimeoutMs = 1000;
        options.httpLowSpeedSeconds = 1;
        SocketClient::SetOptions(options);

        // Listening without answering: the kernel accepts, nobody speaks. Or an answer that
        // stops short, and the connection closed.
        QTcpServer server;
        // Port 0 lets the system choose a free port. The refused row closes the server again once
        // the number is known, so that nothing listens there.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const quint16 port = server.serverPort();
        if (!listening)
            server.close();
        connect(&server, &QTcpServer::newConnection, &server, [&server, answer] {
            QTcpSocket *peer = server.nextPendingConnection();
            if (answer.isEmpty())
                return;
            // The answer waits until the request has begun to arrive. disconnectFromHost still
            // sends what is pending before it closes, so the client does receive the short body.
            connect(peer, &QTcpSocket::readyRead, peer, [peer, answer] {
                peer->readAll();
                peer->write(answer);
                peer->disconnectFromHost();
            });
        });
        const QString prefix = QStringLiteral("http://127.0.0.1:%1/").arg(port);
        const QString address = prefix + "Version";
        QTemporaryDir saveDir;
        // This is the very file the address maps to once the prefix is cut off, so a wrongly saved
        // body would overwrite "old".
        QVERIFY(writeFile(saveDir.filePath("Version"), "old"));

        Recorder recorder;
        recorder.watch(new DownLoadThread(address, true, prefix, saveDir.path()));
        QTRY_VERIFY_WITH_TIMEOUT(recorder.done, 30000);
        QCOMPARE(recorder.events.size(), 2);
        // The cut-off rows do send a 200 status line, yet the worker must not report the transfer
        // as a success.
        QVERIFY(!recorder.events.first().startsWith("finished 200"));
        QVERIFY(recorder.events.first().endsWith(address));
        QCOMPARE(recorder.events.last(), QStringLiteral("progress 1 1"));
        QVERIFY(recorder.bodies.first().isEmpty());
        QCOMPARE(readFile(saveDir.filePath("Version")), QByteArray("old"));
        // Hidden files are listed too, so a temporary file left under a dot name would also fail
        // the check.
        QCOMPARE(QDir(saveDir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"Version"});
    }

    // A large file goes to disk as it arrives: the process's peak memory does not grow by the
    // file's size.
    void largeBodyStreamsToItsFile()
    {
        const qint64 size = 192LL * 1024 * 1024;
        const QString served = nginx.wwwRoot() + "/large/file.bin";
        QVERIFY(writeFile(served, "head of a large file"));
        QVERIFY(QFile::resize(served, size)); // sparse: the rest reads as zeros
        QTemporaryDir saveDir;

        // Measured after the served file has been made, so that preparing it does not count
        // towards the growth.
        const qint64 before = peakResidentBytes(true);
        Recorder recorder;
        recorder.watch(
            new DownLoadThread(url("large/file.bin"), true, url("large/"), saveDir.path()));
        QTRY_VERIFY_WITH_TIMEOUT(recorder.done, 60000);
        const qint64 growth = peakResidentBytes(false) - before;
        // Removed before the checks, because a failing check returns from the function at once and
        // would leave the file behind.
        QFile::remove(served);

        QCOMPARE(recorder.events.first(), "finished 200 " + url("large/file.bin"));
        QVERIFY(recorder.bodies.first().isEmpty());
        QFile saved(saveDir.filePath("file.bin"));
        QCOMPARE(saved.size(), size);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.read(20), QByteArray("head of a large file"));
        // The limit is a quarter of the file, 48 MB. Holding the whole body in memory would add
        // about 192 MB and go well past it.
        QVERIFY2(growth < size / 4,
                 qPrintable(QStringLiteral("peak grew by %1 bytes").arg(growth)));
    }

    void versionCheckReachesTheReceiver()
    {
        // The check reads its base address from the settings, so this has to be stored before it
        // is triggered. The base ends in a slash here, and "Version" follows it directly in the
        // reported address.
        AppSettings::instance().setValue("Update/BaseUrl", url("castrel/update/"));
        Recorder receiver;
        updateActionTriggered(&receiver);
        QTRY_COMPARE(receiver.events.size(), 1);
        QCOMPARE(receiver.events.first(), "finished 200 " + url("castrel/update/Version"));
        QCOMPARE(receiver.bodies.first(), QByteArray("1.0.7\r\ntrue\r\n"));
    }

private:
    QString url(const QString &path) const { return nginx.httpUrl(path); }

    NginxProcess nginx;
};

// The worker's signals reach the recorder through an event loop, which this main provides without
// needing a display.
QTEST_GUILESS_MAIN(tst_DownLoadThread)
#include "tst_downloadthread.moc"
