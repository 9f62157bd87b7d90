#pragma once

#include <QtGlobal>

#include <chrono>
#include <deque>
#include <optional>
#include <vector>

// The state of the main window's way to being live, and every transition of it; the main window
// (studio/mainwindow_live.cpp, mainwindow_chat.cpp) does the work each transition calls for:
// requests, the output, alerts. GUI thread only. docs/going-live.md tells the whole story.
//
// The fields are public so that tests can stage a state; the program changes them only through
// the transitions below.
class LiveState
{
public:
    using Clock = std::chrono::steady_clock;

    // ---- The host's intent and the go-live request -------------------------------------------
    // The host asked to go live (GoToLive): the request's number; results of older ones are
    // dropped. A new go-live also starts a new row of restarts.
    int goLiveRequested();
    // A go-live result arrived: false when it is not the latest request's (nothing to do).
    // Success leaves the intent; failure clears it.
    bool goLiveSucceeded(int request);
    bool goLiveFailed(int request);
    // The host stopped, logged out or closed the window: the intent, the restarts and a
    // connection waiting to be made again are cleared and a request in flight forgotten. True when
    // a request was in flight or a connection was waiting.
    bool forgetGoLive();

    // ---- The stream output --------------------------------------------------------------------
    // StartStreaming: the host wants the stream; accepted says whether the output took the start.
    void streamRequested();
    void startAccepted(bool accepted);
    // StopStreaming: an output still connecting cannot be stopped yet, its start is undone on
    // arrival.
    void stopRequested();
    // The output reports its start: false when the host stopped meanwhile (stop it again).
    bool streamStarted(Clock::time_point now);
    // What the window does with an output's stop.
    enum class StopStep {
        CloseFirst,     // a failed output: close its connection, the stop is handled after that
        Restart,        // the host still wants it: start again (restart count already counted)
        OfferReconnect, // the ingest dropped the stream: the host is offered "重连"
        End,            // the stream has ended (streamEnded)
    };
    // The output stopped with code (0 or an engine stop code); code becomes the stop code to
    // report. canClose: an output handler exists that can close the connection.
    StopStep streamStopped(int &code, bool canClose, Clock::time_point now);
    // The host is offered the reconnect: intent and restarts are cleared.
    void reconnectOffered();
    // The stream ended for good with code: true when it failed while the host wanted it (the host
    // is told); the intent and the restarts are then cleared.
    bool streamEnded(int code);
    // The output streams, starts, is being closed or waits to connect again: the host can only
    // stop.
    bool busy(bool outputActive) const;

    // ---- Connecting again ---------------------------------------------------------------------
    // A restart or the host's "重连" waits before it connects, so that the ingest can let go of
    // the dropped connection first (it refuses a second publisher of a stream it still holds).
    // attempt counts from 1; the delays grow, the last one holds for any later attempt.
    std::chrono::milliseconds reconnectDelay(int attempt) const;
    // The wait begins: the ticket to hand to reconnectDue when it has passed.
    int reconnectScheduled();
    // The wait of ticket has passed: true when the connection is still to be made (nobody
    // stopped meanwhile and no newer wait replaced it).
    bool reconnectDue(int ticket);

    // ---- The live chat session ----------------------------------------------------------------
    // A new session's number; one that is not an automatic reconnect (a stream start, the host's
    // "重连") also forgets the reconnects counted so far. End a running one first.
    quint64 openChatSession(bool reconnecting);
    void closeChatSession();
    bool chatSessionOpen() const { return chatSessionIsOpen; }
    // The running session's number, 0 when none runs.
    quint64 chatSession() const { return chatSessionIsOpen ? chatSessionCounter : 0; }
    // The room was entered: the attempts in a row start again.
    void roomEntered();
    // The session failed: true (and counted) when an automatic reconnect is allowed, false when
    // the host must be asked.
    bool takeChatReconnect(Clock::time_point now);

    // Automatic chat reconnects allowed in a row, and within chatReconnectWindow.
    static constexpr int maxChatReconnectsInRow = 3;
    static constexpr std::size_t maxChatReconnects = 10;
    static constexpr std::chrono::minutes chatReconnectWindow{10};
    // Automatic stream restarts in a row after a stop code.
    static constexpr int maxStreamRestarts = 2;
    // The waits before connecting again, by attempt (reconnectDelay).
    std::vector<std::chrono::milliseconds> reconnectDelays{std::chrono::seconds(1),
                                                           std::chrono::seconds(3)};
    // A connection waits to be made again; reconnectTicket numbers the waits.
    bool reconnectPending = false;
    int reconnectTicket = 0;

    // The host's intent: set by a go-live and a stream start, cleared by a stop, a logout, a
    // failure or the close. A stream that starts or stops without it is neither kept nor restarted.
    bool hostWantsLive = false;
    // A go-live request is in flight; goLiveRequest numbers them.
    bool goLivePending = false;
    int goLiveRequest = 0;
    // The output accepted a start and has reported neither its start nor its stop yet.
    bool streamStarting = false;
    // A stop came while the output was connecting: its start is stopped on arrival.
    bool startCancelled = false;
    // The stop code of a failed output whose connection is being closed (0: none).
    int closingStopCode = 0;
    // Automatic restarts in a row. A restart whose stream then stays live for stableLiveTime ends
    // the row; a stream that fails soon after its restart is still in it.
    int streamRestartCount = 0;
    // Since the current stream's start (none while no stream is live).
    std::optional<Clock::time_point> liveSince;
    std::chrono::milliseconds stableLiveTime{30000};
    // Chat sessions are numbered; chatSessionIsOpen while one runs.
    quint64 chatSessionCounter = 0;
    bool chatSessionIsOpen = false;
    // Automatic chat reconnects in a row (reset by a room entry), and when those of the last
    // chatReconnectWindow were made: these end the loop on a server that admits and drops.
    int chatReconnectCount = 0;
    std::deque<Clock::time_point> chatReconnectTimes;
};
