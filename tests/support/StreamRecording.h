#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

// What viewers of a stream get, read back from its recording (nginx records every push) with
// ffmpeg: the picture at a given time as RGB, and the level of the sound.
//
//   StreamRecording recording(nginx.recordingPath("1001"));    // after the push has ended
//   QVERIFY2(recording.isValid(), qPrintable(recording.error()));
//   const QImage frame = recording.frameAt(1.5);                // seconds from the start
//   QVERIFY(recording.audioLevel(0.5, 2.5) > -30);               // dBFS
//   QVERIFY(qAbs(recording.videoBitrate(3, 13) - 1000) < 150);    // kbit/s
class StreamRecording
{
public:
    explicit StreamRecording(const QString &path);

    // True when the file holds a video stream that ffprobe can read.
    bool isValid() const { return !size_.isEmpty(); }
    QString error() const { return error_; }
    QString path() const { return path_; }

    QSize videoSize() const { return size_; }
    // Seconds; 0 when unknown.
    double duration() const { return duration_; }
    bool hasAudio() const { return hasAudio_; }

    // The frame shown at `seconds` from the start, decoded to RGB (Format_RGB888); a null image
    // (and error() says why) when it cannot be decoded.
    QImage frameAt(double seconds) const;

    // The video frames' timestamps in seconds, in presentation order (FLV keeps milliseconds);
    // empty, and error() says why, when they cannot be read.
    QList<double> frameTimes() const;
    // The video's bitrate in kbit/s over the frames whose timestamps lie between the two times
    // (their bytes over the time they span); NaN when there are fewer than two.
    double videoBitrate(double from, double to) const;

    // The sound's RMS level between the two times, in dBFS (channels mixed down): about -3 for a
    // full-scale tone, minus infinity for digital silence, NaN when it cannot be decoded.
    double audioLevel(double from, double to) const;

private:
    struct Packet
    {
        double time;
        qint64 bytes;
    };
    // The video packets (one a frame), in presentation order.
    QList<Packet> videoPackets() const;

    QString path_;
    mutable QString error_;
    QSize size_;
    double duration_ = 0;
    bool hasAudio_ = false;
};
