/*
 * Runs the profile upgrade on real files and checks what it leaves on disk. For each row the test
 * writes basic.ini, and streamEncoder.json when the row has one, into a profile folder under a new
 * configuration root. The files must be there before UpgradeProfiles is called. Afterwards the ini
 * is opened afresh through libobs and compared entry by entry, and the encoder file is compared as
 * a whole.
 */
#include "app/ObsManager.h"
#include "support/ObsManagerTestMain.h"
#include "support/TestConfigRoot.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <util/config-file.h>

// Each row: a profile's basic.ini and stream encoder file before, the values after the upgrade.
class TestProfileUpgrades : public QObject
{
    Q_OBJECT

private slots:
    void upgrade_data()
    {
        QTest::addColumn<QByteArray>("ini");
        // Left empty, no encoder file is written and encoderAfter is not checked.
        QTest::addColumn<QByteArray>("encoder");
        QTest::addColumn<QStringList>("expected"); // "Section/Key=value", "!Section/Key" absent
        QTest::addColumn<QJsonObject>("encoderAfter");

        // The path splits at its last slash, and the extension is everything after the first dot
        // of the file name, so live.mp4 and not mp4.
        QTest::newRow("ffmpeg url")
            << QByteArray("[AdvOut]\nFFURL=D:/rec/show.live.mp4\n") << QByteArray()
            << QStringList{"AdvOut/FFFilePath=D:/rec", "AdvOut/FFExtension=live.mp4",
                           "AdvOut/FFOutputToFile=true", "!AdvOut/FFURL"}
            << QJsonObject();
        // An address with a scheme is no file path, so its slash and dot must not be split.
        QTest::newRow("ffmpeg url with scheme stays")
            << QByteArray("[AdvOut]\nFFURL=rtmp://127.0.0.1/live.x\n") << QByteArray()
            << QStringList{"AdvOut/FFURL=rtmp://127.0.0.1/live.x", "!AdvOut/FFFilePath"}
            << QJsonObject();
        // The presence of FFOutputToFile marks the profile as upgraded, even with the value false,
        // so a plain path stays in FFURL.
        QTest::newRow("ffmpeg url when already upgraded")
            << QByteArray("[AdvOut]\nFFURL=D:/a.mp4\nFFOutputToFile=false\n") << QByteArray()
            << QStringList{"AdvOut/FFURL=D:/a.mp4", "!AdvOut/FFFilePath"} << QJsonObject();
        // The mode picks the section whose keys move to Output. The other section's keys are
        // dropped, so MaxRetries=9 from AdvOut appears nowhere.
        QTest::newRow("simple reconnect keys")
            << QByteArray("[Output]\nMode=Simple\n[SimpleOutput]\nReconnect=false\nRetryDelay=3\n"
                          "[AdvOut]\nMaxRetries=9\n")
            << QByteArray()
            << QStringList{"Output/Reconnect=false", "Output/RetryDelay=3", "!Output/MaxRetries",
                           "!SimpleOutput/Reconnect", "!AdvOut/MaxRetries"}
            << QJsonObject();
        // Both sections hold RetryDelay; the 7 shows that the lower-case mode was recognised and
        // AdvOut chosen.
        QTest::newRow("advanced in lower case keeps advanced keys")
            << QByteArray("[Output]\nMode=advanced\n[AdvOut]\nRetryDelay=7\nMaxRetries=5\n"
                          "[SimpleOutput]\nRetryDelay=1\n")
            << QByteArray()
            << QStringList{"Output/RetryDelay=7", "Output/MaxRetries=5", "!AdvOut/RetryDelay",
                           "!SimpleOutput/RetryDelay"}
            << QJsonObject();
        // Without a mode neither section can be chosen, so the keys stay where they are.
        QTest::newRow("no mode, no move")
            << QByteArray("[SimpleOutput]\nRetryDelay=1\n") << QByteArray()
            << QStringList{"SimpleOutput/RetryDelay=1", "!Output/RetryDelay"} << QJsonObject();
        // A buffer in use with size 0 and cbr off means constant quality for x264.
        QTest::newRow("x264 without buffer becomes CRF")
            << QByteArray("[AdvOut]\nEncoder=obs_x264\n")
            << QByteArray("{\"cbr\": false, \"use_bufsize\": true, \"buffer_size\": 0}")
            << QStringList()
            << QJsonObject{{"rate_control", "CRF"}, {"use_bufsize", true}, {"buffer_size", 0}};
        QTest::newRow("cbr true") << QByteArray("[AdvOut]\nEncoder=obs_x264\n")
                                  << QByteArray("{\"cbr\": true}") << QStringList()
                                  << QJsonObject{{"rate_control", "CBR"}};
        // The upper-case id must still count as x264, and unrelated keys such as bitrate must
        // survive.
        QTest::newRow("x264 without cbr gets CBR")
            << QByteArray("[AdvOut]\nEncoder=OBS_X264\n") << QByteArray("{\"bitrate\": 900}")
            << QStringList() << QJsonObject{{"rate_control", "CBR"}, {"bitrate", 900}};
        // Same encoder settings as in the CRF row; just the encoder id differs, and with it the
        // result.
        QTest::newRow("other encoder keeps VBR")
            << QByteArray("[AdvOut]\nEncoder=ffmpeg_nvenc\n")
            << QByteArray("{\"cbr\": false, \"use_bufsize\": true, \"buffer_size\": 0}")
            << QStringList()
            << QJsonObject{{"rate_control", "VBR"}, {"use_bufsize", true}, {"buffer_size", 0}};
    }

