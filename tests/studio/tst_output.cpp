#include "app/ObsManager.h"
#include "studio/mainwindow.h"
#include "studio/output/AacBitrateTable.h"
#include "studio/output/AdvancedOutput.h"
#include "studio/output/BasicOutputHandler.h"
#include "studio/output/SimpleOutput.h"
#include "studio/statistics/OBSBasicStatusBar.h"
#include "support/AlertResponder.h"
#include "support/CallbackInbox.h"
#include "support/KnownScene.h"
#include "support/MainWindowFixture.h"
#include "support/NginxProcess.h"
#include "support/ObsManagerTestMain.h"
#include "support/RefusingLoopbackPort.h"
#include "support/StreamRecording.h"
#include "support/TestConfigRoot.h"
#include "ui_mainwindow.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <obs-module.h>

#include <memory>
#include <thread>

namespace {

// Stand-in AAC encoders, registered beside the real ones to see how the table is built.
const char *testAacName(void *)
{
    return "Test AAC";
}
void *testAacCreate(obs_data_t *, obs_encoder_t *)
{
    return nullptr;
}
void testAacDestroy(void *) {}
size_t testAacFrameSize(void *)
{
    return 1024;
}
bool testAacEncode(void *, encoder_frame *, encoder_packet *, bool *)
{
    return false;
}
obs_properties_t *sharedBitrates(void *)
{
    obs_properties_t *props = obs_properties_create();
    obs_property_t *list =
        obs_properties_add_list(props, "bitrate", "", OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_INT);
    obs_property_list_add_int(list, "128", 128);
    obs_property_list_add_int(list, "12000", 12000);
    obs_property_list_add_int(list, "777", 777);
    obs_property_list_item_disable(list, 2, true);
    return props;
}
obs_properties_t *zeroStep(void *)
{
    obs_properties_t *props = obs_properties_create();
    obs_properties_add_int(props, "bitrate", "", 8, 900, 0);
    return props;
}

// Stand-in encoders that never open (create gives nothing), registered under the given id.
void registerTestEncoder(const char *id, obs_encoder_type type, const char *codec,
                         obs_properties_t *(*properties)(void *))
{
    obs_encoder_info info = {};
    info.id = id;
    info.type = type;
    info.codec = codec;
    info.get_name = testAacName;
    info.create = testAacCreate;
    info.destroy = testAacDestroy;
    info.encode = testAacEncode;
    info.get_frame_size = testAacFrameSize;
    info.get_properties = properties;
    obs_register_encoder(&info);
}

QJsonObject probe(const QString &path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
                   QStringLiteral("-of"), QStringLiteral("json"), path});
    if (!ffprobe.waitForFinished(30000))
        return {};
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
}

} // namespace

// The output handlers on the real engine, pushing to nginx on loopback. The engine starts once
// per process, so this has a test executable of its own.
class TestOutput : public QObject
{
    Q_OBJECT

    TestConfigRoot root;
    MainWindowFixture fixture;
    mainwindow *window = nullptr;
    config_t *profile = nullptr;
    // Stop codes and starts as the engine reports them on the current stream output.
    std::unique_ptr<OBSSignal> stopWatch;
    std::unique_ptr<OBSSignal> startWatch;
    CallbackInbox<int> stopCodes;
    CallbackInbox<int> starts;
    // The known scene's picture and clip, in use until the engine shuts down.
    QTemporaryDir sceneFiles;

    // Rebuilds the handler from the profile and watches its stream output's stop codes.
    void rebuild()
    {
        stopWatch.reset();
        startWatch.reset();
        window->RebuildOutputs();
        QVERIFY(window->outputHandler);
        stopCodes = CallbackInbox<int>();
        starts = CallbackInbox<int>();
        startWatch = std::make_unique<OBSSignal>(
            obs_output_get_signal_handler(window->outputHandler->streamOutput), "start",
            [](void *data, calldata_t *) { static_cast<CallbackInbox<int> *>(data)->push(1); },
            &starts);
        stopWatch = std::make_unique<OBSSignal>(
            obs_output_get_signal_handler(window->outputHandler->streamOutput), "stop",
            [](void *data, calldata_t *params) {
                static_cast<CallbackInbox<int> *>(data)->push(int(calldata_int(params, "code")));
            },
            &stopCodes);
    }

    // The ingest address goes through the window's own push-address path.
    void useIngest(const QString &url) { window->SetPushUrl(url.toStdString()); }

