#include "support/ProgramProcess.h"
#include "support/StreamRecording.h"
#include "support/TestConfigRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

// What the host picks on the settings dialog's video page is what viewers get. The real program
// runs as a child process (support/ProgramProcess: the sample host signs in by itself), played
// from inside by the preloaded host script (support/HostScript.cpp): 设置, 码率 or 帧数, 确认,
// then live through the start button to nginx-rtmp, and the recording is read back with ffprobe.
class TestStreamSettings : public QObject
{
    Q_OBJECT

    TestConfigRoot root;
    QTemporaryDir recordings;
    int runs = 0;

    QString profileFolder() const
    {
        return root.appDataDir() + QStringLiteral("/basic/profiles/Untitled");
    }

    // A profile as a host's earlier version left it, with a small picture so that the encoders
    // keep up on a loaded machine; extra lines (whole sections) as a test needs them.
    bool writeProfile(const QByteArray &extra = QByteArray())
    {
        QDir(profileFolder()).removeRecursively();
        QDir().mkpath(profileFolder());
        QFile ini(profileFolder() + QStringLiteral("/basic.ini"));
        return ini.open(QIODevice::WriteOnly) &&
               ini.write("[General]\nName=Untitled\n"
                         "[Video]\nOutputCType=1\nBaseCX=640\nBaseCY=360\nOutputCX=640\n"
                         "OutputCY=360\n" +
                         extra) > 0;
    }

    QByteArray profileFile(const QString &name) const
    {
        QFile file(profileFolder() + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // What the host script said, for a failure's message (the engine's log is long).
    static QByteArray scriptLines(const QByteArray &output)
    {
        QByteArrayList lines;
        for (const QByteArray &line : output.split('\n')) {
            if (line.contains("host script") || line.contains("rtmp") || line.contains("stream"))
                lines << line;
        }
        return lines.join('\n');
    }

    // The host's picks, then about 12 s live (the status bar's figures taken after 2 s), then the
    // main window's close button (its question confirmed). The program's output goes to output, its
    // recording to recording.
    void goLive(const QStringList &picks, QByteArray &output, QString &recording)
    {
        QStringList steps = QStringList{QStringLiteral("engine")} + picks;
        steps << QStringLiteral("live");
        for (int i = 0; i < 12; ++i)
            steps << QString::fromLatin1(i == 2 ? "status" : "wait");
        steps << QStringLiteral("closeMain");

        ProgramProcess program;
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("CASTREL_HOST_SCRIPT"), steps.join(QLatin1Char(',')));
        extra.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(CASTREL_HOST_SCRIPT_LIBRARY));
        extra.insert(QStringLiteral("ASAN_OPTIONS"),
                     qEnvironmentVariable("ASAN_OPTIONS") +
                         QStringLiteral(":verify_asan_link_order=0"));
        QVERIFY(program.prepare());
        QVERIFY(program.start(extra));
        QVERIFY2(program.waitForExit(180000), program.output().constData());
        output = program.output();
        QVERIFY2(output.contains("host script: closeMain done"), scriptLines(output).constData());
        QCOMPARE(program.exitCode(), 0);
        // The first room of the chooser.
        // The room the chooser offered first; the recording outlives the program's nginx.
        const QFileInfo pushed(program.web().recordingPath(QStringLiteral("1001")));
        const QStringList recorded = pushed.dir().entryList({QStringLiteral("*.flv")});
        QVERIFY2(recorded.size() == 1, scriptLines(output).constData());
        recording = recordings.filePath(QString::number(++runs) + QStringLiteral(".flv"));
        QVERIFY(QFile::copy(pushed.dir().filePath(recorded.first()), recording));
    }

    // The video's bitrate from the third second to the last but one: the encoder's start and the
    // stream's end left out.
    static double streamedBitrate(const QString &path)
    {
        const StreamRecording recording(path);
        const QList<double> times = recording.frameTimes();
        if (times.size() < 2)
            return std::nan("");
        return recording.videoBitrate(times.first() + 2, times.last() - 1);
    }

