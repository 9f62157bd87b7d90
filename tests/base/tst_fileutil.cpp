/*
 * Checks the file helpers on real files in a temporary folder. Before a test runs, init() rebuilds
 * the same small tree, so tests may overwrite or add files without affecting one another. Set-up
 * and checks mostly go through writeRaw() and readRaw(), which use QFile directly, so that an
 * error in a tested helper cannot hide itself.
 */
#include "base/FileUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

void writeRaw(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray readRaw(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestFileUtil : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString at(const QString &rel) const { return dir.filePath(rel); }

private slots:
    // Runs before each test function and each data row. The removal takes the temporary folder
    // itself too, and mkpath() brings it back along with "folder".
    void init()
    {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path() + "/folder");
        writeRaw(at("folder/file.txt"), "old content");
        writeRaw(at("folder/noSuffix"), "x");
    }

    // A path with a suffix is judged by the folder that holds it, one without a suffix as a folder
    // itself. That is why "folder/noSuffix", an existing file, gives false.
    void parentDirExists_data()
    {
        QTest::addColumn<QString>("rel");
        QTest::addColumn<bool>("expected");
        QTest::newRow("suffix, folder exists") << "folder/new.txt" << true;
        QTest::newRow("suffix, folder missing") << "missing/new.txt" << false;
        QTest::newRow("no suffix, is a folder") << "folder" << true;
        QTest::newRow("no suffix, is a file") << "folder/noSuffix" << false;
        QTest::newRow("no suffix, missing") << "folder/nothing" << false;
    }
    void parentDirExists()
    {
        QFETCH(QString, rel);
        QFETCH(bool, expected);
        // The slot has the same name as the tested function and hides it, so the call needs the
        // leading "::".
        QCOMPARE(::parentDirExists(at(rel)), expected);
    }

    void readWholeFile_data()
    {
        QTest::addColumn<QString>("rel");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("existing") << "folder/file.txt" << 0 << QByteArray("old content");
        // The result is -2 for paths that parentDirExists() rejects, even though this file exists;
        // -1 means that the folder is there but the file is not.
        QTest::newRow("existing without suffix") << "folder/noSuffix" << -2 << QByteArray();
        QTest::newRow("missing file") << "folder/gone.txt" << -1 << QByteArray();
        QTest::newRow("missing folder") << "nowhere/gone.txt" << -2 << QByteArray();
    }
    void readWholeFile()
    {
        QFETCH(QString, rel);
        QFETCH(int, result);
        QFETCH(QByteArray, content);
        QByteArray out;
        QCOMPARE(::readWholeFile(at(rel), out), result);
        QCOMPARE(out, content);
    }

    void createFileReplacesAndMakesFolders()
    {
        QVERIFY(createFile(at("folder/file.txt"), QIODevice::WriteOnly));
        // The old content had 11 bytes, so size 0 shows that the existing file was emptied.
        QCOMPARE(QFileInfo(at("folder/file.txt")).size(), 0);
        QVERIFY(createFile(at("a/b/c/new.dat"), QIODevice::WriteOnly));
        QVERIFY(QFileInfo(at("a/b/c/new.dat")).isFile());
        QVERIFY(makeParentPath(at("x/y/z.txt")));
        QVERIFY(QFileInfo(at("x/y")).isDir());
    }

    void writeFileBytes_data()
    {
        QTest::addColumn<bool>("truncate");
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("truncate") << true << 3 << QByteArray("new");
        // Without truncate the old content is still dropped: the result is "new", not "old
        // contentnew".
        QTest::newRow("append starts empty too") << false << 3 << QByteArray("new");
        QTest::newRow("first bytes only") << true << 2 << QByteArray("ne");
    }
    void writeFileBytes()
    {
        QFETCH(bool, truncate);
        QFETCH(int, length);
        QFETCH(QByteArray, expected);
        QVERIFY(::writeFileBytes(at("folder/file.txt"), "new", length, truncate));
        QCOMPARE(readRaw(at("folder/file.txt")), expected);
    }

    void writeFileDataIntoNewFolders()
    {
        // The explicit length is needed because the data starts with a zero byte, where a plain C
        // string would end.
        QVERIFY(writeFileData(at("deep/er/data.bin"), QByteArray("\0\1\2", 3), true));
        QCOMPARE(readRaw(at("deep/er/data.bin")), QByteArray("\0\1\2", 3));
        QVERIFY(fileExists(at("deep/er/data.bin")));
        // A folder does not count as a file, even though the path exists.
        QVERIFY(!fileExists(at("deep/er")));
    }
};

QTEST_GUILESS_MAIN(TestFileUtil)
#include "tst_fileutil.moc"