    // Starts the stream and waits until the engine's start has reached the window.
    void startAndWaitLive(const QString &url)
    {
        useIngest(url);
        window->StartStreaming();
        QTRY_VERIFY_WITH_TIMEOUT(window->liveStatusBar->IsActive(), 20000);
        QVERIFY(window->outputHandler->streamingActive);
        QVERIFY(window->IsStreamActive());
        QVERIFY(window->liveStatusBar->isVisible()); // [Live] "ShowArgsOnTool" is on by default
    }

    // Waits until the output's nth start (the first or a restart) has made the window live.
    bool waitLive(std::size_t n)
    {
        return QTest::qWaitFor(
            [this, n] {
                return starts.size() >= n && !window->live.streamStarting &&
                       window->IsStreamActive() && window->liveStatusBar->IsActive();
            },
            30000);
    }

    // A failure of the live output after data began, raised from another thread as the output's
    // own threads raise it.
    void failMidStream(int code)
    {
        obs_output_t *output = window->outputHandler->streamOutput;
        std::thread([output, code] { obs_output_signal_stop(output, code); }).join();
    }

    // The stream has ended and the host was told: one message, the window idle (button, restart
    // count, intent), the live clock stopped and reset to zero.
    void verifyEndedWithMessage(const AlertResponder &alerts, const QString &message)
    {
        QTRY_COMPARE_WITH_TIMEOUT(alerts.count(), 1, 15000);
        QCOMPARE(alerts.last().message, message);
        QVERIFY(!window->IsStreamActive());
        QCOMPARE(window->live.streamRestartCount, 0);
        QVERIFY(!window->live.hostWantsLive);
        QCOMPARE(window->form->startLiveBtn->text(), QStringLiteral("开始直播"));
        QVERIFY(window->form->startLiveBtn->isEnabled());
        QVERIFY(!window->liveStatusBar->IsActive());
        QVERIFY(!window->liveStatusBar->isVisible());
        QVERIFY(window->liveStatusBar->Texts().first().endsWith(QStringLiteral("00:00:00")));
    }

