#pragma once

#include <QByteArray>
#include <QDir>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <util/config-file.h>

class QObject;

// The data side of the self-update: versions, the update server's documents, the manifests of
// the installed and of the new version (relative path -> lower-case hexadecimal MD5) and the
// hand-over to the external updater.
//
// Installation layout: the executable lies two folders below the installation root
// (root/bin/64bit); manifest paths are relative to the root and use "/".

using Manifest = QMap<QString, QString>;

// The program's own version.
QString currentVersion();
// Base address of the update server, setting "Update/BaseUrl", without a trailing "/".
QString updateBaseUrl();

// True when version a is older than b. Components are compared from the left as decimal numbers
// (a component that is not one counts as 0), as far as a has components: components of b beyond
// a's count are not compared, so 1.0.6 is not older than 1.0.6.1.
bool isVersionOlder(const QString &a, const QString &b);
bool isForcedUpdate(const QString &current, const QString &newest, bool force);
bool isOptionalUpdate(const QString &current, const QString &newest, bool force);

// The update server's "Version" document: line 1 the newest version, line 2 exactly "true" when
// the update is mandatory. valid: line 1 is a version text (isVersionText); a document without
// one counts as a failed check.
struct VersionDocument
{
    QString version;
    bool force = false;
    bool valid = false;
};
VersionDocument parseVersionDocument(const QByteArray &body);
// The most bytes of a "Version" document read; a longer one is no version file and fails the
// check (its transfer stops there).
constexpr long long maxVersionDocumentBytes = 4096;
// One to eight components of one to nine decimal digits, separated by ".": the update server's
// versions (1.0.6). What the server sends goes into titles and the log only in this form.
bool isVersionText(const QString &text);

// A text document of the update server split into lines (UTF-8 unless a byte-order mark says
// otherwise; LF or CR LF; the line end is not part of the line), to its end: a last line without
// a line end is a line like the others.
QStringList textLines(const QByteArray &body);

// A path that may name a file below a folder: not empty, relative, "/" between non-empty names
// that are neither "." nor "..", and no backslash, colon or control character.
bool isSafeRelativePath(const QString &path);

// Lower-case hexadecimal MD5 of the file's bytes; empty when it cannot be read.
QString fileMd5Hex(const QString &path);

// The executable's folder. Seam: setApplicationDir() makes another folder play that part (an
// empty text restores the real one).
QString applicationDir();
void setApplicationDir(const QString &dir);
// The folder two levels above the executable's folder; false when there is none.
bool findInstallRoot(QDir *root);

// The manifest of every file below root. Hidden and system entries and links (to files or
// folders) are left out, and no link is followed, so only files that really lie below root are
// listed.
Manifest scanDirectory(const QDir &root);
// Rebuilds the installed files' manifest from the installation root; false (and nothing
// changed) when the root cannot be found.
bool scanInstallRoot();

// Parses the remote manifest ("path,md5" lines, read to the end, the last line needing no line
// end) into remoteManifest(). Lines without exactly one comma are skipped and a later line for a
// path wins. The whole document is refused (false, remoteManifest() left empty) when it holds no
// entry or when a path is not a safe relative path.
bool parseFileInfo(const QByteArray &body);

// Copies of the process-wide manifests (guarded by one lock).
Manifest localManifest();
Manifest remoteManifest();
QDir installRoot();

// Paths of local that remote holds with another MD5, then paths of remote that local lacks.
void collectUpdatedFiles(const Manifest &local, const Manifest &remote, QVector<QString> &updates);
// Paths of local that remote lacks.
void collectDeletedFiles(const Manifest &local, const Manifest &remote, QVector<QString> &deletes);
// Scans the installation and appends both lists against remoteManifest(); leaves them alone and
// returns false when the installation root cannot be found or holds no file.
bool proofread(QVector<QString> &updates, QVector<QString> &deletes);

// With [Version] GenerateManifest true in the global configuration: writes the installed files'
// manifest to "MorvaneCastrel/FileInfo_<version>.ini" under the configuration folder, one
// "path,md5" line per file ending with LF, ascending by path. True when written.
bool generateManifest(config_t *globalConfig);

// The external updater: "Update/UpdaterName" in the installation root; empty when the root
// cannot be found.
QString updaterProgram();
// True when the updater is a file this user may run (warning.log says when not).
bool updaterCanStart();
// Starts the external updater (setting "Update/UpdaterName" in the installation root), detached so
// that it outlives the program, with the executable's folder and the installation root as its two
// arguments. False when the root cannot be found or the program does not start.
bool runUpdater(QObject *parent = nullptr);
