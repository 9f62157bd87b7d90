// chat_to_overlay [seconds [lines per second]]: the whole main window live in room 1001 (overlay
// on) on a local platform server of its own, running the program's own event loop: the host's
// scene (bench/HostScene) rendering and streamed to nginx-rtmp on loopback (bench/stream_cost's
// settings), gone live through the start button and the room chooser. The server sends 200 chat
// lines per second (or the given rate), each with two emoji, for the given seconds (30 by default),
// batch n exactly n intervals after the first. Prints, all from the server's send on this machine's
// steady clock:
//   - send -> the overlay has the line (the GUI thread's BulletScreen::addBullet has made a row of
//     it or let it wait): p50, p99, lines lost;
//   - send -> the line on screen (its first paint with the text drawn) for the lines that got a
//     row; the overlay holds every line 400 ms before it slides in and shows 8 rows of 5 s, so at
//     this rate most lines never get one;
//   - the backlog of waiting lines (largest, at the end), the memory the process grew by, and the
//     CPU of the GUI thread and of the whole process.
// A run whose server pace is more than 1 % off its rate, that loses lines, whose stream stopped or
// dropped or lagged more than 1 % of its frames meanwhile, or that showed an alert, prints no
// figure.
#include "app/ObsManager.h"
#include "bench/StreamBench.h"
#include "session/RoomChannelsDialog.h"
#include "studio/mainwindow.h"
#include "studio/output/BasicOutputHandler.h"
#include "studio/overlay/BulletItem.h"
#include "studio/overlay/BulletScreen.h"
#include "support/AlertResponder.h"
#include "support/MainWindowFixture.h"
#include "support/NginxProcess.h"
#include "support/PlatformServerProcess.h"
#include "support/TestConfigRoot.h"
#include "support/VersionServer.h"
#include "ui_mainwindow.h"

#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <obs.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double percentileMs(std::vector<long long> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size())));
    return double(values[index]) / 1e6;
}

// The send stamp that leads a stamped line ("<stamp>：<stamp>text").
long long stampOf(const QString &line)
{
    return line.section(QChar(0xFF1A), 0, 0).toLongLong();
}

// CPU seconds (user and system) of a /proc stat file.
double cpuSeconds(const QString &statPath)
{
    QFile file(statPath);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) /
           double(sysconf(_SC_CLK_TCK));
}

