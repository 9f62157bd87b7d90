// Throughput of the installation scan (MD5 of every file) beside md5sum's on the same tree.
// A generated tree of 2,000 files / 500 MB (sizes vary around 250 KB) in 40 folders; both runs
// read it from a warm page cache, each once before it is timed.
#include "update/UpdateManifest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {

void quietScanLog(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qUtf8Printable(message));
}

qint64 generateTree(const QString &root, int files, qint64 totalBytes)
{
    QRandomGenerator random(42);
    const int average = int(totalBytes / files);
    QByteArray block(average * 2, Qt::Uninitialized);
    for (char &c : block)
        c = char(random.generate());
    qint64 written = 0;
    for (int i = 0; i < files; ++i) {
        const QString dir = QStringLiteral("%1/dir%2").arg(root).arg(i % 40);
        QDir().mkpath(dir);
        QFile file(QStringLiteral("%1/file%2.bin").arg(dir).arg(i));
        if (!file.open(QIODevice::WriteOnly))
            return -1;
        const int size = average / 2 + random.bounded(average);
        file.write(block.constData() + random.bounded(average / 2), size);
        written += size;
    }
    return written;
}

double md5sumSeconds(const QString &root)
{
    QElapsedTimer timer;
    timer.start();
    QProcess shell;
    shell.start(QStringLiteral("sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("find \"$0\" -type f -print0 | xargs -0 md5sum > /dev/null"),
                 root});
    shell.waitForFinished(-1);
    return timer.nsecsElapsed() / 1e9;
}

double scanSeconds(const QString &root, int *count)
{
    QElapsedTimer timer;
    timer.start();
    const Manifest manifest = scanDirectory(QDir(root));
    const double seconds = timer.nsecsElapsed() / 1e9;
    *count = manifest.size();
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietScanLog);
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    const qint64 bytes = generateTree(root, 2000, 500LL * 1000 * 1000);
    if (bytes < 0)
        return 1;
    const double megabytes = bytes / 1e6;

    int count = 0;
    scanSeconds(root, &count); // warm-up for both
    md5sumSeconds(root);
    const double ours = scanSeconds(root, &count);
    const double theirs = md5sumSeconds(root);

    std::printf("manifest_scan: %d files, %.1f MB\n", count, megabytes);
    std::printf("  scanDirectory: %.3f s, %.1f MB/s\n", ours, megabytes / ours);
    std::printf("  md5sum:        %.3f s, %.1f MB/s\n", theirs, megabytes / theirs);
    std::printf("  ratio (scanDirectory / md5sum throughput): %.2f\n", theirs / ours);
    return 0;
}
