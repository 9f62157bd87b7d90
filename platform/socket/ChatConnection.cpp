/*
 * Runs one framed TCP connection: it connects, queues outgoing frames, matches replies to waiting
 * requests by sequence number and passes pushes on. Public calls only post work to the io_context,
 * and all state is touched there without locks, so its handlers must not run concurrently. Every
 * posted or asynchronous step holds a shared pointer to the connection, which must therefore be
 * owned by one before its first call. All endings meet in shutdown, which acts once.
 */
#include "platform/socket/ChatConnection.h"

ChatConnection::ChatConnection(asio::io_context &io, LostHandler onLost, PushHandler onPush)
    : io_(io)
    , socket_(io)
    , connectTimer_(io)
    , lingerTimer_(io)
    , onLost_(std::move(onLost))
    , onPush_(std::move(onPush))
{}

// onConnected runs on the io_context after reading has started. It isn't called if the connect
// fails, times out or is overtaken by a close; the first two go to the loss handler instead.
void ChatConnection::open(const asio::ip::tcp::endpoint &endpoint,
                          std::chrono::milliseconds timeout, std::function<void()> onConnected)
{
    asio::post(io_, [self = shared_from_this(), endpoint, timeout,
                     onConnected = std::move(onConnected)]() mutable {
        if (self->closed_)
            return;
        self->connectTimer_.expires_after(timeout);
        self->connectTimer_.async_wait([self](const std::error_code &error) {
            // Cancelling can come too late for a timer that has already expired, so connected_ is
            // checked as well.
            if (!error && !self->connected_)
                self->shutdown(true, "connect timed out");
        });
        self->socket_.async_connect(
            endpoint, [self, onConnected = std::move(onConnected)](const std::error_code &error) {
                self->connectTimer_.cancel();
                // After a time-out or close, shutdown has closed the socket and this handler still
                // runs, with nothing left to do.
                if (self->closed_)
                    return;
                if (error) {
                    self->shutdown(true, "connect failed: " + error.message());
                    return;
                }
                asio::error_code ignored;
                self->socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
                self->connected_ = true;
                self->readNext();
                if (onConnected)
                    onConnected();
            });
    });
}

void ChatConnection::close(std::chrono::milliseconds lingerTimeout)
{
    // connected_ stays as it is until the posted work runs: frames the caller sent just before
    // are queued ahead of it and still go out.
    asio::post(
        io_, [self = shared_from_this(), lingerTimeout] { self->closeGracefully(lingerTimeout); });
}

// Ends the connection at once, without sending what is still queued, and reports the loss unless a
// graceful close is already under way.
void ChatConnection::fail(const std::string &why)
{
    asio::post(io_, [self = shared_from_this(), why] { self->shutdown(true, why); });
}

// The handler runs on the io_context with one outcome: Replied with the payload, or TimedOut or
// Lost with an empty string.
void ChatConnection::request(uint16_t command, uint16_t subCommand, std::string body,
                             std::chrono::milliseconds timeout, ReplyHandler handler)
{
    asio::post(io_, [self = shared_from_this(), command, subCommand, body = std::move(body),
                     timeout, handler = std::move(handler)]() mutable {
        self->startRequest(command, subCommand, std::move(body), timeout, std::move(handler));
    });
}

void ChatConnection::sendOneWay(uint16_t command, uint16_t subCommand, std::string body)
{
    asio::post(io_, [self = shared_from_this(), command, subCommand, body = std::move(body)] {
        // There is no handler to tell, so a frame that can't be sent is dropped silently.
        if (!self->connected_ || body.size() > Frame::MaxPayload)
            return;
        Frame frame;
        frame.command = command;
        frame.subCommand = subCommand;
        frame.sequence = self->nextSequence_++;
        frame.payload = body;
        self->enqueue(std::move(frame));
    });
}

void ChatConnection::startRequest(uint16_t command, uint16_t subCommand, std::string body,
                                  std::chrono::milliseconds timeout, ReplyHandler handler)
{
    // An oversized body also ends as Lost, though the connection itself stays up.
    if (!connected_ || body.size() > Frame::MaxPayload) {
        handler(Outcome::Lost, std::string());
        return;
    }
    Frame frame;
    frame.command = command;
    frame.subCommand = subCommand;
    frame.sequence = nextSequence_++;
    if (nextSequence_ == 0) // 0 marks pushes
        nextSequence_ = 1;
    frame.payload = std::move(body);

    Pending pending;
    pending.command = command;
    pending.subCommand = subCommand;
    pending.handler = std::move(handler);
    pending.timer = std::make_unique<asio::steady_timer>(io_, timeout);
    const uint32_t sequence = frame.sequence;
    // The wait captures the sequence number rather than the entry, which a reply may have erased
    // by the time it fires.
    pending.timer->async_wait([self = shared_from_this(), sequence](const std::error_code &error) {
        if (error)
            return;
        auto it = self->pending_.find(sequence);
        if (it == self->pending_.end())
            return;
        // The handler is moved out and its entry erased before the call, so the request can't be
        // completed a second time.
        ReplyHandler handler = std::move(it->second.handler);
        self->pending_.erase(it);
        handler(Outcome::TimedOut, std::string());
    });
    pending_.emplace(sequence, std::move(pending));
    enqueue(std::move(frame));
}

