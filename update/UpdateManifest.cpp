#include "update/UpdateManifest.h"

#include "base/AppPaths.h"
#include "base/AppSettings.h"
#include "base/FileUtil.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QTextCodec>

#include <algorithm>

namespace {

// manifestLock guards the process-wide manifests and the root of the last scan. It is held only
// to copy them in or out, never during a scan, so the GUI thread never waits for one.
QMutex manifestLock;
Manifest localManifestMap;
Manifest remoteManifestMap;
QDir installRootDir;

// appDirLock guards the application-folder seam.
QMutex appDirLock;
QString appDirOverride;

// Descends into folders with root unchanged, so a file at any depth is entered relative to the
// top, such as "data/a.txt". A file that cannot be read is entered with an empty MD5; it then
// differs from a remote entry with an MD5 and is fetched again.
void scanInto(const QDir &root, const QString &dirPath, Manifest &out)
{
    qDebug("list files dir = %s ", qUtf8Printable(dirPath));
    // Links are neither listed nor followed: a link may lead out of the installation or give a
    // second name to a folder of it, and whatever the scan lists may end up on the delete list.
    const QFileInfoList entries = QDir(dirPath).entryInfoList(
        QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        // Tested before isDir() and isFile(), which look through a link at its target.
        if (entry.isSymLink())
            continue;
        if (entry.isDir())
            scanInto(root, entry.filePath(), out);
        else if (entry.isFile())
            out.insert(root.relativeFilePath(entry.filePath()), fileMd5Hex(entry.filePath()));
    }
}

// Scans the installation root without touching the shared state.
bool scanRoot(QDir *root, Manifest *manifest)
{
    if (!findInstallRoot(root))
        return false;
    *manifest = scanDirectory(*root);
    return true;
}

} // namespace

QString currentVersion()
{
    return QStringLiteral(CASTREL_VERSION);
}

QString updateBaseUrl()
{
    QString base = AppSettings::instance().value(QStringLiteral("Update/BaseUrl")).trimmed();
    // Callers add their own "/" after the base, so one left here would be doubled in the address.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

bool isVersionOlder(const QString &a, const QString &b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    // Only a's components count: a server may publish a build number that must not be offered.
    for (int i = 0; i < left.size(); ++i) {
        // Compared as numbers, so 1.0.6 is older than 1.0.10, which a text comparison would deny.
        // Components that b lacks count as 0: 1.0.1 is not older than 1.0.
        const qlonglong x = left.at(i).toLongLong();
        const qlonglong y = i < right.size() ? right.at(i).toLongLong() : 0;
        if (x != y)
            return x < y;
    }
    return false;
}

bool isForcedUpdate(const QString &current, const QString &newest, bool force)
{
    return isVersionOlder(current, newest) && force;
}

bool isOptionalUpdate(const QString &current, const QString &newest, bool force)
{
    return isVersionOlder(current, newest) && !force;
}

QStringList textLines(const QByteArray &body)
{
    QTextCodec *codec = QTextCodec::codecForUtfText(body, QTextCodec::codecForName("UTF-8"));
    const QString text = codec->toUnicode(body);
    // split() yields at least one element even for an empty body, so last() has something to read
    // and an empty body ends as an empty list. Only one empty element is dropped: "a", an empty
    // line and "b" stay three lines.
    QStringList lines = text.split(QLatin1Char('\n'));
    // The text after the last line end is either nothing or a last line without a line end.
    if (lines.last().isEmpty())
        lines.removeLast();
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

VersionDocument parseVersionDocument(const QByteArray &body)
{
    const QStringList lines = textLines(body);
    VersionDocument document;
    if (!lines.isEmpty())
        document.version = lines.at(0).trimmed();
    document.force = lines.size() > 1 && lines.at(1) == QLatin1String("true");
    document.valid = isVersionText(document.version);
    return document;
}

bool isVersionText(const QString &text)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,9}(\\.[0-9]{1,9}){0,7}")));
    return pattern.match(text).hasMatch();
}

