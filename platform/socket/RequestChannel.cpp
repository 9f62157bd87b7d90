/*
 * Asynchronous Asio operations become blocking calls with a deadline here. Each step starts an
 * operation whose handler fills local variables and sets done, then runUntilDone drives the
 * private context until that happens. open() has to succeed before call(), which writes one frame
 * and lets readReply pick out the matching answer. A step that times out closes the socket, so
 * later calls on the channel fail.
 */
#include "platform/socket/RequestChannel.h"

#include <google/protobuf/message.h>

using Clock = std::chrono::steady_clock;

RequestChannel::RequestChannel(const SocketOptions &options)
    : options_(options)
    , socket_(io_)
{}

RequestChannel::~RequestChannel()
{
    asio::error_code ignored;
    socket_.close(ignored);
}

// done is a local of the caller that the handlers write through a reference, so no handler may
// outlive this function.
bool RequestChannel::runUntilDone(const bool &done, Clock::time_point deadline,
                                  const std::function<void()> &cancel)
{
    // A context that ran out of work stays stopped, and the next run would return at once without
    // this restart.
    io_.restart();
    while (!done && io_.run_one_until(deadline) > 0) {
    }
    if (done)
        return true;
    // Out of time: cancel what is outstanding and let its handlers finish.
    if (cancel)
        cancel();
    // Closing the socket makes its pending operations finish with an error, so their handlers
    // become ready to run.
    asio::error_code ignored;
    socket_.close(ignored);
    io_.restart();
    // Runs the aborted handlers now, while the caller's variables they refer to still exist.
    io_.run();
    return false;
}

bool RequestChannel::open()
{
    if (options_.requestHost.empty() || options_.requestPort == 0) {
        error_ = "no request server configured";
        return false;
    }
    // One deadline covers both resolving and connecting: of 5000 ms, a lookup taking 3000 leaves
    // 2000 for the connection.
    const auto deadline = Clock::now() + std::chrono::milliseconds(options_.connectTimeoutMs);
    asio::ip::tcp::resolver resolver(io_);
    bool done = false;
    asio::error_code result = asio::error::timed_out;
    resolver.async_resolve(
        options_.requestHost, std::to_string(options_.requestPort),
        [&](const asio::error_code &error, const asio::ip::tcp::resolver::results_type &results) {
            if (error) {
                result = error;
                done = true;
                return;
            }
            asio::async_connect(socket_, results,
                                [&](const asio::error_code &connectError, const auto &) {
                                    result = connectError;
                                    done = true;
                                });
        });
    if (!runUntilDone(done, deadline, [&resolver] { resolver.cancel(); }) || result) {
        error_ = "cannot connect: " + result.message();
        return false;
    }
    asio::error_code ignored;
    // Sends small frames at once instead of holding them back to merge; a failure costs only
    // delay, so it is ignored.
    socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
    return true;
}

bool RequestChannel::call(uint16_t command, uint16_t subCommand,
                          const google::protobuf::Message &request,
                          google::protobuf::Message &reply)
{
    badReply_ = false;
    Frame frame;
    frame.command = command;
    frame.subCommand = subCommand;
    // Numbers run on across the calls of one channel, 1 then 2 then 3, which lets readReply tell a
    // reply from one to an earlier request.
    frame.sequence = nextSequence_++;
    // Required fields are checked first, so the partial serialization has nothing left to complain
    // about. An oversized payload is refused before a byte is sent.
    if (!request.IsInitialized() || !request.SerializePartialToString(&frame.payload) ||
        frame.payload.size() > Frame::MaxPayload) {
        error_ = "request message incomplete";
        return false;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(options_.requestTimeoutMs);
    // asio::buffer only refers to these bytes, so they must stay alive until the write has
    // finished.
    const std::string bytes = frame.encode();
    bool done = false;
    asio::error_code result = asio::error::timed_out;
    asio::async_write(socket_, asio::buffer(bytes), [&](const asio::error_code &error, size_t) {
        result = error;
        done = true;
    });
    if (!runUntilDone(done, deadline) || result) {
        error_ = "cannot send: " + result.message();
        return false;
    }
    std::string payload;
    if (!readReply(frame.sequence, command, subCommand, payload, deadline))
        return false;
    if (!reply.ParseFromString(payload)) {
        badReply_ = true;
        error_ = "reply did not parse";
        return false;
    }
    return true;
}

bool RequestChannel::readReply(uint32_t sequence, uint16_t command, uint16_t subCommand,
                               std::string &payload, Clock::time_point deadline)
{
    for (;;) {
        Frame frame;
        FrameDecoder::Status status;
        // Empty the decoder before reading again: one read can bring several frames, and bytes
        // left from an earlier call stay in decoder_.
        while ((status = decoder_.next(frame)) == FrameDecoder::Status::FrameReady) {
            // Pushes and stray replies are not for us.
            if (frame.kind == Frame::Reply && frame.sequence == sequence &&
                frame.command == command && frame.subCommand == subCommand) {
                payload = std::move(frame.payload);
                return true;
            }
        }
        if (status == FrameDecoder::Status::Error) {
            error_ = "bad frame: " + decoder_.error();
            return false;
        }
        bool done = false;
        asio::error_code result = asio::error::timed_out;
        size_t received = 0;
        socket_.async_read_some(asio::buffer(readBuffer_),
                                [&](const asio::error_code &error, size_t size) {
                                    result = error;
                                    received = size;
                                    done = true;
                                });
        // Skipped frames do not extend the deadline, so a stream of pushes cannot keep the caller
        // waiting.
        if (!runUntilDone(done, deadline) || result) {
            error_ = "no reply: " + result.message();
            return false;
        }
        decoder_.append(readBuffer_.data(), received);
    }
}
