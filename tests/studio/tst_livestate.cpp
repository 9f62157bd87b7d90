/*
 * Runs LiveState through two tables of scripted steps and compares the answers, written out as
 * text, with what each row expects. Stream rows are played by run(), which turns each Event into
 * one call and each answer into a word. Chat rows are lists of short strings that chat() reads
 * itself. Every row starts from a fresh LiveState, so rows share nothing and can run alone. Time
 * is handed in as an offset from one base, so a row spanning many minutes takes no real time.
 */
#include "studio/LiveState.h"

#include <QStringList>
#include <QTest>

#include <obs-defs.h>

#include <vector>

// LiveState without a window: each row runs a sequence of transitions from a staged state and
// compares what they answered (the trace) and where the state ends.
namespace {

using Clock = LiveState::Clock;
using std::chrono::seconds;

// Request, Accept, Refuse, Stop and Offered add nothing to the trace, so their effect shows only
// in later answers and in the end state. Stopped and StoppedNoHandler make the same call and
// differ only in its handler flag.
enum Kind {
    GoLive,
    Succeeded,
    Failed,
    Forget,
    Request,
    Accept,
    Refuse,
    Stop,
    Started,
    Stopped,
    StoppedNoHandler,
    Offered,
    Ended,
    Delay,
    Schedule,
    Due
};

// One transition; arg is a request number, a stop code, an attempt or a wait's ticket, at seconds
// since the row's start.
struct Event
{
    Kind kind;
    int arg = 0;
    // Read only for Started, Stopped and StoppedNoHandler; the other kinds take no time. With two
    // restarts staged, a stream started at 0 that fails at 5 ends with the count still 2, while
    // one that fails at 30 restarts with the count at 1.
    int at = 0;
};

// Written straight into the LiveState before the first event, so a row can begin in the middle of
// a story, such as with both restarts used up, without playing the events that lead there. Empty
// braces leave both defaults.
struct Staged
{
    bool hostWantsLive = false;
    int streamRestartCount = 0;
};

// The first four values have no default, so a row should spell them all out. A row that leaves out
// the fifth asserts that liveSince is empty at the end.
struct Expected
{
    bool hostWantsLive;
    bool goLivePending;
    bool busy; // with the output idle
    int streamRestartCount;
    bool liveSinceSet = false;
};

// Filled by position in the table, so the order of the members is the order of the values in each
// row. The name becomes the row's tag in the test output.
struct StreamCase
{
    const char *name;
    Staged staged;
    std::vector<Event> events;
    const char *trace;
    Expected end;
};

// The words the traces use for the step that streamStopped chose.
const char *stepName(LiveState::StopStep step)
{
    switch (step) {
    case LiveState::StopStep::CloseFirst:
        return "close";
    case LiveState::StopStep::Restart:
        return "restart";
    case LiveState::StopStep::OfferReconnect:
        return "offer";
    case LiveState::StopStep::End:
        return "end";
    }
    // Reached only by a value outside the four enumerators. The mark matches no expected trace, so
    // such a step fails its row.
    return "?";
}

// Plays the events in order on the caller's state, which the caller then inspects, and returns the
// answers joined by commas.
QString run(LiveState &state, const std::vector<Event> &events)
{
    // Read once, so the distances between events are exactly those of the table, however slowly
    // the loop runs.
    const Clock::time_point t0 = Clock::now();
    QStringList trace;
    for (const Event &e : events) {
        const Clock::time_point now = t0 + seconds(e.at);
        switch (e.kind) {
        case GoLive:
            // The number is what a later Succeeded or Failed must carry to be taken. Forgetting
            // uses up a number too: after GoLive (1) and Forget, the next GoLive answers 3, and a
            // late failure of 1 is dropped.
            trace << QString::number(state.goLiveRequested());
            break;
        case Succeeded:
            trace << (state.goLiveSucceeded(e.arg) ? "ok" : "dropped");
            break;
        case Failed:
            trace << (state.goLiveFailed(e.arg) ? "failed" : "dropped");
            break;
        case Forget:
            trace << (state.forgetGoLive() ? "forgot pending" : "forgot");
            break;
        case Request:
            state.streamRequested();
            break;
        case Accept:
        case Refuse:
            state.startAccepted(e.kind == Accept);
            break;
        case Stop:
            state.stopRequested();
            break;
        case Started:
            trace << (state.streamStarted(now) ? "live" : "cancelled");
            break;
        case Stopped:
        case StoppedNoHandler: {
            // A variable of its own because streamStopped may replace the code. A failed output is
            // first closed with -2; the stop that follows arrives with 0, yet the trace shows
            // "restart -2", the code of the original failure. The call therefore stands in a
            // statement before the one that prints the code.
            int code = e.arg;
            const char *step = stepName(state.streamStopped(code, e.kind == Stopped, now));
            trace << QStringLiteral("%1 %2").arg(step).arg(code);
            break;
        }
        case Offered:
            state.reconnectOffered();
            break;
        case Ended:
            trace << (state.streamEnded(e.arg) ? "report" : "quiet");
            break;
        case Delay:
            // The count is in milliseconds: attempt 1 gives 1000, attempts 2 and 3 give 3000.
            trace << QString::number(state.reconnectDelay(e.arg).count());
            break;
        case Schedule:
            // The ticket that Due hands back. After two Schedules only ticket 2 is due, and ticket
            // 1 is dropped.
            trace << QString::number(state.reconnectScheduled());
            break;
        case Due:
            trace << (state.reconnectDue(e.arg) ? "due" : "dropped");
            break;
        }
    }
    return trace.join(QStringLiteral(", "));
}

// These appear in the traces by their numeric values, -2 for the failed connection and -5 for the
// dropped one. The first leads to a restart while restarts are left, the second to the offer to
// reconnect.
const int bad = OBS_OUTPUT_CONNECT_FAILED;
const int dropped = OBS_OUTPUT_DISCONNECTED;

// clang-format off
const std::vector<StreamCase> streamCases = {
    {"go-live result of the latest request", {},
     {{GoLive}, {Succeeded, 1}}, "1, ok", {true, false, false, 0}},
    {"go-live failure clears the intent", {},
     {{GoLive}, {Failed, 1}}, "1, failed", {false, false, false, 0}},
    {"a result after a logout is dropped", {},
     {{GoLive}, {Forget}, {Succeeded, 1}}, "1, forgot pending, dropped", {false, false, false, 0}},
    {"a late failure of a forgotten request keeps the new one", {},
     {{GoLive}, {Forget}, {GoLive}, {Failed, 1}, {Succeeded, 3}},
     "1, forgot pending, 3, dropped, ok", {true, false, false, 0}},
    {"a stop while connecting undoes the start on arrival", {},
     {{Request}, {Accept}, {Stop}, {Started}}, "cancelled", {false, false, false, 0}},
    {"a start after a cancelled one stays live", {},
     {{Request}, {Accept}, {Stop}, {Request}, {Accept}, {Started}}, "live", {true, false, false, 0, true}},
    {"connecting counts as busy", {},
     {{Request}, {Accept}}, "", {true, false, true, 0}},
    {"a refused start is not busy", {},
     {{Request}, {Refuse}}, "", {true, false, false, 0}},
    {"a failed output is closed first, then restarted with its code", {},
     {{Request}, {Accept}, {Started}, {Stopped, bad, 5}, {Stopped, 0, 5}},
     "live, close -2, restart -2", {true, false, false, 1}},
    {"closing a failed output counts as busy", {},
     {{Request}, {Accept}, {Started}, {Stopped, bad, 5}},
     "live, close -2", {true, false, true, 0, true}},
    {"without a handler the failure restarts at once", {true},
     {{StoppedNoHandler, bad}}, "restart -2", {true, false, false, 1}},
    {"restarts used up: the failure is reported", {true, 2},
     {{StoppedNoHandler, bad}, {Ended, bad}}, "end -2, report", {false, false, false, 0}},
    {"a stream that failed soon after its restart stays in the row", {true, 2},
     {{Request}, {Accept}, {Started, 0, 0}, {StoppedNoHandler, bad, 5}},
     "live, end -2", {true, false, false, 2}},
    {"a stream live for the stable time earns its restarts again", {true, 2},
     {{Request}, {Accept}, {Started, 0, 0}, {StoppedNoHandler, bad, 30}},
     "live, restart -2", {true, false, false, 1}},
    {"the ingest drops the stream: reconnect offered", {true, 1},
     {{StoppedNoHandler, dropped}, {Offered}}, "offer -5", {false, false, false, 0}},
    {"a drop the host did not want is quiet", {},
     {{StoppedNoHandler, dropped}, {Ended, dropped}}, "end -5, quiet", {false, false, false, 0}},
    {"a normal stop keeps the intent of a new start", {true},
     {{Stopped, 0}, {Ended, 0}}, "end 0, quiet", {true, false, false, 0}},
    {"the host's stop soon after a restart ends the row of restarts", {true, 1},
     {{Request}, {Accept}, {Started, 0, 0}, {Forget}, {Stop}, {Stopped, 0, 5}, {Ended, 0}},
     "live, forgot, end 0, quiet", {false, false, false, 0}},
    {"a new go-live starts a new row of restarts", {false, 1},
     {{Request}, {Accept}, {Started, 0, 0}, {GoLive}}, "live, 1", {true, true, false, 0}},
    {"connecting again waits 1 s, then 3 s", {},
     {{Delay, 1}, {Delay, 2}, {Delay, 3}}, "1000, 3000, 3000", {false, false, false, 0}},
    {"waiting to connect again counts as busy", {true},
     {{Schedule}}, "1", {true, false, true, 0}},
    {"the wait has passed: connect", {true},
     {{Schedule}, {Due, 1}}, "1, due", {true, false, false, 0}},
    {"a stop during the wait cancels the connection", {true},
     {{Schedule}, {Forget}, {Due, 1}}, "1, forgot pending, dropped", {false, false, false, 0}},
    {"a newer wait replaces an older one", {true},
     {{Schedule}, {Schedule}, {Due, 1}, {Due, 2}}, "1, 2, dropped, due", {true, false, false, 0}},
};
// clang-format on

struct ChatCase
{
    // Shown as the row's tag in the test output.
    const char *name;
    // Each entry: 'o' open, 'r' open as a reconnect, 'c' close, 'e' room entered, a number: a
    // reconnect asked for at that minute.
    std::vector<const char *> events;
    // One answer for each entry except 'e', which adds none: the session number after 'o', 'r' or
    // 'c', and yes or no for a reconnect.
    const char *trace;
};

// clang-format off
const std::vector<ChatCase> chatCases = {
    {"sessions are numbered; none after the close",
     {"o", "c", "o"}, "1, 0, 2"},
    {"three reconnects in a row, then the host is asked",
     {"o", "0", "0", "0", "0"}, "1, yes, yes, yes, no"},
    {"a room entry re-arms the three attempts",
     {"o", "0", "0", "0", "e", "0"}, "1, yes, yes, yes, yes"},
    {"a server that admits and drops: ten within ten minutes",
     {"0", "e", "0", "e", "0", "e", "0", "e", "0", "e", "0", "e", "0", "e", "0", "e", "0", "e",
      "0", "e", "1"},
     "yes, yes, yes, yes, yes, yes, yes, yes, yes, yes, no"},
    {"reconnects older than ten minutes no longer count",
     {"0", "e", "0", "e", "0", "e", "0", "e", "0", "e", "0", "e", "0", "e", "0", "e", "0", "e",
      "0", "e", "11"},
     "yes, yes, yes, yes, yes, yes, yes, yes, yes, yes, yes"},
    {"a session the host opens forgets the reconnects",
     {"0", "e", "0", "e", "0", "e", "0", "e", "0", "e", "0", "e", "0", "e", "0", "e", "0", "e",
      "0", "e", "o", "1"},
     "yes, yes, yes, yes, yes, yes, yes, yes, yes, yes, 1, yes"},
    {"an automatic reconnect keeps them",
     {"0", "e", "0", "e", "0", "e", "0", "e", "0", "e", "0", "e", "0", "e", "0", "e", "0", "e",
      "0", "e", "r", "1"},
     "yes, yes, yes, yes, yes, yes, yes, yes, yes, yes, 1, no"},
};
// clang-format on

} // namespace

