// bench_startup [runs]: process start -> login window mapped, for the built program
// (CastrelForKuvo), the given number of times (10 by default) after one warm-up start, each from
// the exec to the X server's map of the program's first top-level window (watched from outside
// on the X server of $DISPLAY), which must be the login window (its title). Prints the median, the
// spread (minimum and maximum), the CPU the program used until then and the shared libraries it had
// loaded, and the machine's load.
#include "support/ProgramProcess.h"
#include "support/TestConfigRoot.h"
#include "support/WindowMapWatch.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

struct Start
{
    double ms = -1;
    QString title; // of the first window mapped
    double cpuMs = 0;
    int libraries = 0;
    bool webEngine = false;
};

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("?");
}

// utime + stime of a process, in milliseconds.
double cpuMs(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    // Fields after the command name (which may hold spaces) start at state, field 3.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) * 1000.0 /
           double(sysconf(_SC_CLK_TCK));
}

Start startOnce(const QString &exe)
{
    Start result;
    WindowMapWatch watch;
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.setStandardOutputFile(QProcess::nullDevice());
    const qint64 before = WindowMapWatch::nowNs();
    program.start(exe, QStringList());
    const bool started = program.waitForStarted();
    quint32 window = 0;
    const qint64 mapped = started ? watch.waitForMap(program.processId(), 20000, &window) : -1;
    if (mapped > 0)
        result.title = watch.windowTitle(window);
    if (mapped > 0 && result.title == ProgramProcess::loginWindowTitle()) {
        result.ms = double(mapped - before) / 1e6;
        result.cpuMs = cpuMs(program.processId());
        QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
        QSet<QByteArray> libraries;
        if (maps.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : maps.readAll().split('\n')) {
                const QByteArray path = line.mid(line.indexOf('/'));
                if (line.contains('/') && path.contains(".so"))
                    libraries.insert(path);
            }
        }
        result.libraries = libraries.size();
        for (const QByteArray &path : libraries)
            result.webEngine = result.webEngine || path.contains("libQt5WebEngine");
    }
    program.terminate();
    if (!program.waitForFinished(20000))
        program.kill();
    program.waitForFinished(5000);
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const QString exe = QStringLiteral(CASTREL_TEST_BIN_DIR "/CastrelForKuvo");
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        fprintf(stderr, "bench_startup needs an X server ($DISPLAY)\n");
        return 1;
    }
    // The program's first start makes its folders; the runs measure an ordinary start.
    TestConfigRoot root;
    const QByteArray loadBefore = loadAverage();
    const Start warmUp = startOnce(exe);
    if (warmUp.ms < 0) {
        fprintf(stderr, "the login window was not mapped (first window: \"%s\")\n",
                qPrintable(warmUp.title));
        return 1;
    }
    std::vector<Start> starts;
    for (int i = 0; i < runs; ++i) {
        const Start start = startOnce(exe);
        if (start.ms < 0) {
            fprintf(stderr,
                    "run %d: the login window was not mapped (first window: \"%s\"); no "
                    "figure\n",
                    i + 1, qPrintable(start.title));
            return 1;
        }
        starts.push_back(start);
    }
    std::vector<double> ms;
    for (const Start &start : starts)
        ms.push_back(start.ms);
    std::sort(ms.begin(), ms.end());
    const double median =
        ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
    std::vector<double> cpu;
    for (const Start &start : starts)
        cpu.push_back(start.cpuMs);
    std::sort(cpu.begin(), cpu.end());

    printf("startup: process start -> login window mapped, %d runs after a warm-up\n", runs);
    printf("  median %.1f ms   min %.1f ms   max %.1f ms\n", median, ms.front(), ms.back());
    printf("  program CPU until mapped: median %.0f ms\n", cpu[cpu.size() / 2]);
    printf("  shared libraries loaded: %d, Qt WebEngine %s\n", starts.back().libraries,
           starts.back().webEngine ? "loaded" : "not loaded");
    printf("  load average before: %s   after: %s\n", loadBefore.constData(),
           loadAverage().constData());
    return 0;
}
