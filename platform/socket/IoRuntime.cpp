#include "platform/socket/IoRuntime.h"

#include <cstdlib>

IoRuntime &IoRuntime::instance()
{
    static IoRuntime *runtime = [] {
        auto *created = new IoRuntime;
        std::atexit([] { instance().stop(); });
        return created;
    }();
    return *runtime;
}

IoRuntime::IoRuntime()
    : work_(asio::make_work_guard(io_))
    , thread_([this] { io_.run(); })
{}

void IoRuntime::stop()
{
    work_.reset();
    io_.stop();
    // A callback that ends the process runs on this thread; it cannot join itself.
    if (inRuntimeThread())
        thread_.detach();
    else if (thread_.joinable())
        thread_.join();
}
