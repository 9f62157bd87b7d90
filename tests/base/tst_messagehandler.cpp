#include "base/LogThrottle.h"
#include "base/MessageHandler.h"
#include "support/TestConfigRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <util/base.h>

#include <thread>

namespace {

// Splits on line feeds alone, so a stray carriage return would stay visible at the end of a line.
// Empty parts are dropped: "a\nb\n" gives two entries, not three. A file that cannot be opened
// gives an empty list, which the callers' size checks then report.
QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TestMessageHandler : public QObject
{
    Q_OBJECT

    TestConfigRoot root;

private slots:
    void init()
    {
        // The tests count lines and list the whole folder, so files left by the preceding test
        // would spoil both.
        QDir(logDir()).removeRecursively();
        QVERIFY(QDir().mkpath(logDir()));
        qInstallMessageHandler(messageHandler);
    }
    // A null handler puts Qt's default one back, so messages between tests do not reach the log
    // folder.
    void cleanup() { qInstallMessageHandler(nullptr); }

    // The type travels as a plain int, a built-in metatype, and is cast back to QtMsgType in the
    // test.
    void oneLinePerMessageInItsFile_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("file");
        QTest::newRow("debug") << int(QtDebugMsg) << "debug.log";
        QTest::newRow("warning") << int(QtWarningMsg) << "warning.log";
        QTest::newRow("critical") << int(QtCriticalMsg) << "critical.log";
    }
    void oneLinePerMessageInItsFile()
    {
        QFETCH(int, type);
        QFETCH(QString, file);
        const QMessageLogContext context;
        // The %s must come out untouched, which shows that the text is not used as a format
        // string. The Chinese characters show that the file is UTF-8, since linesOf() decodes it
        // as such.
        messageHandler(QtMsgType(type), context, QStringLiteral("第一 %s line"));
        messageHandler(QtMsgType(type), context, QStringLiteral("second"));
        const QStringList lines = linesOf(logDir() + "/" + file);
        QCOMPARE(lines.size(), 2);
        const QRegularExpression format(
            QStringLiteral(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\]-- 第一 %s line$)"));
        QVERIFY2(format.match(lines[0]).hasMatch(), qPrintable(lines[0]));
        QVERIFY(lines[1].endsWith("]-- second"));
        // The exact list also proves that no second file received a copy of the message.
        QCOMPARE(QDir(logDir()).entryList(QDir::Files), QStringList{file});
        // Line feeds only.
        QFile raw(logDir() + "/" + file);
        // Opened without QIODevice::Text, so the bytes arrive untranslated and a carriage return
        // could not be hidden by the read.
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QVERIFY(!raw.readAll().contains('\r'));
    }

    void qtMacrosGoThroughIt()
    {
        qDebug() << "via qDebug";
        qWarning("via %s", "qWarning");
        QCOMPARE(linesOf(logDir() + "/debug.log").size(), 1);
        // value(0) yields an empty string when the file has no line, so the check fails instead of
        // indexing past the end.
        QVERIFY(linesOf(logDir() + "/warning.log").value(0).endsWith("via qWarning"));
    }

    void informationalMessagesAreWrittenNowhere()
    {
        qInfo() << "nothing";
        messageHandler(QtInfoMsg, QMessageLogContext(), QStringLiteral("nothing either"));
        QVERIFY(QDir(logDir()).entryList(QDir::Files).isEmpty());
    }

    void twoThreadsNeverInterleave()
    {
        // Each thread writes one letter only, so a line with parts of both messages matches
        // neither ending in the final loop.
        const QString a = QString(300, QLatin1Char('a'));
        const QString b = QString(300, QLatin1Char('b'));
        auto spam = [](const QString &text) {
            for (int i = 0; i < 400; ++i)
                qDebug().noquote() << text;
        };
        std::thread one(spam, a);
        std::thread two(spam, b);
        one.join();
        two.join();
        const QStringList lines = linesOf(logDir() + "/debug.log");
        // Two threads of 400 messages each. A lost line or a torn one changes this count or fails
        // the match below.
        QCOMPARE(lines.size(), 800);
        for (const QString &line : lines)
            QVERIFY2(line.endsWith("]-- " + a) || line.endsWith("]-- " + b), qPrintable(line));
    }

