// manifest_scan [rounds]: throughput of the installation scan (MD5 of every file) beside md5sum's
// on the same tree. A generated tree of 2,000 files / 500 MB (sizes vary around 250 KB) in 40
// folders, read from a warm page cache (each way once before the timing). The two ways alternate,
// A B then B A, for the given rounds (8 by default); every run's hashes are checked against the
// other way's. Prints each way's median and spread and the median of the rounds' ratios.
#include "update/UpdateManifest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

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

// md5sum's hashes (relative path -> hash) and the wall time of the whole pipeline.
double md5sumSeconds(const QString &root, Manifest *hashes)
{
    QElapsedTimer timer;
    timer.start();
    QProcess shell;
    shell.start(QStringLiteral("sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("cd \"$0\" && find . -type f -print0 | xargs -0 md5sum"), root});
    shell.waitForFinished(-1);
    const double seconds = timer.nsecsElapsed() / 1e9;
    hashes->clear();
    for (const QByteArray &line : shell.readAllStandardOutput().split('\n')) {
        if (line.size() > 36) // "<32 hex digits>  ./<path>"
            hashes->insert(QString::fromUtf8(line.mid(36)), QString::fromLatin1(line.left(32)));
    }
    return shell.exitCode() == 0 ? seconds : -1;
}

double scanSeconds(const QString &root, Manifest *manifest)
{
    QElapsedTimer timer;
    timer.start();
    *manifest = scanDirectory(QDir(root));
    return timer.nsecsElapsed() / 1e9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietScanLog);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 8;
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    const qint64 bytes = generateTree(root, 2000, 500LL * 1000 * 1000);
    if (bytes < 0)
        return 1;
    const double megabytes = bytes / 1e6;

    Manifest ours;
    Manifest theirs;
    scanSeconds(root, &ours); // warm-up for both
    md5sumSeconds(root, &theirs);
    if (ours.size() != 2000 || ours != theirs) {
        std::fprintf(stderr, "the scan's hashes differ from md5sum's; no figure\n");
        return 1;
    }

    std::vector<double> scanTimes;
    std::vector<double> md5sumTimes;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        double scan = 0;
        double md5sum = 0;
        // A B, then B A: a drift of the machine's load falls on both ways alike.
        for (int way : round % 2 ? std::vector<int>{1, 0} : std::vector<int>{0, 1}) {
            if (way == 0)
                scan = scanSeconds(root, &ours);
            else
                md5sum = md5sumSeconds(root, &theirs);
        }
        if (md5sum < 0 || ours != theirs) {
            std::fprintf(stderr, "round %d: the hashes differ or md5sum failed; no figure\n",
                         round + 1);
            return 1;
        }
        scanTimes.push_back(scan);
        md5sumTimes.push_back(md5sum);
        ratios.push_back(md5sum / scan);
    }

    auto line = [megabytes](const char *way, std::vector<double> times) {
        std::sort(times.begin(), times.end());
        std::printf("  %-14s median %.3f s (%.1f MB/s), spread %.3f to %.3f s\n", way,
                    median(times), megabytes / median(times), times.front(), times.back());
    };
    std::printf("manifest_scan: %d files, %.1f MB, %d rounds (A B / B A), hashes checked\n",
                int(ours.size()), megabytes, rounds);
    line("scanDirectory:", scanTimes);
    line("md5sum:", md5sumTimes);
    std::sort(ratios.begin(), ratios.end());
    std::printf("  ratio (scanDirectory / md5sum throughput): median %.2f, spread %.2f to %.2f\n",
                median(ratios), ratios.front(), ratios.back());
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("  load average: %s\n", load.readAll().trimmed().constData());
    return 0;
}
