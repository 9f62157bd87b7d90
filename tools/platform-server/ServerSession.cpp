/*
 * Runs one connection as two chains of asynchronous calls: a read loop that feeds received bytes
 * to the decoder and hands on complete frames, and a queue that writes encoded frames in order.
 * Either chain can end in close(), which reports the reason once. Pending operations hold a
 * shared_ptr to the session, so one must own it before start().
 */
#include "ServerSession.h"

ServerSession::ServerSession(asio::ip::tcp::socket socket, int id, FrameHandler onFrame,
                             ClosedHandler onClosed)
    : socket_(std::move(socket))
    , id_(id)
    , onFrame_(std::move(onFrame))
    , onClosed_(std::move(onClosed))
{}

void ServerSession::start()
{
    asio::error_code ignored;
    socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
    readNext();
}

void ServerSession::send(const Frame &frame)
{
    if (closed_)
        return;
    writeQueue_.push_back(frame.encode());
    // The front entry stays queued while it is written, so a size of 1 means no write is running.
    // Otherwise the running write's handler reaches the new frame; overlapping writes could mix
    // their bytes.
    if (writeQueue_.size() == 1)
        writeNext();
}

void ServerSession::close(const std::string &why)
{
    if (closed_)
        return;
    // Set before the callback, so a nested close() returns at once and handlers of cancelled
    // operations do nothing.
    closed_ = true;
    asio::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    if (onClosed_)
        onClosed_(this, why);
}

void ServerSession::closeWhenSent(const std::string &why)
{
    if (writeQueue_.empty()) {
        close(why);
        return;
    }
    closeWhenSent_ = true;
    closeWhy_ = why;
}

void ServerSession::readNext()
{
    socket_.async_read_some(
        asio::buffer(readBuffer_),
        [self = shared_from_this()](const std::error_code &error, std::size_t size) {
            if (self->closed_)
                return;
            if (error) {
                self->close(error == asio::error::eof ? "closed by the client" : error.message());
                return;
            }
            self->decoder_.append(self->readBuffer_.data(), size);
            Frame frame;
            FrameDecoder::Status status;
            // One read can complete several frames or none. onFrame_ may close the session, so
            // closed_ is tested before each further frame.
            while (!self->closed_ &&
                   (status = self->decoder_.next(frame)) == FrameDecoder::Status::FrameReady)
                self->onFrame_(*self, frame);
            if (self->closed_)
                return;
            if (status == FrameDecoder::Status::Error) {
                self->close("bad frame: " + self->decoder_.error());
                return;
            }
            self->readNext();
        });
}

void ServerSession::writeNext()
{
    asio::async_write(socket_, asio::buffer(writeQueue_.front()),
                      [self = shared_from_this()](const std::error_code &error, std::size_t) {
                          if (self->closed_)
                              return;
                          if (error) {
                              self->close(error.message());
                              return;
                          }
                          self->writeQueue_.pop_front();
                          if (!self->writeQueue_.empty())
                              self->writeNext();
                          else if (self->closeWhenSent_)
                              self->close(self->closeWhy_);
                      });
}