    static void verifyBitrate(const QString &path, double expected)
    {
        const double kbps = streamedBitrate(path);
        qInfo("%.0f kbit/s streamed, %.0f expected", kbps, expected);
        QVERIFY2(std::abs(kbps - expected) <= expected * 0.15,
                 qPrintable(QStringLiteral("%1 kbit/s streamed, %2 expected")
                                .arg(kbps, 0, 'f', 0)
                                .arg(expected)));
    }

private slots:
    void chosenBitrate_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::newRow("1000") << "1000";
        QTest::newRow("3000") << "3000";
    }

    // In the simple output mode, the default: the stream runs at the chosen bitrate.
    void chosenBitrate()
    {
        QFETCH(QString, choice);
        QVERIFY(writeProfile());
        QByteArray output;
        QString recording;
        goLive({QStringLiteral("bitrate=") + choice}, output, recording);
        if (QTest::currentTestFailed())
            return;
        verifyBitrate(recording, choice.toDouble());
        // Stored where the dialog reads it back, as before.
        QVERIFY(profileFile(QStringLiteral("basic.ini")).contains("FFVBitrate=" + choice.toUtf8()));
    }

    // A profile's own stream bitrate streams until the host picks another one.
    void existingProfileKeepsItsBitrate()
    {
        QVERIFY(writeProfile("[SimpleOutput]\nVBitrate=4000\n"));
        QByteArray output;
        QString recording;
        goLive({}, output, recording);
        if (QTest::currentTestFailed())
            return;
        verifyBitrate(recording, 4000);

        goLive({QStringLiteral("bitrate=1000")}, output, recording);
        if (QTest::currentTestFailed())
            return;
        verifyBitrate(recording, 1000);
        QVERIFY(profileFile(QStringLiteral("basic.ini")).contains("\nVBitrate=1000"));
    }

    // The advanced output mode streams with its encoder's own settings file: the choice reaches
    // it too.
    void advancedModeTakesTheChoice()
    {
        QVERIFY(writeProfile("[Output]\nMode=Advanced\n"));
        QFile json(profileFolder() + QStringLiteral("/streamEncoder.json"));
        QVERIFY(json.open(QIODevice::WriteOnly));
        json.write(R"({"rate_control": "CBR", "bitrate": 4000})");
        json.close();

        QByteArray output;
        QString recording;
        goLive({QStringLiteral("bitrate=1000")}, output, recording);
        if (QTest::currentTestFailed())
            return;
        verifyBitrate(recording, 1000);
        const QJsonObject settings =
            QJsonDocument::fromJson(profileFile(QStringLiteral("streamEncoder.json"))).object();
        QCOMPARE(settings.value(QStringLiteral("bitrate")).toInt(), 1000);
        QCOMPARE(settings.value(QStringLiteral("rate_control")).toString(), QString("CBR"));
    }

    // 50 frames a second by the frames' own timestamps, and the status bar says so. A new profile
    // streams at the bitrate its dialog shows (2000) without a pick.
    void frameRateFifty()
    {
        QVERIFY(writeProfile());
        QByteArray output;
        QString recording;
        goLive({QStringLiteral("frames=50")}, output, recording);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(output.contains("host script: status ") && output.contains("FPS：50"),
                 output.constData());

        const QList<double> times = StreamRecording(recording).frameTimes();
        QVERIFY(times.size() > 100);
        // Over the whole stream but its first and last second.
        int frames = 0;
        for (const double at : times)
            frames += at >= times.first() + 1 && at < times.last() - 1;
        const double rate = frames / (times.last() - times.first() - 2);
        qInfo("%.2f frames a second streamed", rate);
        QVERIFY2(std::abs(rate - 50) < 1.5, qPrintable(QString::number(rate)));
        verifyBitrate(recording, 2000);
    }
};

QTEST_GUILESS_MAIN(TestStreamSettings)
#include "tst_streamsettings.moc"
