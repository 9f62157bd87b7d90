/*
 * Measures a recorded stream by running ffprobe and ffmpeg as child processes and parsing what
 * they print. The constructor probes the file once for picture size, duration and sound; each
 * later query starts a tool on the file again, so the file must stay in place. Failures come back
 * as empty or NaN results, with the reason in error_, which is mutable because the queries are
 * const. Frame times and bitrate both rest on the sorted packet list.
 */
#include "support/StreamRecording.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Runs an ffmpeg tool and returns its standard output; empty, with the reason in error, when it
// fails.
QByteArray run(const QString &program, const QStringList &arguments, QString &error)
{
    // Blocks for up to 60 s. The error text is written only on failure and is not cleared on
    // success, so a call is judged by its result.
    QProcess process;
    process.start(program, arguments);
    // The wait also returns false when the program cannot be started, so a missing tool takes the
    // same path as a time-out or a non-zero exit code.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        process.kill();
        error = QStringLiteral("%1 failed: %2")
                    .arg(program, QString::fromUtf8(process.readAllStandardError()).trimmed());
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

QString seconds(double value)
{
    // Always a decimal point, whatever the locale, and never an exponent: 1.5 becomes "1.500",
    // which ffmpeg takes as seconds.
    return QString::number(value, 'f', 3);
}

} // namespace

StreamRecording::StreamRecording(const QString &path)
    : path_(path)
{
    const QByteArray json =
        run(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
             QStringLiteral("-show_format"), QStringLiteral("-of"), QStringLiteral("json"), path},
            error_);
    const QJsonObject probe = QJsonDocument::fromJson(json).object();
    // After a failed probe the object is empty, so the loop does nothing and the size stays empty,
    // which is what isValid() tests. With several video streams the last one's size counts.
    for (const QJsonValue &value : probe.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = value.toObject();
        const QString type = stream.value(QStringLiteral("codec_type")).toString();
        if (type == QLatin1String("video"))
            size_ = QSize(stream.value(QStringLiteral("width")).toInt(),
                          stream.value(QStringLiteral("height")).toInt());
        else if (type == QLatin1String("audio"))
            hasAudio_ = true;
    }
    // ffprobe prints the duration as a JSON string, hence the step through toString(); a missing
    // one ends as 0.
    duration_ = probe.value(QStringLiteral("format"))
                    .toObject()
                    .value(QStringLiteral("duration"))
                    .toString()
                    .toDouble();
    // Keeps the more telling message of a failed ffprobe run, if there is one.
    if (size_.isEmpty() && error_.isEmpty())
        error_ = QStringLiteral("no video stream in %1").arg(path);
}

QImage StreamRecording::frameAt(double at) const
{
    if (!isValid())
        return QImage();
    // With -ss ahead of -i, ffmpeg seeks in the input instead of decoding everything before that
    // time.
    const QByteArray rgb =
        run(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-ss"), seconds(at),
             QStringLiteral("-i"), path_, QStringLiteral("-frames:v"), QStringLiteral("1"),
             QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
             QStringLiteral("rgb24"), QStringLiteral("-")},
            error_);
    const int bytesPerLine = size_.width() * 3;
    // Raw rgb24 has neither header nor padding, so one frame is exactly width * 3 * height bytes,
    // for example 2764800 at 1280x720. A time past the end can give no bytes without ffmpeg
    // failing, which is caught here.
    if (rgb.size() != bytesPerLine * size_.height()) {
        if (error_.isEmpty())
            error_ = QStringLiteral("no frame at %1 s of %2").arg(seconds(at), path_);
        return QImage();
    }
    // The line length must be given, as QImage otherwise expects lines padded to 4 bytes: 854
    // pixels take 2562 bytes, not 2564. The copy is needed because the image only borrows rgb's
    // buffer, which is gone after the return.
    return QImage(reinterpret_cast<const uchar *>(rgb.constData()), size_.width(), size_.height(),
                  bytesPerLine, QImage::Format_RGB888)
        .copy();
}

