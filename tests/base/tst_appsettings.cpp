/*
 * Loads a small INI file into the shared AppSettings instance and checks text, number, non-ASCII
 * and missing values.
 */
#include "base/AppSettings.h"

#include <QTemporaryDir>
#include <QtTest>

class tst_AppSettings : public QObject
{
    Q_OBJECT

private slots:
    void readsUtf8IniAndMissingKeysAreEmpty()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("castrel.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The name is written as raw UTF-8 bytes, so the test fails if the file is read in another
        // encoding.
        file.write("[Chat]\nHost=127.0.0.1\nPort=8081\n[Site]\nName=\xe9\x85\xb7\xe6\xb2\x83\n");
        // Closing flushes the buffered text; load() opens the file by its path and would otherwise
        // miss it.
        file.close();

        AppSettings &settings = AppSettings::instance();
        settings.load(path);
        QCOMPARE(settings.value(QStringLiteral("Chat/Host")), QStringLiteral("127.0.0.1"));
        QCOMPARE(settings.intValue(QStringLiteral("Chat/Port")), 8081);
        QCOMPARE(settings.value(QStringLiteral("Site/Name")), QString::fromUtf8("酷沃"));
        QVERIFY(settings.value(QStringLiteral("Chat/Missing")).isEmpty());
        QCOMPARE(settings.intValue(QStringLiteral("Chat/Missing"), 7), 7);
    }
};

QTEST_GUILESS_MAIN(tst_AppSettings)
#include "tst_appsettings.moc"
