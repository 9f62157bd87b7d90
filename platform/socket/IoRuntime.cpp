#include "platform/socket/IoRuntime.h"

IoRuntime &IoRuntime::instance()
{
    static IoRuntime runtime;
    return runtime;
}

IoRuntime::IoRuntime()
    : work_(asio::make_work_guard(io_))
    , thread_([this] { io_.run(); })
{
}

IoRuntime::~IoRuntime()
{
    work_.reset();
    io_.stop();
    // A callback that ends the process runs on this thread; it cannot join itself.
    if (inRuntimeThread())
        thread_.detach();
    else if (thread_.joinable())
        thread_.join();
}
