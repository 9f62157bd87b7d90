#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QIODevice>
#include <QString>

// Small file helpers shared by the saved-account file and the self-update.

bool fileExists(const QString &path);
// With a suffix in the last component: whether its containing folder exists; without one:
// whether the path itself is an existing folder.
bool parentDirExists(const QString &path);
// Creates the folder that contains the last component (with missing parents) unless
// parentDirExists() already holds.
bool makeParentPath(const QString &path);
// Replaces the file by an empty one opened once with `mode`; creates missing folders.
bool createFile(const QString &path, QIODevice::OpenMode mode);
// -2 when parentDirExists() is false, -1 when the file is missing, else 0 with the content in
// `out` (empty when the file cannot be opened).
int readWholeFile(const QString &path, QByteArray &out);
// Recreates the file and writes the first `length` bytes; append mode also starts empty.
bool writeFileBytes(const QString &path, const QByteArray &bytes, int length, bool truncate);
bool writeFileData(const QString &path, const QByteArray &bytes, bool truncate);
// Replaces the file's content as a whole: the bytes go to a new file beside it (given
// `permissions` before the first byte, when not empty), which is renamed over the old one only
// when every byte was written. On failure (a full disk) the old file stays as it was and no new
// file is left. Missing folders are created.
bool replaceFileContent(const QString &path, const QByteArray &bytes,
                        QFileDevice::Permissions permissions = {});
// Whether a file can be made in the existing folder: a file is created in it and removed again.
// Asked of the file system itself, so that a read-only mount counts as well as the permissions.
bool canCreateFileIn(const QString &folder);