bool isSafeRelativePath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return false;
    // A backslash separates folders on Windows and a colon follows a drive letter there, so both
    // could turn a relative-looking path into another place.
    for (const QChar c : path) {
        if (c == QLatin1Char('\\') || c == QLatin1Char(':') || c.category() == QChar::Other_Control)
            return false;
    }
    // Empty segments catch "a//b" and a trailing "/". A ".." is refused wherever it stands, even
    // in "a/../b", which would stay below the folder.
    const QStringList segments = path.split(QLatin1Char('/'));
    return std::none_of(segments.begin(), segments.end(), [](const QString &segment) {
        return segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..");
    });
}

QString fileMd5Hex(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // The hash reads from the open file itself, so callers need not load large files into memory.
    // A read error gives the same empty text as a file that does not open.
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

QString applicationDir()
{
    QMutexLocker locker(&appDirLock);
    // The lock is needed because the proofreading thread reads the folder too, through
    // findInstallRoot().
    return appDirOverride.isEmpty() ? QCoreApplication::applicationDirPath() : appDirOverride;
}

void setApplicationDir(const QString &dir)
{
    QMutexLocker locker(&appDirLock);
    appDirOverride = dir;
}

bool findInstallRoot(QDir *root)
{
    // Climbs on a local copy, so *root changes only on success: from /opt/app/bin/64bit the two
    // steps lead to /opt/app.
    QDir dir(applicationDir());
    if (!dir.cdUp() || !dir.cdUp())
        return false;
    *root = dir;
    return true;
}

Manifest scanDirectory(const QDir &root)
{
    Manifest manifest;
    scanInto(root, root.absolutePath(), manifest);
    return manifest;
}

bool scanInstallRoot()
{
    QDir root;
    Manifest manifest;
    if (!scanRoot(&root, &manifest))
        return false;
    // Taken only once the scan has succeeded; until then readers get the previous root and map.
    QMutexLocker locker(&manifestLock);
    installRootDir = root;
    localManifestMap = manifest;
    return true;
}

bool parseFileInfo(const QByteArray &body)
{
    const QStringList lines = textLines(body);
    Manifest manifest;
    bool safe = true;
    for (const QString &line : lines) {
        const QStringList parts = line.split(QLatin1Char(','));
        if (parts.size() != 2)
            continue;
        // These paths later become download targets below tempDir() and lines of the updater's
        // list, so a single bad one refuses the document rather than just its own line.
        if (!isSafeRelativePath(parts.at(0))) {
            qWarning("remote manifest refused: unsafe path %s", qUtf8Printable(parts.at(0)));
            safe = false;
            break;
        }
        manifest.insert(parts.at(0), parts.at(1));
    }
    // An empty manifest would put every installed file on the delete list. (A body cut off in
    // transit never gets here: the transfer reports it as failed.)
    const bool valid = safe && !manifest.isEmpty();
    if (!valid)
        manifest.clear();
    // Stored after a refusal too, as an empty map, so that entries of an earlier document do not
    // stay in force.
    QMutexLocker locker(&manifestLock);
    remoteManifestMap = manifest;
    return valid;
}

Manifest localManifest()
{
    QMutexLocker locker(&manifestLock);
    return localManifestMap;
}

Manifest remoteManifest()
{
    QMutexLocker locker(&manifestLock);
    return remoteManifestMap;
}

QDir installRoot()
{
    QMutexLocker locker(&manifestLock);
    return installRootDir;
}

// With local a=1, b=2, c=3 and remote a=1, b=9, d=4 the updates are b (other MD5) and d (not
// installed), while collectDeletedFiles() gives c. Both functions append and do not clear the
// list, and QMap yields each group in ascending path order.
void collectUpdatedFiles(const Manifest &local, const Manifest &remote, QVector<QString> &updates)
{
    for (auto it = local.cbegin(); it != local.cend(); ++it) {
        const auto found = remote.constFind(it.key());
        if (found != remote.cend() && found.value() != it.value())
            updates.append(it.key());
    }
    for (auto it = remote.cbegin(); it != remote.cend(); ++it) {
        if (!local.contains(it.key()))
            updates.append(it.key());
    }
}

void collectDeletedFiles(const Manifest &local, const Manifest &remote, QVector<QString> &deletes)
{
    for (auto it = local.cbegin(); it != local.cend(); ++it) {
        if (!remote.contains(it.key()))
            deletes.append(it.key());
    }
}

bool proofread(QVector<QString> &updates, QVector<QString> &deletes)
{
    if (!scanInstallRoot())
        return false;
    Manifest local;
    Manifest remote;
    {
        // Both maps are copied in one locked step and compared after the lock is released, so
        // neither can change during the comparison.
        QMutexLocker locker(&manifestLock);
        local = localManifestMap;
        remote = remoteManifestMap;
    }
    // With no local file, every remote path would count as an update; the scan is reported as
    // failed instead.
    if (local.isEmpty())
        return false;
    collectUpdatedFiles(local, remote, updates);
    collectDeletedFiles(local, remote, deletes);
    return true;
}

bool generateManifest(config_t *globalConfig)
{
    // False means that nothing was written, whether generation is switched off or a later step
    // failed.
    if (!globalConfig || !config_get_bool(globalConfig, "Version", "GenerateManifest"))
        return false;
    if (!scanInstallRoot())
        return false;
    const Manifest manifest = localManifest();
    // parseFileInfo() refuses a document without entries, so none is written.
    if (manifest.isEmpty())
        return false;

    char path[512];
    const QByteArray name =
        QStringLiteral("MorvaneCastrel/FileInfo_%1.ini").arg(currentVersion()).toUtf8();
    if (get_app_config_path(path, sizeof(path), name.constData()) <= 0)
        return false;
    QByteArray text;
    // Writes the "path,md5" form that parseFileInfo() reads.
    for (auto it = manifest.cbegin(); it != manifest.cend(); ++it)
        text += (it.key() + QLatin1Char(',') + it.value() + QLatin1Char('\n')).toUtf8();
    return replaceFileContent(QString::fromUtf8(path), text);
}

QString updaterProgram()
{
    QDir root;
    if (!findInstallRoot(&root))
        return QString();
    QString updaterName = AppSettings::instance().value(QStringLiteral("Update/UpdaterName"));
    // An empty or unsuitable setting falls back to "Updater". The check matters because
    // absoluteFilePath() returns an absolute name unchanged, which would lead out of the root; a
    // name in a subfolder is allowed.
    if (!isSafeRelativePath(updaterName))
        updaterName = QStringLiteral("Updater");
    return root.absoluteFilePath(updaterName);
}

bool updaterCanStart()
{
    // Looks only at the file and starts nothing, so it can run before the user is told that the
    // update is ready. runUpdater() reports on its own whether the start worked.
    const QFileInfo updater(updaterProgram());
    const bool ready = !updater.filePath().isEmpty() && updater.isFile() && updater.isExecutable();
    if (!ready)
        qWarning("the updater %s is missing or cannot be run", qUtf8Printable(updater.filePath()));
    return ready;
}

bool runUpdater(QObject *parent)
{
    Q_UNUSED(parent) // started detached: no object owns the updater's process
    QDir root;
    if (!findInstallRoot(&root))
        return false;
    const QString appDir = applicationDir();
    const QString rootPath = root.absolutePath();
    const QString program = updaterProgram();
    qDebug("update exe path = %s", qUtf8Printable(program));
    qDebug("applicationDir path = %s", qUtf8Printable(appDir));
    qDebug("dir path = %s", qUtf8Printable(rootPath));
    // The root also becomes the updater's working directory. True says only that the process
    // started, not that it put the files in place.
    const bool started = QProcess::startDetached(program, {appDir, rootPath}, rootPath);
    if (!started)
        qWarning("the updater %s did not start", qUtf8Printable(program));
    return started;
}