// Both tests are driven by data: the function ending in _data fills the rows, and the test then
// runs once for each.
class TestLiveState : public QObject
{
    Q_OBJECT

private slots:
    void stream_data()
    {
        // Only the index goes through the test's data table. The structs stay in their vectors and
        // need no registration as meta types.
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(streamCases.size()); ++i)
            QTest::newRow(streamCases[i].name) << i;
    }

    // Stages the state, plays the events, then checks the trace before the fields. A wrong trace
    // ends the row there, so the first difference reported is the earliest one.
    void stream()
    {
        QFETCH(int, row);
        const StreamCase &c = streamCases[size_t(row)];
        LiveState state;
        state.hostWantsLive = c.staged.hostWantsLive;
        state.streamRestartCount = c.staged.streamRestartCount;
        QCOMPARE(run(state, c.events), QString::fromUtf8(c.trace));
        QCOMPARE(state.hostWantsLive, c.end.hostWantsLive);
        QCOMPARE(state.goLivePending, c.end.goLivePending);
        // With the output idle, only the state's own reasons count: a start under way, a failed
        // output being closed, or a wait to connect again.
        QCOMPARE(state.busy(false), c.end.busy);
        QCOMPARE(state.streamRestartCount, c.end.streamRestartCount);
        QCOMPARE(state.liveSince.has_value(), c.end.liveSinceSet);
        // An active output is busy whatever the row left behind, even after a refused start.
        QVERIFY(state.busy(true));
    }

    void chat_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(chatCases.size()); ++i)
            QTest::newRow(chatCases[i].name) << i;
    }

    // The session numbers and the reconnect limits are checked through the trace alone; no field
    // is compared afterwards.
    void chat()
    {
        QFETCH(int, row);
        const ChatCase &c = chatCases[size_t(row)];
        LiveState state;
        const Clock::time_point t0 = Clock::now();
        QStringList trace;
        // Each entry becomes a QString, so the comparisons below are of text and not of pointers.
        for (const QString event : c.events) {
            if (event == "o" || event == "r") {
                // A row may open a session while another is open; the old one is closed first, so
                // openChatSession starts with none open.
                if (state.chatSessionOpen())
                    state.closeChatSession();
                // The flag tells an automatic reconnect from the host's own start. After ten
                // reconnects at minute 0, 'o' lets the one at minute 1 through, while 'r' keeps
                // the ten and it is refused.
                state.openChatSession(event == "r");
                trace << QString::number(state.chatSession());
            } else if (event == "c") {
                state.closeChatSession();
                // Reads 0, as no session is open. The numbering goes on all the same, so "o", "c",
                // "o" gives 1, 0, 2.
                trace << QString::number(state.chatSession());
            } else if (event == "e") {
                state.roomEntered();
            } else {
                // The entry is taken as minutes since the start. Ten reconnects at minute 0 refuse
                // one at minute 1 but not one at minute 11. Text that is no number converts to 0,
                // so a new letter needs its own branch above.
                const auto now = t0 + std::chrono::minutes(event.toInt());
                trace << (state.takeChatReconnect(now) ? "yes" : "no");
            }
        }
        QCOMPARE(trace.join(QStringLiteral(", ")), QString::fromUtf8(c.trace));
    }
};

// Runs with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TestLiveState)
#include "tst_livestate.moc"
