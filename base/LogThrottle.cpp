/*
 * Remembers for each kind when a line last passed; held-back lines leave that time alone, so a
 * steady stream still gets through once per interval.
 */
#include "base/LogThrottle.h"

#include <QMutexLocker>

LogThrottle::LogThrottle(qint64 intervalMs)
    : intervalMs_(intervalMs)
{
    clock_.start();
}

bool LogThrottle::admit(const QString &kind, int &heldBack)
{
    QMutexLocker locker(&lock_);
    const qint64 now = clock_.elapsed();
    auto it = kinds_.find(kind);
    if (it == kinds_.end()) {
        kinds_.insert(kind, Kind{now, 0});
        heldBack = 0;
        return true;
    }
    // At 10000 ms, after a line at 0, lines at 3000 and 9999 are counted and one at 10000 passes
    // with heldBack 2.
    if (now - it->lastMs < intervalMs_) {
        ++it->heldBack;
        return false;
    }
    heldBack = it->heldBack;
    it->lastMs = now;
    it->heldBack = 0;
    return true;
}

LogThrottle &logThrottle()
{
    // Never destroyed: library threads may still log while the process exits.
    static LogThrottle *throttle = new LogThrottle;
    return *throttle;
}