    // Waits for the engine's stop code and for the stop to have reached the window.
    int waitForStop()
    {
        if (!stopCodes.waitFor(1, std::chrono::seconds(30)))
            return 1;
        (void)QTest::qWaitFor([this] { return !window->liveStatusBar->IsActive(); }, 5000);
        if (window->liveStatusBar->IsActive() || window->liveStatusBar->StreamOutput() ||
            window->liveStatusBar->isVisible() || window->outputHandler->streamingActive)
            return 2;
        return stopCodes.at(0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(fixture.serveChat());
        window = fixture.open();
        QVERIFY(window);
        QVERIFY(window->outputHandler);
        QVERIFY(window->liveStatusBar);
        QVERIFY(window->liveArgs);
        profile = window->ProfileConfig();
        // The output closes a failed connection before it restarts, so nginx needs no wait for
        // it to let go; these tests restart many times (tst_golive takes the real waits).
        window->live.reconnectDelays = {std::chrono::milliseconds(100)};

        // A small picture keeps the encoders cheap; the output size no longer follows the screen.
        config_set_int(profile, "Video", "OutputCType", 1);
        config_set_uint(profile, "Video", "BaseCX", 640);
        config_set_uint(profile, "Video", "BaseCY", 360);
        config_set_uint(profile, "Video", "OutputCX", 640);
        config_set_uint(profile, "Video", "OutputCY", 360);
        config_set_int(profile, "Video", "FPSType", 2);
        config_set_uint(profile, "Video", "FPSNum", 25);
        config_set_uint(profile, "Video", "FPSDen", 1);
        config_set_uint(profile, "SimpleOutput", "VBitrate", 900);
        config_set_uint(profile, "SimpleOutput", "ABitrate", 150);
        QCOMPARE(window->ApplyVideoSettings(), 0);
    }

    void realAacTable()
    {
        // This machine's AAC encoder is FFmpeg's.
        QCOMPARE(QString(aacEncoderForBitrate(160)), QString("ffmpeg_aac"));
        QCOMPARE(closestAacBitrate(150), 160);
        QCOMPARE(closestAacBitrate(160), 160);
    }

    void aacTableBuild()
    {
        // An unknown AAC encoder is collected after FFmpeg's and wins the bitrates they share;
        // its disabled items are left out; an encoder whose bitrate step is 0 is skipped rather
        // than walked for ever.
        registerTestEncoder("castrel_test_aac", OBS_ENCODER_AUDIO, "AAC", sharedBitrates);
        registerTestEncoder("castrel_zero_step_aac", OBS_ENCODER_AUDIO, "AAC", zeroStep);
        const AacBitrateMap table = buildAacBitrateTable();
        QCOMPARE(QString::fromStdString(table.at(128)), QString("castrel_test_aac"));
        QCOMPARE(QString::fromStdString(table.at(12000)), QString("castrel_test_aac"));
        QCOMPARE(QString::fromStdString(table.at(160)), QString("ffmpeg_aac"));
        QVERIFY(!table.count(777));
        QVERIFY(!table.count(8));
    }

    void encoderChoice_data()
    {
        QTest::addColumn<QString>("streamEncoder");
        QTest::addColumn<QString>("recQuality");
        QTest::addColumn<QString>("recEncoder");
        QTest::addColumn<QString>("missing"); // the encoder the log names as missing

        auto row = [](const char *name, const char *stream, const char *quality, const char *record,
                      const char *missing) {
            QTest::newRow(name) << QString(stream) << QString(quality) << QString(record)
                                << QString(missing);
        };
        row("x264", "x264", "Stream", "x264", "");
        // Only the exact lower-case texts choose another encoder.
        row("QSV upper case is x264", "QSV", "Stream", "x264", "");
        // No such encoder here (a profile from another machine): the software encoder streams.
        row("qsv missing", "qsv", "Stream", "x264", "obs_qsv11");
        row("nvenc missing", "nvenc", "Stream", "x264", "ffmpeg_nvenc");
        // A recording part that cannot be built does not take streaming down.
        row("recording encoder missing", "x264", "Small", "qsv", "");
        row("own recording encoders", "x264", "Small", "x264", "");
        row("lossless", "x264", "Lossless", "x264", "");
    }

    void encoderChoice()
    {
        QFETCH(QString, streamEncoder);
        QFETCH(QString, recQuality);
        QFETCH(QString, recEncoder);
        QFETCH(QString, missing);
        config_set_string(profile, "SimpleOutput", "StreamEncoder", qPrintable(streamEncoder));
        config_set_string(profile, "SimpleOutput", "RecQuality", qPrintable(recQuality));
        config_set_string(profile, "SimpleOutput", "RecEncoder", qPrintable(recEncoder));
        if (!missing.isEmpty())
            QTest::ignoreMessage(QtWarningMsg,
                                 qPrintable(QStringLiteral("video encoder '%1' is not available "
                                                           "here, streaming uses the software "
                                                           "encoder 'obs_x264'")
                                                .arg(missing)));

        std::unique_ptr<BasicOutputHandler> handler(makeSimpleOutput(window));
        config_remove_value(profile, "SimpleOutput", "StreamEncoder");
        config_remove_value(profile, "SimpleOutput", "RecQuality");
        config_remove_value(profile, "SimpleOutput", "RecEncoder");

        auto *simple = static_cast<SimpleOutput *>(handler.get());
        QCOMPARE(QString(obs_encoder_get_id(simple->h264Streaming)), QString("obs_x264"));
        QVERIFY(simple->streamOutput);
    }

    void advancedHandler()
    {
        // Track numbers out of range fall back to the first track, and at most four tracks are
        // streamed, instead of reading past the four encoders.
        config_set_string(profile, "Output", "Mode", "Advanced");
        config_set_string(profile, "AdvOut", "RecType", "FFmpeg");
        config_set_int(profile, "AdvOut", "TrackIndex", 9);
        config_set_int(profile, "AdvOut", "FFAudioTrack", -3);
        config_set_string(profile, "AdvOut", "Track2Name", "对白");
        window->RebuildOutputs();
        config_remove_value(profile, "Output", "Mode");
        auto *handler = dynamic_cast<AdvancedOutput *>(window->outputHandler);
        QVERIFY(handler);
        QCOMPARE(QString(obs_output_get_name(handler->streamOutput)), QString("adv_stream"));
        QCOMPARE(QString(obs_output_get_name(handler->fileOutput)), QString("adv_ffmpeg_output"));

        handler->attachEncoders();
        QCOMPARE(obs_output_get_audio_encoder(handler->streamOutput, 0),
                 handler->aacTrack[0].Get());
        QCOMPARE(obs_output_get_mixer(handler->fileOutput), size_t(0));

        config_set_bool(profile, "AdvOut", "Multitrack", true);
        config_set_int(profile, "AdvOut", "TrackCount", 9);
        handler->configureStreamOutput();
        for (size_t i = 0; i < 4; i++)
            QCOMPARE(obs_output_get_audio_encoder(handler->streamOutput, i),
                     handler->aacTrack[i].Get());

        handler->applyAudioTrackSettings();
        QCOMPARE(QString::fromUtf8(obs_encoder_get_name(handler->aacTrack[0])), QString("Track1"));
        QCOMPARE(QString::fromUtf8(obs_encoder_get_name(handler->aacTrack[1])), QString("对白"));

        for (const char *key :
             {"RecType", "TrackIndex", "FFAudioTrack", "Track2Name", "Multitrack", "TrackCount"})
            config_remove_value(profile, "AdvOut", key);
        stopWatch.reset();
        startWatch.reset();
        window->RebuildOutputs();
        QVERIFY(dynamic_cast<SimpleOutput *>(window->outputHandler));
    }

    // What viewers get: the scene's colours, picture, moving clip, Chinese text and the clip's
    // sound, decoded from nginx's recording.
    void pushToNginx()
    {
        KnownScene scene(QSize(640, 360));
        QVERIFY(scene.makeFiles(sceneFiles.path()));
        scene.addTo(window->CurrentScene());
        NginxProcess nginx;
        QVERIFY(nginx.start());
        rebuild();
        auto *simple = dynamic_cast<SimpleOutput *>(window->outputHandler);
        QVERIFY(simple);

        startAndWaitLive(nginx.rtmpUrl(QStringLiteral("castrel")));
        // The profile's bitrates, the audio one through the AAC table.
        OBSDataAutoRelease video = obs_encoder_get_settings(simple->h264Streaming);
        OBSDataAutoRelease audio = obs_encoder_get_settings(simple->aacStreaming);
        QCOMPARE(obs_data_get_int(video, "bitrate"), 900);
        QCOMPARE(QString(obs_data_get_string(video, "rate_control")), QString("CBR"));
        QCOMPARE(obs_data_get_int(audio, "bitrate"), 160);
        QTest::qWait(4000);

        window->StopStreaming();
        QCOMPARE(waitForStop(), 0);
        nginx.stop();

        const StreamRecording recording(nginx.recordingPath(QStringLiteral("castrel")));
        QVERIFY2(recording.isValid(), qPrintable(recording.error()));
        QCOMPARE(recording.videoSize(), QSize(640, 360));
        QVERIFY(recording.hasAudio());
        const QStringList faults = scene.faults(recording, {1.0, 2.0, 3.0});
        QVERIFY2(faults.isEmpty(), qPrintable(KnownScene::summary(faults)));

        const QJsonArray streams =
            probe(recording.path()).value(QStringLiteral("streams")).toArray();
        QCOMPARE(streams.size(), 2);
        QJsonObject h264, aac;
        for (const QJsonValue &stream : streams) {
            const QJsonObject s = stream.toObject();
            (s.value("codec_type").toString() == "video" ? h264 : aac) = s;
        }
        QCOMPARE(h264.value("codec_name").toString(), QString("h264"));
        QCOMPARE(h264.value("r_frame_rate").toString(), QString("25/1"));
        QCOMPARE(aac.value("codec_name").toString(), QString("aac"));
    }

    void refusedPort()
    {
        rebuild();
        const RefusingLoopbackPort refusing;
        useIngest(QStringLiteral("rtmp://127.0.0.1:%1/live/castrel").arg(refusing.port()));
        AlertResponder alerts;
        window->StartStreaming();
        QCOMPARE(waitForStop(), OBS_OUTPUT_CONNECT_FAILED);
        // The window restarts twice before it tells the host (each failed output is closed
        // before it starts again, which stops it once more with code 0).
        QTRY_COMPARE_WITH_TIMEOUT(alerts.count(), 1, 30000);
        int failures = 0;
        for (std::size_t i = 0; i < stopCodes.size(); ++i)
            failures += stopCodes.at(i) == OBS_OUTPUT_CONNECT_FAILED;
        QCOMPARE(failures, 3);
        QVERIFY(!window->IsStreamActive());
    }

    void receiverKilledMidStream()
    {
        NginxProcess nginx;
        QVERIFY(nginx.start());
        rebuild();
        startAndWaitLive(nginx.rtmpUrl(QStringLiteral("castrel")));
        QTest::qWait(1000);
        AlertResponder alerts(AlertResponder::Cancel);
        nginx.stop();
        QCOMPARE(waitForStop(), OBS_OUTPUT_DISCONNECTED);
        QTRY_COMPARE(alerts.count(), 1); // the offer to go live again
        QTRY_VERIFY(!window->IsStreamActive());
    }

    void pushAddressSplit_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("key");
        auto row = [](const char *name, const char *url, const char *server, const char *key) {
            QTest::newRow(name) << QString(url) << QString(server) << QString(key);
        };
        row("stream", "rtmp://h/live/s", "rtmp://h/live", "s");
        row("query", "rtmp://h/live/s?sign=abc", "rtmp://h/live", "s?sign=abc");
        // Tokens such as base64 signatures carry "/".
        row("query with /", "rtmp://h/live/s?sign=a/b", "rtmp://h/live", "s?sign=a/b");
        row("deeper path", "rtmp://h:1935/a/b/s?t=1/2/3", "rtmp://h:1935/a/b", "s?t=1/2/3");
        // No stream name after the application: the address is the server.
        row("application only", "rtmp://h/live", "rtmp://h/live", "");
        row("application, query with /", "rtmp://h/live?x=a/b", "rtmp://h/live?x=a/b", "");
    }

