#pragma once

#include <csignal>
#include <sys/resource.h>

// A full disk for the files this process writes while it lives: no file may grow beyond `bytes`
// (RLIMIT_FSIZE). A write past the limit fails with EFBIG instead of raising SIGXFSZ, as a write
// to a full disk fails with ENOSPC. Processes started before it (nginx, the X server) are not
// affected. The destructor lifts the limit again.
//
//   {
//       FileSizeLimit fullDisk(4096);
//       store.save(accounts, record);   // the write fails
//   }
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};
