/*
 * Each data row pairs a list of bitrates and a request with the expected choice; the test builds a
 * bitrate map from the list and compares what closestAacBitrate returns.
 */
#include "studio/output/AacBitrateTable.h"

#include <QTest>

// The choice of the nearest AAC bitrate, on tables as the engine's encoders may offer them.
class TestOutputAac : public QObject
{
    Q_OBJECT

private slots:
    void closestBitrate_data()
    {
        QTest::addColumn<QList<int>>("bitrates");
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("chosen");

        const QList<int> common{64, 96, 128, 160, 192, 256};
        QTest::newRow("present") << common << 160 << 160;
        QTest::newRow("next higher") << common << 150 << 160;
        QTest::newRow("above all: highest") << common << 300 << 256;
        QTest::newRow("below all: lowest") << common << 10 << 64;
        // The only entry is ignored, so the result is 192, as for an empty table, although the
        // table does not offer it.
        QTest::newRow("only 10000 and more") << QList<int>{12000} << 128 << 192;
        // 10000 itself is already too large, which leaves 96 as the highest candidate.
        QTest::newRow("large ones are ignored") << QList<int>{96, 10000, 12000} << 11000 << 96;
        QTest::newRow("empty table") << QList<int>{} << 160 << 192;
    }

    void closestBitrate()
    {
        QFETCH(QList<int>, bitrates);
        QFETCH(int, requested);
        QFETCH(int, chosen);
        AacBitrateMap table;
        // The bitrate is the key, and the encoder name is the same throughout, so rows differ only
        // in their bitrates.
        for (int b : bitrates)
            table[b] = "ffmpeg_aac";
        QCOMPARE(closestAacBitrate(table, requested), chosen);
    }
};

// No application object is created, so tests here must not need an event loop.
QTEST_APPLESS_MAIN(TestOutputAac)
#include "tst_outputaac.moc"