    void pushAddressSplit()
    {
        QFETCH(QString, url);
        QFETCH(QString, server);
        QFETCH(QString, key);
        window->SetPushUrl(url.toStdString());
        OBSDataAutoRelease settings = obs_service_get_settings(window->StreamService());
        QCOMPARE(QString::fromUtf8(obs_data_get_string(settings, "server")), server);
        QCOMPARE(QString::fromUtf8(obs_data_get_string(settings, "key")), key);
    }

    // A profile naming a video encoder this machine lacks streams with the software encoder; the
    // missing one's own settings (its preset) do not reach it, its bitrate does.
    void advancedMissingEncoder()
    {
        NginxProcess nginx;
        QVERIFY(nginx.start());
        char path[512];
        QVERIFY(window->ProfileFilePath(path, sizeof(path), "streamEncoder.json") > 0);
        QFile json(QString::fromUtf8(path));
        QVERIFY(json.open(QIODevice::WriteOnly));
        json.write(R"({"rate_control": "CBR", "bitrate": 700, "preset": "hq", "profile": "high"})");
        json.close();
        config_set_string(profile, "Output", "Mode", "Advanced");
        config_set_string(profile, "AdvOut", "Encoder", "jim_nvenc");
        QTest::ignoreMessage(QtWarningMsg, "video encoder 'jim_nvenc' is not available here, "
                                           "streaming uses the software encoder 'obs_x264'");
        rebuild();
        config_remove_value(profile, "Output", "Mode");
        auto *handler = dynamic_cast<AdvancedOutput *>(window->outputHandler);
        QVERIFY(handler);
        QCOMPARE(QString(obs_encoder_get_id(handler->h264Streaming)), QString("obs_x264"));

        startAndWaitLive(nginx.rtmpUrl(QStringLiteral("advanced")));
        config_remove_value(profile, "AdvOut", "Encoder");
        QFile::remove(json.fileName());
        OBSDataAutoRelease video = obs_encoder_get_settings(handler->h264Streaming);
        QCOMPARE(obs_data_get_int(video, "bitrate"), 700);
        QCOMPARE(QString(obs_data_get_string(video, "preset")), QString("veryfast"));
        QTest::qWait(2000);
        window->StopStreaming();
        QCOMPARE(waitForStop(), 0);
        nginx.stop();
        const QJsonArray streams = probe(nginx.recordingPath(QStringLiteral("advanced")))
                                       .value(QStringLiteral("streams"))
                                       .toArray();
        QStringList codecs;
        for (const QJsonValue &stream : streams)
            codecs << stream.toObject().value(QStringLiteral("codec_name")).toString();
        codecs.sort();
        QCOMPARE(codecs, QStringList({"aac", "h264"}));
        stopWatch.reset();
        startWatch.reset();
        window->RebuildOutputs();
    }

