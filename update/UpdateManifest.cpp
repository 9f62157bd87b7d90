#include "update/UpdateManifest.h"

#include "app/AppPaths.h"
#include "app/AppSettings.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QSaveFile>
#include <QSet>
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

void scanInto(const QDir &root, const QString &dirPath, Manifest &out, QSet<QString> &visited)
{
    qDebug("list files dir = %s ", qUtf8Printable(dirPath));
    // A link back into the tree would otherwise recurse for ever.
    const QString canonical = QFileInfo(dirPath).canonicalFilePath();
    if (canonical.isEmpty() || visited.contains(canonical))
        return;
    visited.insert(canonical);

    const QFileInfoList entries = QDir(dirPath).entryInfoList(
        QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir())
            scanInto(root, entry.filePath(), out, visited);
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
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

bool isVersionOlder(const QString &a, const QString &b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    const int count = std::max(left.size(), right.size());
    for (int i = 0; i < count; ++i) {
        const qlonglong x = i < left.size() ? left.at(i).toLongLong() : 0;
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

QStringList textLines(const QByteArray &body, bool *terminated)
{
    QTextCodec *codec = QTextCodec::codecForUtfText(body, QTextCodec::codecForName("UTF-8"));
    const QString text = codec->toUnicode(body);
    QStringList lines = text.split(QLatin1Char('\n'));
    // The text after the last line end is either nothing or an unterminated last line.
    const bool complete = lines.last().isEmpty();
    if (complete)
        lines.removeLast();
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    if (terminated)
        *terminated = complete;
    return lines;
}

VersionDocument parseVersionDocument(const QByteArray &body)
{
    const QStringList lines = textLines(body);
    VersionDocument document;
    if (!lines.isEmpty())
        document.version = lines.at(0).trimmed();
    document.force = lines.size() > 1 && lines.at(1) == QLatin1String("true");
    return document;
}

bool isSafeRelativePath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return false;
    for (const QChar c : path) {
        if (c == QLatin1Char('\\') || c == QLatin1Char(':') || c.category() == QChar::Other_Control)
            return false;
    }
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
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

QString applicationDir()
{
    QMutexLocker locker(&appDirLock);
    return appDirOverride.isEmpty() ? QCoreApplication::applicationDirPath() : appDirOverride;
}

void setApplicationDir(const QString &dir)
{
    QMutexLocker locker(&appDirLock);
    appDirOverride = dir;
}

bool findInstallRoot(QDir *root)
{
    QDir dir(applicationDir());
    if (!dir.cdUp() || !dir.cdUp())
        return false;
    *root = dir;
    return true;
}

Manifest scanDirectory(const QDir &root)
{
    Manifest manifest;
    QSet<QString> visited;
    scanInto(root, root.absolutePath(), manifest, visited);
    return manifest;
}

bool scanInstallRoot()
{
    QDir root;
    Manifest manifest;
    if (!scanRoot(&root, &manifest))
        return false;
    QMutexLocker locker(&manifestLock);
    installRootDir = root;
    localManifestMap = manifest;
    return true;
}

bool parseFileInfo(const QByteArray &body)
{
    bool terminated = false;
    const QStringList lines = textLines(body, &terminated);
    Manifest manifest;
    bool safe = true;
    for (const QString &line : lines) {
        const QStringList parts = line.split(QLatin1Char(','));
        if (parts.size() != 2)
            continue;
        if (!isSafeRelativePath(parts.at(0))) {
            qWarning("remote manifest refused: unsafe path %s", qUtf8Printable(parts.at(0)));
            safe = false;
            break;
        }
        manifest.insert(parts.at(0), parts.at(1));
    }
    // A cut-off or empty manifest would put every installed file on the delete list.
    const bool valid = safe && terminated && !manifest.isEmpty();
    if (!valid)
        manifest.clear();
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

void proofread(QVector<QString> &updates, QVector<QString> &deletes)
{
    if (!scanInstallRoot())
        return;
    Manifest local;
    Manifest remote;
    {
        QMutexLocker locker(&manifestLock);
        local = localManifestMap;
        remote = remoteManifestMap;
    }
    if (local.isEmpty())
        return;
    collectUpdatedFiles(local, remote, updates);
    collectDeletedFiles(local, remote, deletes);
}

bool generateManifest(config_t *globalConfig)
{
    if (!globalConfig || !config_get_bool(globalConfig, "Version", "GenerateManifest"))
        return false;
    if (!scanInstallRoot())
        return false;
    const Manifest manifest = localManifest();
    if (manifest.isEmpty())
        return false;

    char path[512];
    const QByteArray name =
        QStringLiteral("MorvaneCastrel/FileInfo_%1.ini").arg(currentVersion()).toUtf8();
    if (get_app_config_path(path, sizeof(path), name.constData()) <= 0)
        return false;
    const QString filePath = QString::fromUtf8(path);
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (auto it = manifest.cbegin(); it != manifest.cend(); ++it)
        file.write((it.key() + QLatin1Char(',') + it.value() + QLatin1Char('\n')).toUtf8());
    return file.commit();
}

bool runUpdater(QObject *parent)
{
    Q_UNUSED(parent) // started detached: no object owns the updater's process
    QDir root;
    if (!findInstallRoot(&root))
        return false;
    QString updaterName = AppSettings::instance().value(QStringLiteral("Update/UpdaterName"));
    if (!isSafeRelativePath(updaterName))
        updaterName = QStringLiteral("Updater");
    const QString appDir = applicationDir();
    const QString rootPath = root.absolutePath();
    const QString program = root.absoluteFilePath(updaterName);
    qDebug("update exe path = %s", qUtf8Printable(program));
    qDebug("applicationDir path = %s", qUtf8Printable(appDir));
    qDebug("dir path = %s", qUtf8Printable(rootPath));
    const bool started = QProcess::startDetached(program, {appDir, rootPath}, rootPath);
    if (!started)
        qWarning("the updater %s did not start", qUtf8Printable(program));
    return started;
}
