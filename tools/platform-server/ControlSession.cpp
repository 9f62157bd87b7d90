/*
 * Serves one control connection as a cycle: read a line, pass it to the handler, write the answer,
 * then read again. The next read starts only after the write, so answers keep the order of the
 * commands. Each pending operation holds a shared pointer to the session, which therefore lives
 * until an error ends the cycle.
 */
#include "ControlSession.h"

#include <istream>

namespace {
// Control lines are short; a longer one ends the control connection.
constexpr std::size_t MaxLine = 4 * 1024 * 1024;
} // namespace

ControlSession::ControlSession(asio::ip::tcp::socket socket, CommandHandler onCommand)
    : socket_(std::move(socket))
    , onCommand_(std::move(onCommand))
    , buffer_(MaxLine)
{}

void ControlSession::start()
{
    readLine();
}

void ControlSession::readLine()
{
    asio::async_read_until(socket_, buffer_, '\n',
                           [self = shared_from_this()](const std::error_code &error, std::size_t) {
                               if (error)
                                   return; // closed, or a line beyond the limit
                               std::istream stream(&self->buffer_);
                               std::string line;
                               std::getline(stream, line);
                               // Kept in a member because asio::buffer only points at the string,
                               // which must outlive the write.
                               self->reply_ = self->onCommand_(line) + "\n";
                               asio::async_write(
                                   self->socket_, asio::buffer(self->reply_),
                                   [self](const std::error_code &writeError, std::size_t) {
                                       if (!writeError)
                                           self->readLine();
                                   });
                           });
}