    // A full file becomes name.1, replacing the older one, and a new file starts: two files of
    // the limit at most, the newest lines in the current one, none lost at the seam.
    void filesAreBounded()
    {
        // A line takes 24 characters of time stamp and separator, 100 of x, up to two digits and a
        // line feed, about 127 bytes. Fifteen lines fit in 2000 bytes and sixteen do not, so 100
        // lines fill the file several times over.
        setLogSizeLimit(2000);
        for (int i = 0; i < 100; ++i)
            qDebug().noquote() << QString(100, QLatin1Char('x')) + QString::number(i);
        // The limit outlives this test, and a failing check returns at once. It is therefore
        // raised again before the first check.
        setLogSizeLimit(4 * 1024 * 1024);
        QCOMPARE(QDir(logDir()).entryList(QDir::Files), (QStringList{"debug.log", "debug.log.1"}));
        QVERIFY(QFileInfo(logDir() + "/debug.log").size() <= 2000);
        QVERIFY(QFileInfo(logDir() + "/debug.log.1").size() <= 2000);
        const QStringList current = linesOf(logDir() + "/debug.log");
        const QStringList older = linesOf(logDir() + "/debug.log.1");
        // Takes what follows the last x, so a line ending in "xxx42" gives 42. The time stamp
        // contains no x to confuse it.
        auto number = [](const QString &line) {
            return line.section(QLatin1Char('x'), -1).toInt();
        };
        QCOMPARE(number(current.last()), 99);
        // With fifteen lines to a file, the older one ends at 89 and the current one starts at 90.
        // A gap here would mean a line lost during the change of files.
        QCOMPARE(number(current.first()), number(older.last()) + 1);
    }

    // A message of megabytes (a server's document quoted) takes one line of a bounded length,
    // cut with "…"; a character pair at the cut stays whole or goes.
    void longMessagesAreCut()
    {
        const QString pair = QStringLiteral("😀");
        qDebug().noquote() << QString(30 * 1000 * 1000, QLatin1Char('9')) + "\ntrue";
        qDebug().noquote() << QString(4095, QLatin1Char('a')) + pair + "b";
        qDebug().noquote() << QString(4096, QLatin1Char('c'));
        const QStringList lines = linesOf(logDir() + "/debug.log");
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.at(0).endsWith("]-- " + QString(4096, QLatin1Char('9')) + "…"));
        QVERIFY(lines.at(1).endsWith("]-- " + QString(4095, QLatin1Char('a')) + "…"));
        QVERIFY(lines.at(2).endsWith("]-- " + QString(4096, QLatin1Char('c'))));
    }

    // One line per kind and interval; the next one says how many were held back.
    void throttle()
    {
        LogThrottle throttle(1000);
        // Starts at a value no count can have, so the 0 checked below must have been written by
        // admit().
        int heldBack = -1;
        QVERIFY(throttle.admit("chat", heldBack));
        QCOMPARE(heldBack, 0);
        for (int i = 0; i < 5; ++i)
            QVERIFY(!throttle.admit("chat", heldBack));
        QVERIFY(throttle.admit("gift", heldBack)); // kinds apart
        // Slightly longer than the 1000 ms interval, so that "chat" is due again.
        QTest::qWait(1100);
        QVERIFY(throttle.admit("chat", heldBack));
        // The five refusals above. Admitting "gift" in between has not cleared the count kept for
        // "chat".
        QCOMPARE(heldBack, 5);
    }

    void missingFolderLosesTheLine()
    {
        // Undoes what init() prepared. The handler must cope with the missing folder and must not
        // create it anew.
        QDir(logDir()).removeRecursively();
        qWarning("lost");
        QVERIFY(!QDir(logDir()).exists());
    }

    // The engine's debug-level report that the renderer cannot capture windows reaches
    // warning.log, once however often the engine repeats it; its other debug chatter does not.
    void rendererLimitSaidOnce()
    {
        installEngineLogHandler();
        // An ordinary debug message: it must add no line to warning.log, and the last check shows
        // that it creates no debug.log either.
        blog(LOG_DEBUG, "source '%s' created", "window");
        for (int i = 0; i < 3; ++i)
            blog(LOG_DEBUG, "Cannot create EGLImage: %s",
                 "One or more argument values are invalid.");
        const QStringList lines = linesOf(logDir() + "/warning.log");
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.at(0).contains("window capture shows nothing"));
        QVERIFY(!QFileInfo::exists(logDir() + "/debug.log"));
    }

    // Scheme, host and port survive, while the path and query up to the next blank become ***. In
    // the first row the trailing dots touch the key and vanish with it. User and password before
    // the host are dropped, the scheme matches in either case, and an address without a path stays
    // as it is.
    void pushAddressesAreMasked_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("masked");
        QTest::newRow("path with key")
            << "Connecting to RTMP URL rtmp://127.0.0.1:1935/live/secretkey..."
            << "Connecting to RTMP URL rtmp://127.0.0.1:1935/***";
        QTest::newRow("query key") << "url=rtmps://push.example/app?key=abc done"
                                   << "url=rtmps://push.example/*** done";
        QTest::newRow("credentials") << "RTMP://user:pw@host/app/k"
                                     << "RTMP://host/***";
        QTest::newRow("two addresses") << "a rtmp://h/x/1 b rtmp://h/y/2"
                                       << "a rtmp://h/*** b rtmp://h/***";
        QTest::newRow("host only") << "rtmp://host"
                                   << "rtmp://host";
        QTest::newRow("no address") << "nothing here"
                                    << "nothing here";
    }
    void pushAddressesAreMasked()
    {
        QFETCH(QString, text);
        QFETCH(QString, masked);
        QCOMPARE(maskPushAddresses(text), masked);
    }
};

QTEST_GUILESS_MAIN(TestMessageHandler)
#include "tst_messagehandler.moc"