    void upgrade()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QByteArray, encoder);
        QFETCH(QStringList, expected);
        QFETCH(QJsonObject, encoderAfter);

        TestConfigRoot root;
        App()->InitApplication();
        const QString folder = root.appDataDir() + "/basic/profiles/Host";
        QVERIFY(QDir().mkpath(folder));
        QFile iniFile(folder + "/basic.ini");
        QVERIFY(iniFile.open(QIODevice::WriteOnly));
        iniFile.write(ini);
        // Closing flushes the text, so the upgrade reads the whole file.
        iniFile.close();
        if (!encoder.isEmpty()) {
            QFile json(folder + "/streamEncoder.json");
            QVERIFY(json.open(QIODevice::WriteOnly));
            json.write(encoder);
        }

        App()->UpgradeProfiles();

        config_t *config = nullptr;
        // CONFIG_OPEN_EXISTING fails on a missing file instead of creating an empty one.
        QCOMPARE(config_open(&config, (folder + "/basic.ini").toUtf8().constData(),
                             CONFIG_OPEN_EXISTING),
                 CONFIG_SUCCESS);
        for (const QString &entry : expected) {
            const bool absent = entry.startsWith('!');
            // Hides the list of the same name, which the loop already holds. For
            // "AdvOut/FFFilePath=D:/rec" the key is cut at the first '=', then section and name at
            // the first '/', so slashes in the value do no harm.
            const QString expected = absent ? entry.mid(1) : entry;
            const QString key = expected.section('=', 0, 0);
            const QByteArray section = key.section('/', 0, 0).toUtf8();
            const QByteArray name = key.section('/', 1).toUtf8();
            if (absent) {
                // Looks at stored values only, so a default would not count as present.
                QVERIFY2(!config_has_user_value(config, section.constData(), name.constData()),
                         qPrintable(entry));
            } else {
                const char *value =
                    config_get_string(config, section.constData(), name.constData());
                QCOMPARE(QString::fromUtf8(value ? value : "<none>"), expected.section('=', 1));
            }
        }
        config_close(config);

        if (!encoder.isEmpty()) {
            QFile json(folder + "/streamEncoder.json");
            QVERIFY(json.open(QIODevice::ReadOnly));
            // Comparing whole objects also proves that the old cbr key is gone.
            QCOMPARE(QJsonDocument::fromJson(json.readAll()).object(), encoderAfter);
        }
    }
};

CASTREL_TEST_MAIN(TestProfileUpgrades)
#include "tst_profileupgrades.moc"
