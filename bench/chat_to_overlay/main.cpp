// chat_to_overlay: the whole main window live in room 1001 (engine, overlay on, the live chat
// session on the local platform server); the server sends 200 chat lines per second for 30 s into
// the room. Prints the p50 and p99 delay from the server's send to the line's arrival at the
// overlay (the GUI thread's hand-over to BulletScreen::addBullet), and the lines lost. Both ends
// read this machine's steady clock.
#include "app/ObsManager.h"
#include "base/AppSettings.h"
#include "platform/socket/SocketClient.h"
#include "session/PlatformRequests.h"
#include "session/SessionData.h"
#include "studio/mainwindow.h"
#include "support/AlertResponder.h"
#include "support/MainWindowFixture.h"
#include "support/PlatformServerProcess.h"
#include "support/TestConfigRoot.h"
#include "support/VersionServer.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTest>

#include <obs.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double percentile(std::vector<long long> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size())));
    return double(values[index]) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    ObsManager app(argc, argv);
    TestConfigRoot root;
    const int perSecond = 200;
    const int seconds = argc > 1 ? atoi(argv[1]) : 30;
    const int total = perSecond * seconds;

    // Nobody answers the program's alerts; the login window's version check finds the version.
    AlertResponder alerts(AlertResponder::Cancel);
    VersionServer versions;
    PlatformServerProcess server;
    if (!versions.start() || !server.start()) {
        fprintf(stderr, "the local servers did not start\n");
        return 1;
    }
    SocketClient::SetOptions(server.socketOptions());
    AppSettings::instance().setValue("Chat/Port", QString::number(server.port()));

    App()->InitApplication();
    const int signedIn = MainWindowFixture::signInSampleHost();
    if (signedIn != 0) {
        fprintf(stderr, "sign-in failed: %d\n", signedIn);
        return 1;
    }
    App()->OpenLoginWindow(true);
    App()->OpenMainWindow();
    mainwindow *window = App()->GetMainWindow();

    std::vector<long long> delays;
    delays.reserve(size_t(total));
    window->bulletObserver = [&delays](const QString &line) {
        // "<stamp>：<stamp>"
        delays.push_back(nowNs() - line.section(QChar(0xFF1A), 0, 0).toLongLong());
    };

    // The chat session of a started stream, in the live room.
    setLiveRoomId("1001");
    window->hostWantsLive = true;
    QMetaObject::invokeMethod(window, "StreamingStart", Qt::DirectConnection);
    if (!QTest::qWaitFor(
            [&] {
                return window->chatReconnectCount == 0 &&
                       server.requestLog().filter("roomHeartbeat room=1001").size() > 0;
            },
            20000)) {
        fprintf(stderr, "the chat session did not enter the room\n");
        return 1;
    }

    const QJsonObject reply =
        server.control({{"op", "broadcast"},
                        {"room", "1001"},
                        {"items", QJsonArray{PlatformServerProcess::chatItem("n", "t")}},
                        {"repeat", total},
                        {"intervalUs", 1000000 / perSecond},
                        {"stamp", true}});
    if (!reply.value("ok").toBool()) {
        fprintf(stderr, "the broadcast was refused\n");
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    QTest::qWaitFor([&] { return int(delays.size()) >= total; }, (seconds + 15) * 1000);
    QTest::qWait(500);

    printf("chat_to_overlay: %d lines at %d/s for %d s\n", total, perSecond, seconds);
    printf("  arrived %zu, lost %d, in %.1f s\n", delays.size(), total - int(delays.size()),
           clock.elapsed() / 1000.0);
    if (alerts.count() > 0)
        printf("  alerts: %d, the last: %s\n", alerts.count(), qPrintable(alerts.last().message));
    printf("  delay send -> overlay: p50 %.2f ms, p99 %.2f ms\n", percentile(delays, 0.50),
           percentile(delays, 0.99));

    window->hostWantsLive = false;
    window->close();
    delete window;
    obs_wait_for_destroy_queue();
    obs_shutdown();
    return 0;
}