void ChatConnection::enqueue(Frame frame)
{
    // The front frame is the one being written. A size of 1 after the push means no write was
    // running; with 2 or more, the running write's completion starts the next, so frames never
    // interleave.
    writeQueue_.push_back(frame.encode());
    if (writeQueue_.size() == 1)
        writeNext();
}

void ChatConnection::writeNext()
{
    // asio doesn't copy the buffer, so the front frame must stay in the queue until its write has
    // completed.
    asio::async_write(socket_, asio::buffer(writeQueue_.front()),
                      [self = shared_from_this()](const std::error_code &error, std::size_t) {
                          if (self->closed_)
                              return;
                          if (error) {
                              self->shutdown(true, "write failed: " + error.message());
                              return;
                          }
                          self->writeQueue_.pop_front();
                          if (!self->writeQueue_.empty()) {
                              self->writeNext();
                          } else if (self->closing_) {
                              // During a graceful close the queue has just run empty, so our end
                              // of the stream can be sent now.
                              asio::error_code ignored;
                              self->socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
                          }
                      });
}

void ChatConnection::readNext()
{
    socket_.async_read_some(
        asio::buffer(readBuffer_),
        [self = shared_from_this()](const std::error_code &error, std::size_t size) {
            if (self->closed_)
                return;
            if (error) {
                // During a graceful close this is the expected end, and shutdown then reports no
                // loss despite the true.
                self->shutdown(true, error == asio::error::eof ? "closed by the server"
                                                               : "read failed: " + error.message());
                return;
            }
            if (self->closing_) { // what the peer still sends is no longer wanted
                // Reading goes on only to notice the peer's end; the bytes are discarded.
                self->readNext();
                return;
            }
            // A read may bring part of a frame or several at once. The decoder keeps the
            // incomplete rest, and the loop hands over each complete frame.
            self->decoder_.append(self->readBuffer_.data(), size);
            Frame frame;
            FrameDecoder::Status status;
            while (!self->closed_ &&
                   (status = self->decoder_.next(frame)) == FrameDecoder::Status::FrameReady)
                self->handleFrame(frame);
            // A push or reply handler may have led to a shutdown, after which no new read may
            // start.
            if (self->closed_)
                return;
            if (status == FrameDecoder::Status::Error) {
                self->shutdown(true, "bad frame: " + self->decoder_.error());
                return;
            }
            self->readNext();
        });
}

void ChatConnection::handleFrame(Frame &frame)
{
    if (frame.kind == Frame::Push) {
        // The push handler gets the frame by reference, and the read loop reuses that frame for
        // the next one.
        if (onPush_)
            onPush_(frame);
        return;
    }
    if (frame.kind != Frame::Reply)
        return; // the server sends no requests; ignore them
    auto it = pending_.find(frame.sequence);
    // A reply to nothing we asked, or under another command, is ignored; the request then times
    // out.
    if (it == pending_.end() || it->second.command != frame.command ||
        it->second.subCommand != frame.subCommand)
        return;
    // If the timer has already expired, its handler still runs but finds no entry under this
    // sequence number.
    it->second.timer->cancel();
    ReplyHandler handler = std::move(it->second.handler);
    pending_.erase(it);
    handler(Outcome::Replied, frame.payload);
}

// Moves from connected to closing, and shutdown later completes the move to closed. A repeated
// close changes nothing, not even the linger time-out.
void ChatConnection::closeGracefully(std::chrono::milliseconds lingerTimeout)
{
    if (closed_ || closing_)
        return;
    if (!connected_) { // still connecting: nothing was sent
        shutdown(false, "closed");
        return;
    }
    // The close is quiet: whatever ends the connection from here on reports no loss.
    closing_ = true;
    connected_ = false; // takes no further frames
    // Replies would be discarded from now on, so waiting requests end as Lost at once, even if
    // their frames still go out.
    endPending();
    // A peer that neither reads nor ends its side must not keep the socket open.
    lingerTimer_.expires_after(lingerTimeout);
    // An error means that shutdown cancelled the timer because the connection ended in time.
    lingerTimer_.async_wait([self = shared_from_this()](const std::error_code &error) {
        if (!error)
            self->shutdown(false, "close timed out");
    });
    // Our end goes out behind the last queued frame (writeNext sends it otherwise); the peer's
    // end then reaches readNext, which closes the socket. Closing at once would drop frames still
    // queued, and closing with unread data would reset the connection.
    if (writeQueue_.empty()) {
        asio::error_code ignored;
        socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    }
}

void ChatConnection::endPending()
{
    // Waiting requests end now rather than at their time-outs.
    std::map<uint32_t, Pending> pending;
    // pending_ is emptied before any handler runs, so a handler or an expired timer finds no
    // request that is already being ended.
    pending.swap(pending_);
    for (auto &entry : pending) {
        entry.second.timer->cancel();
        entry.second.handler(Outcome::Lost, std::string());
    }
}

// The single way to the closed state. Nothing here clears closed_ again, so a new connection needs
// a new object.
void ChatConnection::shutdown(bool reportLoss, const std::string &why)
{
    if (closed_)
        return;
    // Set before anything else: the cancelled operations still call their handlers later, and
    // those return on seeing it.
    closed_ = true;
    connected_ = false;
    asio::error_code ignored;
    connectTimer_.cancel();
    lingerTimer_.cancel();
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    // Waiting requests learn of the end before the loss handler does.
    endPending();
    // closing_ keeps a requested close quiet, whatever error finally ended it.
    if (reportLoss && !closing_ && onLost_)
        onLost_(this, why);
}
