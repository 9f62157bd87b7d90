#include "app/SharedMemoryUtil.h"

#include <cstring>

SharedMemoryUtil::SharedMemoryUtil(const QString &key)
    : key_(key)
    , memory_(key)
{}

SharedMemoryUtil::~SharedMemoryUtil() = default;

bool SharedMemoryUtil::writeData(const QString &payload)
{
    // A System V segment outlives a hand-off process that was killed; attaching and detaching
    // removes such an orphan (and leaves a segment that a live process still holds alone), so
    // one killed hand-off does not block every later one.
    if (memory_.attach())
        memory_.detach();
    if (!memory_.create(SegmentSize, QSharedMemory::ReadWrite))
        return false;
    const QByteArray bytes = payload.toUtf8().left(SegmentSize);
    memory_.lock();
    char *data = static_cast<char *>(memory_.data());
    std::memset(data, 0, size_t(memory_.size()));
    std::memcpy(data, bytes.constData(), size_t(bytes.size()));
    memory_.unlock();
    return true;
}

bool SharedMemoryUtil::isUnconsumed()
{
    if (!memory_.isAttached() || memory_.size() < 1)
        return false;
    memory_.lock();
    const QByteArray copy(static_cast<const char *>(memory_.constData()), memory_.size());
    memory_.unlock();
    return copy.back() != '0';
}
