#pragma once

#include <QObject>
#include <QSharedMemory>
#include <QString>

// The start-up hand-off: a process started with "data=..." publishes the payload in a 2048-byte
// shared-memory segment and waits until a reader marks it taken by setting the segment's last
// byte to '0'.
class SharedMemoryUtil : public QObject
{
public:
    static constexpr int SegmentSize = 2048;

    explicit SharedMemoryUtil(const QString &key = QStringLiteral("castrelthirdlogin"));
    ~SharedMemoryUtil() override;

    // Creates the segment and copies the payload's UTF-8 bytes into it (at most 2048, the rest
    // zero). False when the segment cannot be created, for example because it already exists.
    bool writeData(const QString &payload);
    // True while the reader has not set the last byte to '0'.
    bool isUnconsumed();

private:
    QString key_;
    QSharedMemory memory_;
};