QList<StreamRecording::Packet> StreamRecording::videoPackets() const
{
    // The packets' own timestamps: nothing needs decoding.
    const QByteArray csv =
        run(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
             QStringLiteral("v:0"), QStringLiteral("-show_entries"),
             QStringLiteral("packet=pts_time,size"), QStringLiteral("-of"),
             QStringLiteral("csv=p=0"), path_},
            error_);
    QList<Packet> packets;
    // A line reads like "0.040,5000". The empty one after the last newline, and packets without a
    // numeric timestamp, fail the conversion and are skipped.
    for (const QByteArray &line : csv.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        bool timed = false;
        bool sized = false;
        const Packet packet{fields.value(0).toDouble(&timed), fields.value(1).toLongLong(&sized)};
        if (timed && sized)
            packets.append(packet);
    }
    // Packets lie in the file in decoding order, which differs from presentation order when there
    // are B-frames.
    std::sort(packets.begin(), packets.end(),
              [](const Packet &a, const Packet &b) { return a.time < b.time; });
    if (packets.isEmpty() && error_.isEmpty())
        error_ = QStringLiteral("no video packets in %1").arg(path_);
    return packets;
}

QList<double> StreamRecording::frameTimes() const
{
    QList<double> times;
    for (const Packet &packet : videoPackets())
        times.append(packet.time);
    return times;
}

double StreamRecording::videoBitrate(double from, double to) const
{
    qint64 bytes = 0;
    int frames = 0;
    double first = 0;
    double last = 0;
    for (const Packet &packet : videoPackets()) {
        // Both ends are inclusive. The packets are sorted, so the first and last ones accepted
        // bound the span.
        if (packet.time < from || packet.time > to)
            continue;
        if (frames++ == 0)
            first = packet.time;
        last = packet.time;
        bytes += packet.bytes;
    }
    // Also keeps the division below from a zero span, when all the frames share one timestamp.
    if (frames < 2 || last <= first)
        return std::nan("");
    // Each frame's bytes stand for one frame interval: n frames span n intervals.
    const double seconds = (last - first) * frames / (frames - 1);
    // Four frames of 5000 bytes at 0, 0.04, 0.08 and 0.12 s count as 0.16 s, so 160 kbit give 1000
    // kbit/s; over the bare 0.12 s it would be 1333.
    return double(bytes) * 8 / 1000 / seconds;
}

double StreamRecording::audioLevel(double from, double to) const
{
    if (!hasAudio_)
        return std::nan("");
    // Decodes the range to headerless 32-bit float samples mixed to one channel. The -t option
    // takes a length, not an end time, hence the subtraction.
    const QByteArray pcm =
        run(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-ss"), seconds(from),
             QStringLiteral("-t"), seconds(to - from), QStringLiteral("-i"), path_,
             QStringLiteral("-vn"), QStringLiteral("-ac"), QStringLiteral("1"),
             QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-")},
            error_);
    const auto *samples = reinterpret_cast<const float *>(pcm.constData());
    const int count = pcm.size() / int(sizeof(float));
    // Reached both when ffmpeg failed and when the range holds no sound; only the second still
    // needs a message.
    if (count == 0) {
        if (error_.isEmpty())
            error_ = QStringLiteral("no sound between %1 and %2 s").arg(seconds(from), seconds(to));
        return std::nan("");
    }
    double sum = 0;
    for (int i = 0; i < count; ++i)
        sum += double(samples[i]) * double(samples[i]);
    const double rms = std::sqrt(sum / count);
    // Full scale is 1.0, so an RMS of 0.1 gives -20. Silence that was decoded gives minus
    // infinity, which still compares as lower than any limit, unlike NaN.
    return rms > 0 ? 20 * std::log10(rms) : -std::numeric_limits<double>::infinity();
}
