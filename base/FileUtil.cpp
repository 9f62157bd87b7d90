/*
 * Reads and writes files as whole byte arrays and prepares the folders they go in. Writing takes
 * one of two routes: writeFileData passes through writeFileBytes and createFile, which removes the
 * old file before new bytes arrive, while replaceFileContent swaps a finished file into place. No
 * state is kept between calls.
 */
#include "base/FileUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

bool fileExists(const QString &path)
{
    return QFileInfo(path).isFile();
}

bool parentDirExists(const QString &path)
{
    const QFileInfo info(path);
    // The name alone decides: "/a/b.ini" asks about "/a", "/a/b" about "/a/b" itself, and a folder
    // named "/a/v1.2" counts as a file with suffix "2".
    if (!info.suffix().isEmpty())
        return info.absoluteDir().exists();
    return info.isDir();
}

bool makeParentPath(const QString &path)
{
    if (parentDirExists(path))
        return true;
    return QDir().mkpath(QFileInfo(path).absolutePath());
}

bool createFile(const QString &path, QIODevice::OpenMode mode)
{
    QFile file(path);
    if (file.exists())
        file.remove();
    if (file.exists())
        return true;
    if (QFileInfo(path).isDir() || makeParentPath(path)) {
        const bool opened = file.open(mode);
        file.close();
        return opened;
    }
    return false;
}

int readWholeFile(const QString &path, QByteArray &out)
{
    if (!parentDirExists(path))
        return -2;
    if (!QFile::exists(path))
        return -1;
    // Cleared before opening, so a failed open leaves no earlier content; the negative results
    // above leave the caller's buffer untouched.
    out.clear();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        out = file.readAll();
    return 0;
}

bool writeFileBytes(const QString &path, const QByteArray &bytes, int length, bool truncate)
{
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered |
                                     (truncate ? QIODevice::Truncate : QIODevice::Append);
    if (!createFile(path, mode))
        return false;
    QFile file(path);
    if (!file.open(mode))
        return false;
    // Clamped to the array: for 4 bytes, a length of 10 writes 4 and a length of -1 writes none.
    const qint64 count = qBound(0, length, bytes.size());
    const bool written = file.write(bytes.constData(), count) == count;
    file.flush();
    file.close();
    return written;
}

bool writeFileData(const QString &path, const QByteArray &bytes, bool truncate)
{
    return writeFileBytes(path, bytes, bytes.size(), truncate);
}

bool replaceFileContent(const QString &path, const QByteArray &bytes,
                        QFileDevice::Permissions permissions)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // Unbuffered, so that a short write shows in write()'s result: a buffered QSaveFile hands a
    // short write during its final flush over as success and renames a cut file into place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    if (permissions && !file.setPermissions(permissions))
        return false;
    // A short write skips commit(), and the QSaveFile then discards its temporary file when
    // destroyed.
    return file.write(bytes) == bytes.size() && file.commit();
}

bool canCreateFileIn(const QString &folder)
{
    QTemporaryFile probe(folder + QStringLiteral("/.write-check-XXXXXX"));
    // The destructor of the probe removes the file again.
    return probe.open();
}
