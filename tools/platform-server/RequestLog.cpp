/*
 * Appends lines to a file, each behind a local timestamp; after a failed open or write, later
 * lines are dropped silently.
 */
#include "RequestLog.h"

#include <chrono>
#include <ctime>
#include <iomanip>
#include <sstream>

bool RequestLog::open(const std::string &path)
{
    file_.open(path, std::ios::out | std::ios::app);
    return bool(file_);
}

void RequestLog::write(const std::string &line)
{
    if (!file_)
        return;
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Milliseconds within the current second, 0 to 999; the width and fill below print 7 as .007.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    file_ << std::put_time(&local, "%F %T") << '.' << std::setw(3) << std::setfill('0') << millis
          << ' ' << line << '\n'
          << std::flush;
}
