#pragma once

#include <asio.hpp>

#include <functional>
#include <memory>
#include <string>

// One connection of the control interface: each line is a JSON command (castrel_server
// ControlCommand), each answered by one JSON line.
class ControlSession : public std::enable_shared_from_this<ControlSession>
{
public:
    using CommandHandler = std::function<std::string(const std::string &line)>;

    ControlSession(asio::ip::tcp::socket socket, CommandHandler onCommand);
    void start();

private:
    void readLine();

    asio::ip::tcp::socket socket_;
    CommandHandler onCommand_;
    asio::streambuf buffer_;
    std::string reply_;
};