    void midStreamFailures_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("stableMs"); // how long a restarted stream must stay up
        QTest::addColumn<QString>("message");
        QTest::newRow("error") << int(OBS_OUTPUT_ERROR) << 600000 << "推流发生异常";
        QTest::newRow("encoder error") << int(OBS_OUTPUT_ENCODE_ERROR) << 600000 << "推流发生异常";
        // Each restart stayed up long enough: the row starts afresh and the restarts go on.
        QTest::newRow("stable restarts") << int(OBS_OUTPUT_ERROR) << 0 << "";
    }

    // Failures after data began: each restart waits for the old output to end and really streams
    // again; the third failure in a row shows the code's message and ends the live state.
    void midStreamFailures()
    {
        QFETCH(int, code);
        QFETCH(int, stableMs);
        QFETCH(QString, message);
        NginxProcess nginx;
        QVERIFY(nginx.start());
        rebuild();
        AlertResponder alerts;
        window->live.stableLiveTime = std::chrono::milliseconds(stableMs);
        useIngest(nginx.rtmpUrl(QStringLiteral("restarts")));
        window->StartStreaming();
        // The first start and two restarts fail; with stable restarts a fourth start follows.
        const int lastStart = message.isEmpty() ? 4 : 3;
        for (int start = 1; start <= lastStart; ++start) {
            QVERIFY2(waitLive(std::size_t(start)),
                     qPrintable(QStringLiteral("start %1").arg(start)));
            QCOMPARE(window->form->startLiveBtn->text(), QStringLiteral("停止直播"));
            QString seen;
            QVERIFY2(nginx.receivesLive(QStringLiteral("restarts"), &seen),
                     qPrintable(QStringLiteral("start %1: %2").arg(start).arg(seen)));
            QCOMPARE(alerts.count(), 0);
            if (start < 4)
                failMidStream(code);
        }
        if (message.isEmpty()) {
            QCOMPARE(window->live.streamRestartCount, 1);
            window->StopStreaming();
            QTRY_VERIFY_WITH_TIMEOUT(!window->IsStreamActive() && !window->live.hostWantsLive,
                                     15000);
            QTRY_COMPARE(window->form->startLiveBtn->text(), QStringLiteral("开始直播"));
            QCOMPARE(alerts.count(), 0);
            return;
        }

        verifyEndedWithMessage(alerts, message);
        if (QTest::currentTestFailed())
            return;
        QTest::qWait(1500);
        QCOMPARE(alerts.count(), 1);
        QCOMPARE(starts.size(), std::size_t(3));
    }

    // A restart the output refuses (its encoder does not open, as a hardware encoder whose driver
    // fails): the host is told, and the window leaves the live state: button, statistics and
    // clock back to idle, the restart count cleared.
    void refusedRestartIsReported()
    {
        registerTestEncoder("castrel_broken_h264", OBS_ENCODER_VIDEO, "h264", nullptr);
        NginxProcess nginx;
        QVERIFY(nginx.start());
        rebuild();
        AlertResponder alerts;
        startAndWaitLive(nginx.rtmpUrl(QStringLiteral("refused")));
        QTRY_VERIFY_WITH_TIMEOUT(
            !window->liveStatusBar->Texts().first().endsWith(QStringLiteral("00:00:00")), 10000);

        auto *simple = dynamic_cast<SimpleOutput *>(window->outputHandler);
        QVERIFY(simple);
        OBSEncoderAutoRelease broken =
            obs_video_encoder_create("castrel_broken_h264", "broken", nullptr, nullptr);
        simple->h264Streaming = broken.Get();
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^the stream output did not start")));
        failMidStream(OBS_OUTPUT_ERROR);
        verifyEndedWithMessage(alerts, QStringLiteral("推流发生异常"));
        QCOMPARE(starts.size(), std::size_t(1));
        rebuild();
    }

    // A test that failed half-way leaves no stream running into the next one.
    void cleanup()
    {
        window->live.stableLiveTime = std::chrono::seconds(30);
        if (!window->IsStreamActive() && !window->live.streamStarting)
            return;
        AlertResponder alerts(AlertResponder::Cancel);
        window->StopStreaming();
        QVERIFY(QTest::qWaitFor([this] { return !window->IsStreamActive(); }, 15000));
    }

    void cleanupTestCase()
    {
        stopWatch.reset();
        startWatch.reset();
        fixture.close();
    }
};

CASTREL_TEST_MAIN(TestOutput)
#include "tst_output.moc"
