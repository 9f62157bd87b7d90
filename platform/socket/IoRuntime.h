#pragma once

#include <asio.hpp>

#include <thread>

// The socket library's own thread: one Asio context that runs the chat connection, its timers and
// every callback of it, so callbacks arrive in order and never on a caller's thread. Started on
// first use. The thread is stopped and joined at exit, but the context itself is never destroyed:
// process-wide objects holding timers or sockets (heartbeat services, the registry) may be
// destroyed after it in any order.
class IoRuntime
{
public:
    static IoRuntime &instance();
    asio::io_context &context() { return io_; }
    bool inRuntimeThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    IoRuntime();
    void stop();

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread thread_;
};
