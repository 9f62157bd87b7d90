// bench_broadcast [batches]: the platform server pushes room broadcast batches (a chat line, a
// free gift and a paid gift each) to one client over loopback: first back to back (messages per
// second, and the latency under that load), then paced (latency of an idle pipeline). Latency
// runs from the server's send to the library's callback, both on this machine's steady clock.
#include "chat.pb.h"
#include "gift.pb.h"
#include "platform/socket/BroadcastService.h"
#include "platform/socket/LoginService.h"
#include "platform/socket/RoomService.h"
#include "platform/socket/SocketClient.h"
#include "support/CallbackInbox.h"
#include "support/PlatformServerProcess.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

// Measures how fast broadcast messages get from a local server process to the client library's
// callback. main starts the server, enters room 1001 over one connection and runs two phases on
// it, the first unpaced and the second with a gap between batches. In each phase the callback
// subtracts the send stamp carried in a message from its own clock reading, while the calling
// thread polls a counter until the expected number is in. Login has to succeed before a phase can
// run, and figures are printed only if both phases received exactly what they asked for.
long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The server writes its send time into the sender's nick.
std::string stampOf(const google::protobuf::Message *message)
{
    // The casts pick the accessor by the message's runtime type; any other type ends in an empty
    // string, which atoll in runPhase reads as stamp 0.
    if (auto *chat = dynamic_cast<const chat_protos::PublicChatNotify *>(message))
        return chat->nick();
    if (auto *free = dynamic_cast<const gift_protos::NotifyFreeGift *>(message))
        return free->from_nick();
    if (auto *paid = dynamic_cast<const gift_protos::GiftNotyInfo *>(message))
        return paid->from_nick();
    return std::string();
}

bool enterRoom(quint16 port)
{
    // The nested lambdas capture copies, so the wait below relies on the copies sharing one inbox.
    CallbackInbox<unsigned> steps;
    SocketClient::Connect("127.0.0.1", port, [steps] {
        LoginService().Login("youke", "888888", 8, true, [steps](const BaseResponse &login) {
            steps.push(login.GetCode());
            LoginService().StartTcpConnection([steps](const BaseResponse &access) {
                steps.push(access.GetCode());
                RoomService().EnterRoom(
                    "1001", [steps](const BaseResponse &entry) { steps.push(entry.GetCode()); });
            });
        });
    });
    // Each step starts the next whatever its code was, so a refusal shows up here as a non-zero
    // entry, and a step that never answers as a failed wait.
    return steps.waitFor(3) && steps.values() == std::vector<unsigned>{0, 0, 0};
}

// Filled only when runPhase returns true; after a failure the zeros remain and must not be printed
// as results.
struct Phase
{
    long long messages = 0;
    double seconds = 0;
    double p50Us = 0;
    double p99Us = 0;
};

// Sends batches (3 mixed messages each) and waits for all of them; intervalUs 0 sends them back
// to back.
bool runPhase(PlatformServerProcess &server, int batches, int intervalUs, Phase &phase)
{
    const long long expected = 3LL * batches;
    std::mutex lock; // guards latencies
    std::vector<long long> latencies;
    latencies.reserve(size_t(expected));
    std::atomic<long long> received{0};
    std::atomic<long long> lastArrival{0};
    // The lambda borrows this function's locals by reference, so it must not be called once the
    // function has returned.
    BroadcastService().AddBroadcastCallback("room", [&](const BroadcastResponse &response) {
        // Read before taking the lock, so waiting for it does not count as latency; all messages
        // of one response share this time.
        const long long arrival = nowNs();
        std::lock_guard<std::mutex> guard(lock);
        for (BroadcastMessage *message : response.GetMessages())
            latencies.push_back(arrival - std::atoll(stampOf(message->GetData()).c_str()));
        // Stored before the counter goes up, so a waiter that sees the full count also sees the
        // final arrival time.
        lastArrival = arrival;
        received += static_cast<long long>(response.GetMessages().size());
    });
    const long long start = nowNs();
    const QJsonObject command{
        {"op", "broadcast"},
        {"room", "1001"},
        {"repeat", batches},
        {"intervalUs", intervalUs},
        {"stamp", true},
        {"items", QJsonArray{PlatformServerProcess::chatItem("n", "t"),
                             PlatformServerProcess::giftItem(2, "3", "n", 1),
                             PlatformServerProcess::giftItem(3, "42", "n", 2)}}};
    const bool sent = server.control(command).value("ok").toBool();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The 2 ms polling does not blur the figures, since the times are taken in the callback. A
    // refused command skips the wait and fails the size check below.
    while (sent && received < expected && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    BroadcastService().AddBroadcastCallback("room", nullptr);

    std::lock_guard<std::mutex> guard(lock);
    // Surplus messages fail the phase as well as lost ones. With at least one batch the vector is
    // not empty past this point, so size() - 1 below cannot wrap.
    if (latencies.size() != size_t(expected))
        return false;
    std::sort(latencies.begin(), latencies.end());
    // Nearest-rank lookup in the sorted nanoseconds, returned in microseconds: with 3 latencies,
    // 0.50 gives index 1 and 0.99 gives index 2.
    auto percentile = [&](double p) {
        return double(latencies[std::min(latencies.size() - 1,
                                         size_t(p * double(latencies.size())))]) /
               1000.0;
    };
    phase.messages = expected;
    phase.seconds = double(lastArrival - start) / 1e9;
    phase.p50Us = percentile(0.50);
    phase.p99Us = percentile(0.99);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number parses as 0 and is raised to 1 batch.
    const int batches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;

    PlatformServerProcess server;
    if (!server.start() || !enterRoom(server.port())) {
        std::fprintf(stderr, "cannot start the platform server or enter the room\n");
        return 1;
    }
    Phase burst;
    Phase paced;
    // A tenth is enough because pacing takes time: 2000 batches at 500 us last about a second.
    // Fewer than 10 batches would divide to 0, hence the minimum.
    const int pacedBatches = std::max(1, batches / 10);
    if (!runPhase(server, batches, 0, burst) || !runPhase(server, pacedBatches, 500, paced)) {
        std::fprintf(stderr, "not every broadcast arrived\n");
        return 1;
    }
    SocketClient::Close();
    std::printf("burst: %lld messages (chat, free gift, paid gift) in %.3f s: %.0f messages/s; "
                "latency p50 %.1f us, p99 %.1f us\n",
                burst.messages, burst.seconds, double(burst.messages) / burst.seconds, burst.p50Us,
                burst.p99Us);
    std::printf("paced (one batch of 3 every 500 us): %lld messages; latency send->callback "
                "p50 %.1f us, p99 %.1f us\n",
                paced.messages, paced.p50Us, paced.p99Us);
    return 0;
}
