/*
 * Reads a recording by running ffprobe and ffmpeg as child processes and taking their standard
 * output. The constructor probes the file once for picture size, duration and sound. frameAt() and
 * audioLevel() each run ffmpeg anew and lean on those results: the size checks and lays out the
 * raw pixels, the sound flag skips files without audio. Failures leave their reason in error_,
 * which is mutable because both readers are const.
 */
#include "support/StreamRecording.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cmath>
#include <limits>

namespace {

// Runs an ffmpeg tool and returns its standard output; empty, with the reason in error, when it
// fails.
QByteArray run(const QString &program, const QStringList &arguments, QString &error)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        // Ends a tool that is still running after the 60 s wait; one that has already exited is
        // not affected.
        process.kill();
        error = QStringLiteral("%1 failed: %2")
                    .arg(program, QString::fromUtf8(process.readAllStandardError()).trimmed());
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

QString seconds(double value)
{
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
    // A failed probe gives empty bytes and so an empty object: no stream is found, the size stays
    // empty and isValid() is false.
    const QJsonObject probe = QJsonDocument::fromJson(json).object();
    for (const QJsonValue &value : probe.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = value.toObject();
        const QString type = stream.value(QStringLiteral("codec_type")).toString();
        if (type == QLatin1String("video"))
            size_ = QSize(stream.value(QStringLiteral("width")).toInt(),
                          stream.value(QStringLiteral("height")).toInt());
        else if (type == QLatin1String("audio"))
            hasAudio_ = true;
    }
    duration_ = probe.value(QStringLiteral("format"))
                    .toObject()
                    .value(QStringLiteral("duration"))
                    .toString()
                    .toDouble();
    if (size_.isEmpty() && error_.isEmpty())
        error_ = QStringLiteral("no video stream in %1").arg(path);
}

QImage StreamRecording::frameAt(double at) const
{
    if (!isValid())
        return QImage();
    const QByteArray rgb =
        run(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-ss"), seconds(at),
             QStringLiteral("-i"), path_, QStringLiteral("-frames:v"), QStringLiteral("1"),
             QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
             QStringLiteral("rgb24"), QStringLiteral("-")},
            error_);
    // rgb24 packs three bytes a pixel without padding: an 854x480 frame has 2562 bytes a line and
    // 1229760 in all. QImage would by default expect lines aligned to four bytes (2564), so this
    // length is passed to it below.
    const int bytesPerLine = size_.width() * 3;
    if (rgb.size() != bytesPerLine * size_.height()) {
        if (error_.isEmpty())
            error_ = QStringLiteral("no frame at %1 s of %2").arg(seconds(at), path_);
        return QImage();
    }
    // The image only wraps rgb's memory, which is freed on return; copy() gives the result its own
    // pixels.
    return QImage(reinterpret_cast<const uchar *>(rgb.constData()), size_.width(), size_.height(),
                  bytesPerLine, QImage::Format_RGB888)
        .copy();
}

double StreamRecording::audioLevel(double from, double to) const
{
    if (!hasAudio_)
        return std::nan("");
    const QByteArray pcm =
        run(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-ss"), seconds(from),
             QStringLiteral("-t"), seconds(to - from), QStringLiteral("-i"), path_,
             QStringLiteral("-vn"), QStringLiteral("-ac"), QStringLiteral("1"),
             QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-")},
            error_);
    const auto *samples = reinterpret_cast<const float *>(pcm.constData());
    const int count = pcm.size() / int(sizeof(float));
    if (count == 0) {
        if (error_.isEmpty())
            error_ = QStringLiteral("no sound between %1 and %2 s").arg(seconds(from), seconds(to));
        return std::nan("");
    }
    double sum = 0;
    for (int i = 0; i < count; ++i)
        sum += double(samples[i]) * double(samples[i]);
    // Full scale is 1.0: a sine of that peak has an RMS of about 0.707, which gives -3 dBFS, and
    // an RMS of 0.1 gives -20.
    const double rms = std::sqrt(sum / count);
    return rms > 0 ? 20 * std::log10(rms) : -std::numeric_limits<double>::infinity();
}