long residentKb()
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// Records the first paint of each line with its text drawn.
class ShownWatch : public QObject
{
public:
    QHash<long long, long long> shownAt; // stamp -> paint time

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            auto *item = qobject_cast<BulletItem *>(watched);
            if (item && item->isTextShown()) {
                const long long stamp = stampOf(item->line());
                if (stamp > 0 && !shownAt.contains(stamp))
                    shownAt.insert(stamp, nowNs());
            }
        }
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    ObsManager app(argc, argv);
    TestConfigRoot root;
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    const int perSecond = argc > 2 ? std::clamp(atoi(argv[2]), 1, 1000) : 200;
    const int total = perSecond * seconds;

    // The stop button's question is confirmed; any other alert makes the run invalid. The login
    // window's version check finds the version.
    AlertResponder alerts(AlertResponder::Confirm);
    VersionServer versions;
    NginxProcess nginx;
    PlatformServerProcess server;
    QTemporaryDir files;
    HostScene scene(StreamBench::canvas);
    if (!versions.start() || !nginx.start() ||
        !server.start(StreamBench::scenarioPushingTo(nginx.rtmpUrl(QStringLiteral("1001")))) ||
        !scene.makeFiles(files.path())) {
        fprintf(stderr, "the local servers or the scene's files failed\n");
        return 1;
    }
    server.serveTheProgram();

    App()->InitApplication();
    const int signedIn = MainWindowFixture::signInSampleHost();
    if (signedIn != 0) {
        fprintf(stderr, "sign-in failed: %d\n", signedIn);
        return 1;
    }
    App()->OpenLoginWindow(true);
    App()->OpenMainWindow();
    mainwindow *window = App()->GetMainWindow();
    if (!StreamBench::applyStreamSettings(*window)) {
        fprintf(stderr, "the video reset failed\n");
        return 1;
    }
    const QString problem = scene.addTo(*window, HostScene::Keyed);
    if (!problem.isEmpty()) {
        fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }
    window->form->toggle->setChecked(true);

    std::vector<long long> arrivals; // send -> the overlay has it
    std::vector<long long> stamps;
    arrivals.reserve(size_t(total));
    stamps.reserve(size_t(total));
    window->bulletObserver = [&](const QString &line) {
        const long long stamp = stampOf(line);
        arrivals.push_back(nowNs() - stamp);
        stamps.push_back(stamp);
    };
    ShownWatch shown;
    app.installEventFilter(&shown);

    // Live as the host goes live: the start button, room 1001 in the chooser.
    RoomChannelsDialog::setExecHook(MainWindowFixture::pickRoom("1001"));
    QPushButton *startButton = window->form->startLiveBtn;
    QTest::mouseClick(startButton, Qt::LeftButton);
    RoomChannelsDialog::setExecHook(nullptr);
    if (!QTest::qWaitFor(
            [&] {
                return window->IsStreamActive() &&
                       startButton->text() == QStringLiteral("停止直播") &&
                       window->live.chatReconnectCount == 0 &&
                       server.requestLog().filter("roomHeartbeat room=1001").size() > 0;
            },
            30000)) {
        fprintf(stderr, "the program did not go live in room 1001\n");
        return 1;
    }
    obs_output_t *output = window->outputHandler->streamOutput;
    QTest::qWait(StreamBench::warmupSeconds * 1000);
    BulletScreen *overlay = window->bulletScreen;
    auto waiting = [overlay] {
        // Waiting lines are the overlay's own children; a line with a row belongs to its viewport.
        return int(
            overlay->findChildren<BulletItem *>(QString(), Qt::FindDirectChildrenOnly).size());
    };

    const long rssBefore = residentKb();
    const QString guiThreadStat = QStringLiteral("/proc/self/task/%1/stat").arg(gettid());
    const double guiCpuBefore = cpuSeconds(guiThreadStat);
    const double cpuBefore = cpuSeconds(QStringLiteral("/proc/self/stat"));
    const StreamBench::FrameCounts framesBefore = StreamBench::frameCounts(output);
    const QJsonObject reply =
        server.control({{"op", "broadcast"},
                        {"room", "1001"},
                        {"items", QJsonArray{PlatformServerProcess::chatItem("n", "[赞][鼓掌]")}},
                        {"repeat", total},
                        {"intervalUs", 1000000 / perSecond},
                        {"stamp", true}});
    if (!reply.value("ok").toBool()) {
        fprintf(stderr, "the broadcast was refused\n");
        return 1;
    }
    const long long start = nowNs();

    // The program's own event loop runs until the last line arrived (or time is up); a sampler
    // reads the backlog meanwhile.
    int mostWaiting = 0;
    double sendSeconds = 0;
    double guiCpu = 0;
    double cpu = 0;
    QEventLoop loop;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        mostWaiting = std::max(mostWaiting, waiting());
        if (int(arrivals.size()) >= total && sendSeconds == 0) {
            sendSeconds = double(nowNs() - start) / 1e9;
            guiCpu = cpuSeconds(guiThreadStat) - guiCpuBefore;
            cpu = cpuSeconds(QStringLiteral("/proc/self/stat")) - cpuBefore;
            // A little longer, for the rows already placed to slide in.
            QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        }
    });
    sampler.start(100);
    QTimer::singleShot((seconds + 30) * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    sampler.stop();
    app.removeEventFilter(&shown);
    const int waitingAtEnd = waiting();
    const StreamBench::FrameCounts framesAfter = StreamBench::frameCounts(output);
    const bool stillLive = obs_output_active(output);
    const long rssGrowth = residentKb() - rssBefore;

    printf("chat_to_overlay: %d lines (two emoji each) at %d/s for %d s, the program's event "
           "loop\n",
           total, perSecond, seconds);
    bool valid = true;
    if (int(arrivals.size()) < total) {
        printf("  INVALID: %d of %d lines arrived\n", int(arrivals.size()), total);
        valid = false;
    }
    if (stamps.size() > 1) {
        const auto [first, last] = std::minmax_element(stamps.begin(), stamps.end());
        const double pace = double(stamps.size() - 1) / (double(*last - *first) / 1e9);
        printf("  server pace: %.1f lines/s\n", pace);
        if (std::abs(pace - perSecond) > perSecond * 0.01) {
            printf("  INVALID: the server's pace is more than 1 %% off\n");
            valid = false;
        }
    }
    const long long expectedFrames = qRound64(sendSeconds * StreamBench::framesPerSecond());
    const long long sent = framesAfter.sent - framesBefore.sent;
    const long long badFrames = framesAfter.dropped - framesBefore.dropped + framesAfter.lagged -
                                framesBefore.lagged + qMax(0LL, expectedFrames - sent);
    printf("  stream: %lld of %lld frames sent, %lld dropped, %lld lagged\n", sent, expectedFrames,
           framesAfter.dropped - framesBefore.dropped, framesAfter.lagged - framesBefore.lagged);
    if (!stillLive || expectedFrames <= 0 || badFrames * 100 > expectedFrames) {
        printf("  INVALID: the stream stopped or missed more than 1 %% of its frames\n");
        valid = false;
    }
    if (alerts.count() > 0) {
        printf("  INVALID: alerts: %d, the last: %s\n", alerts.count(),
               qPrintable(alerts.last().message));
        valid = false;
    }
    if (valid) {
        std::vector<long long> onScreen;
        for (auto it = shown.shownAt.cbegin(); it != shown.shownAt.cend(); ++it)
            onScreen.push_back(it.value() - it.key());
        printf("  send -> the overlay has it: p50 %.2f ms, p99 %.2f ms, lost %d\n",
               percentileMs(arrivals, 0.50), percentileMs(arrivals, 0.99),
               total - int(arrivals.size()));
        printf("  send -> on screen (lines that got a row): %d lines, p50 %.0f ms, p99 %.0f ms\n",
               int(onScreen.size()), percentileMs(onScreen, 0.50), percentileMs(onScreen, 0.99));
        printf("  waiting lines: at most %d, %d at the end; memory grew by %.1f MB\n", mostWaiting,
               waitingAtEnd, double(rssGrowth) / 1024.0);
        printf("  CPU while the lines came (%.1f s): GUI thread %.0f %% of a core, process %.0f "
               "%%\n",
               sendSeconds, 100.0 * guiCpu / sendSeconds, 100.0 * cpu / sendSeconds);
    }
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        printf("  load average: %s\n", load.readAll().trimmed().constData());

    window->bulletObserver = nullptr;
    QTest::mouseClick(startButton, Qt::LeftButton);
    if (!QTest::qWaitFor([window] { return !window->IsStreamActive(); }, 20000))
        fprintf(stderr, "the stream did not stop\n");
    window->close();
    delete window;
    App()->StopEngine();
    return valid ? 0 : 1;
}
