/*
 * The picture builders return bytes in memory, one through Qt's PNG writer and two put together
 * field by field, while writeSparseFile sets given bytes at the front of a file on disk.
 */
#include "support/HostileFiles.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

namespace HostileFiles {

QByteArray hugePng()
{
    QImage blank(16000, 16000, QImage::Format_Mono);
    // A new QImage holds uninitialised memory. One value throughout makes the result repeatable
    // and lets the PNG compression shrink it.
    blank.fill(0);
    QByteArray png;
    QBuffer buffer(&png);
    blank.save(&buffer, "PNG");
    return png;
}

QByteArray animatedGif(int width, int height, int frames)
{
    // Low byte first: 640 (0x0280) becomes 80 02. Bits above the lowest 16 are dropped.
    auto le16 = [](int value) {
        return QByteArray(1, char(value & 0xff)) + QByteArray(1, char((value >> 8) & 0xff));
    };
    // Header, logical screen with a global table of two colours, endless loop.
    QByteArray gif = QByteArray("GIF89a") + le16(width) + le16(height) +
                     QByteArray::fromHex("800000"
                                         "000000ffffff") +
                     QByteArray::fromHex("21ff0b") + "NETSCAPE2.0" +
                     QByteArray::fromHex("030100"
                                         "0000");
    for (int i = 0; i < frames; ++i) {
        // A tenth of a second each; one pixel at (0, 0), its LZW data: clear, 0, end.
        gif += QByteArray::fromHex("21f904000a000000");
        gif += QByteArray::fromHex("2c00000000010001000002024401"
                                   "00");
    }
    return gif + QByteArray::fromHex("3b");
}

QByteArray psdHeader(int width, int height)
{
    // High byte first, in the given number of bytes: be(3, 2) shifts by 8, then by 0, and gives 00
    // 03.
    auto be = [](quint32 value, int bytes) {
        QByteArray out;
        for (int i = bytes - 1; i >= 0; --i)
            out += char((value >> (8 * i)) & 0xff);
        return out;
    };
    return QByteArray("8BPS") + be(1, 2) + QByteArray(6, '\0') + be(3, 2) + be(height, 4) +
           be(width, 4) + be(8, 2) + be(3, 2);
}

bool writeSparseFile(const QString &path, qint64 size, const QByteArray &head)
{
    QFile file(path);
    // The resize comes after the write, so a size below head.size() would cut the head short.
    return file.open(QIODevice::WriteOnly) && file.write(head) == head.size() && file.resize(size);
}

} // namespace HostileFiles
