/*
 * Feeds encoded frames to the decoder in pieces and checks what comes out: whole frames in order,
 * an error for a bad header, and a bounded buffer for arbitrary input. Each test follows the same
 * cycle, append() some bytes and then call next() until it stops returning FrameReady. An error is
 * final for that decoder, so each case or round starts with a new one.
 */
#include "platform/socket/FrameDecoder.h"

#include <QtTest>

#include <random>

class tst_FrameDecoder : public QObject
{
    Q_OBJECT

private slots:
    void roundTripInPieces();
    void rejectsBadHeaders_data();
    void rejectsBadHeaders();
    void randomInputStaysBounded();
};

namespace {

// The payload letter follows the sequence number, 'b' for 1 and 'c' for 2, so payloads delivered
// under the wrong frame do not compare equal.
Frame sampleFrame(uint32_t sequence, std::size_t payloadSize)
{
    Frame frame;
    frame.command = 106;
    frame.subCommand = 10;
    frame.sequence = sequence;
    frame.kind = Frame::Reply;
    frame.payload.assign(payloadSize, char('a' + sequence % 26));
    return frame;
}

} // namespace

void tst_FrameDecoder::roundTripInPieces()
{
    // Three frames (one empty) fed one byte at a time come out whole and in order.
    std::string stream;
    // The payloads are 300, 0 and 900 bytes. Both non-empty lengths need more than one byte of the
    // length field, and the empty one must be ready without any payload byte.
    for (uint32_t i = 0; i < 3; ++i)
        stream += sampleFrame(i + 1, i == 1 ? 0 : 300 * (i + 1)).encode();
    FrameDecoder decoder;
    std::vector<Frame> frames;
    for (char byte : stream) {
        decoder.append(&byte, 1);
        Frame frame;
        while (decoder.next(frame) == FrameDecoder::Status::FrameReady)
            frames.push_back(frame);
    }
    QCOMPARE(frames.size(), std::size_t(3));
    for (uint32_t i = 0; i < 3; ++i) {
        const Frame expected = sampleFrame(i + 1, i == 1 ? 0 : 300 * (i + 1));
        QCOMPARE(frames[i].sequence, expected.sequence);
        QCOMPARE(frames[i].command, expected.command);
        QCOMPARE(frames[i].subCommand, expected.subCommand);
        QCOMPARE(frames[i].kind, Frame::Reply);
        QVERIFY(frames[i].payload == expected.payload);
    }
    QCOMPARE(decoder.pendingBytes(), std::size_t(0));
}

void tst_FrameDecoder::rejectsBadHeaders_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("value");
    // Byte 0 is the top byte of the length, 12 the kind, 13 the version.
    QTest::newRow("length above the limit") << 0 << 0x7f;
    // Together with the low byte set in the test, the length reads 0x00100001, which is 1048577,
    // one more than the limit.
    QTest::newRow("length one above the limit") << 1 << 0x10;
    QTest::newRow("kind 0") << 12 << 0;
    QTest::newRow("kind 4") << 12 << 4;
    QTest::newRow("version 2") << 13 << 2;
}

void tst_FrameDecoder::rejectsBadHeaders()
{
    QFETCH(int, offset);
    QFETCH(int, value);
    Frame frame;
    // A default frame has no payload, so its encoding is valid until the one byte below is
    // damaged.
    std::string bytes = frame.encode();
    bytes[std::size_t(offset)] = char(value);
    if (offset == 1) // exactly MaxPayload + 1
        bytes[3] = 1;
    FrameDecoder decoder;
    decoder.append(bytes.data(), bytes.size());
    Frame out;
    // No payload bytes were supplied, so a length over the limit must be refused from the header
    // alone, not answered by waiting for more.
    QCOMPARE(decoder.next(out), FrameDecoder::Status::Error);
    QVERIFY(decoder.failed());
    // It stays failed and takes nothing more in.
    decoder.append(bytes.data(), bytes.size());
    QCOMPARE(decoder.next(out), FrameDecoder::Status::Error);
}

void tst_FrameDecoder::randomInputStaysBounded()
{
    // Random bytes and randomly damaged valid streams, in random pieces: the decoder either
    // yields frames within the limit, waits, or fails; its buffer never exceeds one frame and one
    // piece.
    std::mt19937 random(20240601);
    std::uniform_int_distribution<int> byte(0, 255);
    const std::size_t maxPiece = 4096;
    for (int round = 0; round < 3000; ++round) {
        std::string stream;
        // Even rounds are pure noise, which rarely gets past a header. Odd rounds carry four valid
        // frames with at most seven bytes overwritten, so the decoder gets deeper before it meets
        // the damage.
        if (round % 2 == 0) {
            stream.resize(std::size_t(random() % 20000));
            for (char &c : stream)
                c = char(byte(random));
        } else {
            for (int i = 0; i < 4; ++i)
                stream += sampleFrame(uint32_t(i), random() % 2000).encode();
            // The stream is never empty here, even with four empty payloads, because the headers
            // remain. The remainder by its size is therefore defined.
            for (int flips = int(random() % 8); flips > 0; --flips)
                stream[random() % stream.size()] = char(byte(random));
        }
        FrameDecoder decoder;
        std::size_t position = 0;
        while (position < stream.size()) {
            // At least one byte, so the loop advances, and at most what is left, so the read stays
            // inside the stream.
            const std::size_t piece =
                std::min<std::size_t>(1 + random() % maxPiece, stream.size() - position);
            decoder.append(stream.data() + position, piece);
            position += piece;
            Frame frame;
            FrameDecoder::Status status;
            // Drains all complete frames before the next piece. The status left over is the one
            // that stopped the loop, and it is examined below.
            while ((status = decoder.next(frame)) == FrameDecoder::Status::FrameReady)
                QVERIFY(frame.payload.size() <= Frame::MaxPayload);
            QVERIFY(decoder.pendingBytes() <= Frame::HeaderSize + Frame::MaxPayload + maxPiece);
            // A failed decoder takes in nothing more, so the rest of the stream would test
            // nothing.
            if (status == FrameDecoder::Status::Error)
                break;
        }
    }
}

QTEST_GUILESS_MAIN(tst_FrameDecoder)
#include "tst_framedecoder.moc"
