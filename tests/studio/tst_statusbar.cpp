/*
 * Drives the live status bar with made-up counters and a hand-moved clock, then compares its four
 * texts (live time, bitrate, frame rate, dropped frames) and those of the desktop strip. The probe
 * lambdas read two members of the test class, so a tick sets the counters, moves the clock one
 * second and calls the bar's update by hand. The figures thus depend on the number and order of
 * ticks, not on real time. Tests share one window, profile and bar and run in declaration order,
 * so each has to detach the output and undo its profile changes where later ones depend on them.
 */
#include "app/ObsManager.h"
#include "studio/mainwindow.h"
#include "studio/output/BasicOutputHandler.h"
#include "studio/statistics/LiveArgs.h"
#include "studio/statistics/OBSBasicStatusBar.h"
#include "support/MainWindowFixture.h"
#include "support/ObsManagerTestMain.h"
#include "support/ScreenGrab.h"
#include "support/TestConfigRoot.h"

#include <QLabel>
#include <QScopedValueRollback>
#include <QTest>

#include <algorithm>

namespace {

// One tick's counters as the stream output reports them.
struct Tick
{
    // Running totals since the output started, not amounts per tick: two seconds at 1250000 bytes
    // each are written as 1250000, then 2500000.
    qint64 bytes;
    int dropped;
    int frames;
};

// Pixels of white text on the bar's dark grey, within rect.
bool bright(const QImage &image, int x, int y)
{
    // The lone label's background #4C4C4C has grey 76 and white has 255, so a smoothed glyph edge
    // counts once it is roughly 36 percent white.
    return qGray(image.pixel(x, y)) > 140;
}

int brightCount(const QImage &image, const QRect &rect)
{
    int count = 0;
    // Clipping keeps pixel() inside the image. An empty overlap has its bottom above its top, so
    // the loops do not run and the count is 0.
    const QRect area = rect & image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += bright(image, x, y);
    return count;
}

// Grows a rectangle by one-pixel pieces: bright pixels at (3, 4) and (7, 6) give (3, 4) with size
// 5x3. The result is null when nothing is bright, which callers use as "no text shown".
QRect brightRect(const QImage &image, const QRect &rect)
{
    QRect found;
    const QRect area = rect & image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (bright(image, x, y))
                found |= QRect(x, y, 1, 1);
    return found;
}

} // namespace

// QTest columns need a registered metatype to hold the tick lists. The macro specialises a global
// template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Tick)
Q_DECLARE_METATYPE(QList<Tick>)

// The live figures of the status bar and the desktop strip, driven through the bar's probe (the
// output's counters and the clock) on the real engine's stream output, which is never started.
class TestStatusBar : public QObject
{
    Q_OBJECT

    TestConfigRoot root;
    MainWindowFixture fixture;
    mainwindow *window = nullptr;
    config_t *profile = nullptr;
    // The bar that tick() drives. Some tests point it at a local bar for their duration, through a
    // scoped rollback.
    OBSBasicStatusBar *bar = nullptr;
    obs_output_t *output = nullptr;

    // Read by the probe at the moment the bar asks, so it has to be set before the update.
    Tick current = {0, 0, 0};
    // In nanoseconds. Only tick() moves it; calling UpdateStatusBar() directly leaves it standing.
    uint64_t clock = 1000000000;

    // The lambdas capture this test object, not the values, so one call per bar is enough and
    // later changes are seen. They ignore the output they are given.
    void useProbe(OBSBasicStatusBar *target)
    {
        OBSBasicStatusBar::Probe probe;
        probe.totalBytes = [this](obs_output_t *) {
            return uint64_t(current.bytes);
        };
        probe.framesDropped = [this](obs_output_t *) {
            return current.dropped;
        };
        probe.totalFrames = [this](obs_output_t *) {
            return current.frames;
        };
        probe.now = [this] {
            return clock;
        };
        target->SetProbe(probe);
    }

    // One second passes, then the timer's tick.
    void tick(const Tick &counters)
    {
        current = counters;
        clock += 1000000000;
        bar->UpdateStatusBar();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(fixture.serveChat());
        window = fixture.open();
        // The checks run left to right, so the window is tested before its members are read. A
        // failure here makes QTest skip all the test functions.
        QVERIFY(window && window->outputHandler && window->liveStatusBar && window->liveArgs);
        profile = window->ProfileConfig();
        bar = window->liveStatusBar;
        output = window->outputHandler->streamOutput;
        useProbe(bar);
    }

    // Has to run before anything detaches the shared bar: a new bar says FPS 30, a detached one
    // FPS 0.
    void creationTexts()
    {
        QCOMPARE(bar->Texts(),
                 QStringList({"直播时长：00:00:00", "码率：0kb/s", "FPS：30", "丢帧：0 (0%)"}));
        QCOMPARE(window->liveArgs->texts(),
                 QStringList({"直播时长：00:00:00", "码率：0kb/s", "FPS：0", "丢帧：0 (0%)"}));
        QVERIFY(!bar->isVisible());
        QVERIFY(!window->liveArgs->isVisible());
        QCOMPARE(bar->geometry(), QRect(5, 45, 400, 18));
    }

    void figures_data()
    {
        QTest::addColumn<QList<Tick>>("ticks");
        QTest::addColumn<QString>("liveTime");
        QTest::addColumn<QString>("bitrate");
        QTest::addColumn<QString>("dropped");

        QTest::newRow("first tick: time only")
            << QList<Tick>{{1250000, 0, 0}} << "直播时长：00:00:01"
            << "码率：0kb/s"
            << "丢帧：0 (0%)";
        // The bitrate is refreshed on every second tick: 2500000 bytes * 8 / 2 s = 10000 kb/s. The
        // row above stops after one tick and so still shows 0.
        QTest::newRow("bitrate over two ticks")
            << QList<Tick>{{1250000, 0, 0}, {2500000, 0, 0}} << "直播时长：00:00:02"
            << "码率：10000kb/s"
            << "丢帧：0 (0%)";
        QTest::newRow("no bytes") << QList<Tick>{{0, 0, 0}, {0, 0, 0}} << "直播时长：00:00:02"
                                  << "码率：0kb/s"
                                  << "丢帧：0 (0%)";
        // The total falls from 2500000 to 0, as with a new connection. The last interval counts
        // 500000 bytes from zero: 500000 * 8 / 2 s = 2000 kb/s.
        QTest::newRow("bytes counted afresh are measured from zero")
            << QList<Tick>{{0, 0, 0}, {2500000, 0, 0}, {0, 0, 0}, {500000, 0, 0}}
            << "直播时长：00:00:04"
            << "码率：2000kb/s"
            << "丢帧：0 (0%)";
        QTest::newRow("three of a thousand dropped")
            << QList<Tick>{{0, 3, 1000}} << "直播时长：00:00:01"
            << "码率：0kb/s"
            << "丢帧：3 (0.3%)";
        // With frames counted, the share has one decimal, "0.0%"; the "0%" of the rows without
        // frames is the untouched starting text.
        QTest::newRow("none of 500 dropped") << QList<Tick>{{0, 0, 500}} << "直播时长：00:00:01"
                                             << "码率：0kb/s"
                                             << "丢帧：0 (0.0%)";
        // No share can be worked out of zero frames, so the second tick leaves the first one's
        // text, even though the dropped count is back at 0.
        QTest::newRow("zero frames keep the text")
            << QList<Tick>{{0, 3, 1000}, {0, 0, 0}} << "直播时长：00:00:02"
            << "码率：0kb/s"
            << "丢帧：3 (0.3%)";
    }

    void figures()
    {
        QFETCH(QList<Tick>, ticks);
        QFETCH(QString, liveTime);
        QFETCH(QString, bitrate);
        QFETCH(QString, dropped);

        // A new bar, so that every row starts its bitrate interval afresh.
        OBSBasicStatusBar fresh(window);
        useProbe(&fresh);
        // Declared after the local bar, so it is undone first: the member gets the shared bar back
        // before the local one dies, also when a failed check returns early.
        const QScopedValueRollback<OBSBasicStatusBar *> useFresh(bar, &fresh);
        bar->AttachStreamOutput(output);
        QVERIFY(bar->IsActive());
        for (const Tick &counters : ticks)
            tick(counters);
        // Copied before detaching, which resets the texts.
        const QStringList texts = bar->Texts();
        // Every tick hands the texts to the desktop strip, visible or not.
        QCOMPARE(window->liveArgs->texts(), texts);
        bar->DetachStreamOutput();

        QCOMPARE(texts.at(0), liveTime);
        QCOMPARE(texts.at(1), bitrate);
        QCOMPARE(texts.at(3), dropped);
        QCOMPARE(bar->Texts(),
                 QStringList({"直播时长：00:00:00", "码率：0kb/s", "FPS：0", "丢帧：0 (0%)"}));
        QVERIFY(!bar->IsActive());
        QVERIFY(!bar->StreamOutput());
    }

    // The live time counts updates, not the clock, so a plain loop is enough: 3725 updates are 1
    // h, 2 min and 5 s. The second loop goes on from there to 360000, where the hours take a third
    // digit.
    void liveTimeHasNoHourLimit()
    {
        bar->AttachStreamOutput(output);
        for (int i = 0; i < 3725; i++)
            bar->UpdateStatusBar();
        QCOMPARE(bar->Texts().at(0), QString("直播时长：01:02:05"));
        for (int i = 3725; i < 100 * 3600; i++)
            bar->UpdateStatusBar();
        QCOMPARE(bar->Texts().at(0), QString("直播时长：100:00:00"));
        bar->DetachStreamOutput();
    }

    void aRestartKeepsTheClockRunning()
    {
        bar->AttachStreamOutput(output);
        tick({0, 0, 0});
        tick({0, 0, 0});
        // An automatic restart attaches again while live: the live time goes on.
        bar->AttachStreamOutput(output);
        tick({0, 0, 0});
        QCOMPARE(bar->Texts().at(0), QString("直播时长：00:00:03"));
        bar->DetachStreamOutput();
        // The second call finds the bar already idle and has to be harmless.
        bar->DetachStreamOutput(); // idle: nothing happens
        QVERIFY(!bar->IsActive());
    }

    // Detaching does not reset the count of ticks towards the next bitrate refresh, while the byte
    // and time baselines start anew. The one tick after reattaching is therefore the second of a
    // pair and measures one second: 1000000 * 8 / 1 s = 8000 kb/s.
    void aStopMidIntervalRefreshesOnTheNextFirstTick()
    {
        OBSBasicStatusBar fresh(window);
        useProbe(&fresh);
        const QScopedValueRollback<OBSBasicStatusBar *> useFresh(bar, &fresh);
        bar->AttachStreamOutput(output);
        tick({0, 0, 0}); // bitrate tick count now 1
        bar->DetachStreamOutput();
        bar->AttachStreamOutput(output);
        tick({1000000, 0, 0}); // 1 000 000 bytes in 1 s
        QCOMPARE(bar->Texts().at(1), QString("码率：8000kb/s"));
        bar->DetachStreamOutput();
    }

    // At the longest figures each text shows whole, inside the bar and clear of its neighbours:
    // what the bar shows of each label is the label's text as it paints alone, and the texts'
    // pixel rectangles lie apart.
    void longestFiguresStayApart()
    {
        OBSBasicStatusBar fresh(window);
        // Geometry, style and size grip decide how much room the labels get, so the local bar
        // needs the same ones for the result to hold for the real bar.
        fresh.setGeometry(bar->geometry());
        fresh.setStyleSheet(bar->styleSheet());
        fresh.setSizeGripEnabled(false);
        useProbe(&fresh);
        const QScopedValueRollback<OBSBasicStatusBar *> useFresh(bar, &fresh);
        current = {0, 0, 0};
        bar->AttachStreamOutput(output);
        // 359998 updates plus the two ticks below make 360000 seconds, or 100 hours. The number is
        // even, so the second tick is the one that refreshes the bitrate.
        for (int i = 0; i < 100 * 3600 - 2; i++)
            bar->UpdateStatusBar();
        // 12 499 875 bytes a second: 99 999 kb/s.
        tick({12499875, 0, 0});
        // The total doubles over two seconds, which keeps the rate at 99999 kb/s. 99999 of 100000
        // dropped is 99.999 percent and rounds to 100.0, the widest share.
        tick({2 * 12499875, 99999, 100000});
        QCOMPARE(bar->Texts(), QStringList({"直播时长：100:00:00", "码率：99999kb/s", "FPS：30",
                                            "丢帧：99999 (100.0%)"}));
        fresh.show();
        QTest::qWait(200);
        const QImage shown = fresh.grab().toImage();
        ScreenGrab::keep("status-bar-longest", shown);

        QList<QLabel *> labels = fresh.findChildren<QLabel *>();
        QCOMPARE(labels.size(), 4);
        // findChildren returns creation order, but the gap check below compares each text with its
        // left neighbour.
        std::sort(labels.begin(), labels.end(),
                  [](QLabel *a, QLabel *b) { return a->x() < b->x(); });
        QRect previous;
        for (QLabel *label : labels) {
            QLabel alone(label->text());
            alone.setFont(label->font());
            alone.setIndent(label->indent());
            alone.setAlignment(label->alignment());
            alone.setStyleSheet("color: white; background: #4C4C4C;");
            // At its size hint the lone label has room for its whole text, so it serves as the
            // unclipped measure.
            alone.resize(alone.sizeHint());
            const QImage own = alone.grab().toImage();
            const QRect text = brightRect(shown, label->geometry());
            QVERIFY2(!text.isNull(), qPrintable(label->text()));
            // Allows a difference of 2 percent, for example 20 pixels of 1000. A cut-off character
            // would cost more.
            QVERIFY2(qAbs(brightCount(shown, label->geometry()) - brightCount(own, own.rect())) <=
                         brightCount(own, own.rect()) / 50,
                     qPrintable(label->text()));
            QVERIFY2(fresh.rect().contains(text), qPrintable(label->text()));
            // right() is the last bright column itself, so a difference above 3 means at least
            // three dark columns between two texts: 100 and 104 leave 101 to 103.
            if (!previous.isNull())
                QVERIFY2(text.left() - previous.right() > 3, qPrintable(label->text()));
            previous = text;
        }
        bar->DetachStreamOutput();
    }

    void labelsNeverShrink()
    {
        bar->AttachStreamOutput(output);
        tick({0, 123456, 1000000});
        QLabel *droppedLabel = nullptr;
        for (QLabel *label : bar->findChildren<QLabel *>())
            if (label->text().startsWith("丢帧："))
                droppedLabel = label;
        QVERIFY(droppedLabel);
        QCOMPARE(droppedLabel->text(), QString("丢帧：123456 (12.3%)"));
        // The second text, with 1 dropped, is much shorter. The minimum width must keep the
        // earlier maximum, or the neighbouring texts would jump as figures change.
        const int wide = droppedLabel->minimumWidth();
        tick({0, 1, 1000000});
        QVERIFY(droppedLabel->minimumWidth() >= wide);
        bar->DetachStreamOutput();
        tick({0, 0, 0});
    }

    // Type 0 takes the rate from FPSCommon and type 1 from FPSInt, which the test sets to 24 in
    // each row.
    void runningFrameRate_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("common");
        QTest::addColumn<QString>("shown");
        QTest::newRow("common 50") << 0 << "50"
                                   << "FPS：50";
        QTest::newRow("common 29.97") << 0 << "29.97"
                                      << "FPS：29.97";
        // The profile's text says 60 while 24 runs.
        QTest::newRow("integer rate beside another text") << 1 << "60"
                                                          << "FPS：24";
        QTest::newRow("no text") << 0 << ""
                                 << "FPS：30";
    }

    // The figure is the rate the engine's video runs at, whatever the profile's text says.
    void runningFrameRate()
    {
        QFETCH(int, type);
        QFETCH(QString, common);
        QFETCH(QString, shown);
        config_set_uint(profile, "Video", "FPSType", uint64_t(type));
        config_set_uint(profile, "Video", "FPSInt", 24);
        if (common.isEmpty())
            config_remove_value(profile, "Video", "FPSCommon");
        else
            config_set_string(profile, "Video", "FPSCommon", qPrintable(common));
        // The new rate has to be accepted before attaching, or the texts would be compared with
        // the previous one.
        QCOMPARE(window->ApplyVideoSettings(), int(OBS_VIDEO_SUCCESS));

        bar->AttachStreamOutput(output);
        tick({0, 0, 0});
        QCOMPARE(bar->Texts().at(2), shown);
        QCOMPARE(window->liveArgs->texts().at(2), shown);
        bar->DetachStreamOutput();
        QCOMPARE(bar->Texts().at(2), QString("FPS：0"));

        for (const char *key : {"FPSType", "FPSInt", "FPSCommon"})
            config_remove_value(profile, "Video", key);
        // Applied again after removing the keys, so that later tests do not run at this row's
        // rate.
        QCOMPARE(window->ApplyVideoSettings(), int(OBS_VIDEO_SUCCESS));
    }

    // Calls the window's streaming handlers directly, as the output never starts. Attaching and
    // visibility are separate: a hidden bar still has to count, because its ticks feed the strip.
    void visibilityFollowsTheLiveKeys()
    {
        // Status bar off, strip on: the bar stays hidden but counts, the strip shows the figures.
        config_set_bool(profile, "Live", "ShowArgsOnTool", false);
        config_set_bool(profile, "Live", "ShowArgsOnDesktop", true);
        window->StreamingStart();
        QVERIFY(bar->IsActive());
        QCOMPARE(bar->StreamOutput(), output);
        QVERIFY(!bar->isVisible());
        QVERIFY(window->liveArgs->isVisible());
        QCOMPARE(window->liveArgs->geometry().topLeft(), QPoint(5, 5));
        tick({0, 0, 0});
        QCOMPARE(window->liveArgs->texts().at(0), QString("直播时长：00:00:01"));

        // A delayed stop hides the strip and a delayed start brings it back, without a new
        // StreamingStart().
        window->StreamDelayStopping(20);
        QVERIFY(!window->liveArgs->isVisible());
        window->StreamDelayStarting(20);
        QVERIFY(window->liveArgs->isVisible());

        // The stream output is not active, so the settings' requests show nothing.
        window->HideLiveArgs();
        window->ShowLiveArgs();
        window->ShowToolStatusBar();
        QVERIFY(!window->liveArgs->isVisible());
        QVERIFY(!bar->isVisible());

        window->StreamingStop(0);
        QVERIFY(!bar->IsActive());
        QVERIFY(!window->liveArgs->isVisible());

        config_set_bool(profile, "Live", "ShowArgsOnTool", true);
        config_set_bool(profile, "Live", "ShowArgsOnDesktop", false);
        window->StreamingStart();
        QVERIFY(bar->isVisible());
        QVERIFY(!window->liveArgs->isVisible());
        // The stop request has to clear the display by itself; no StreamingStop() follows it here.
        window->StopStreaming();
        QVERIFY(!bar->isVisible());
        QVERIFY(!bar->IsActive());
    }

    void reconnectSignalsLeaveTheDisplay()
    {
        bar->AttachStreamOutput(output);
        tick({0, 0, 0});
        const QStringList before = bar->Texts();
        calldata_t params = {};
        calldata_set_int(&params, "timeout_sec", 10);
        signal_handler_signal(obs_output_get_signal_handler(output), "reconnect", &params);
        signal_handler_signal(obs_output_get_signal_handler(output), "reconnect_success", &params);
        // Runs whatever the signal handlers queued for this thread; without it the comparison
        // could pass before a late change arrives.
        QCoreApplication::processEvents();
        QCOMPARE(bar->Texts(), before);
        bar->DetachStreamOutput();

        // A destroyed bar is no longer connected: the engine's signals reach nothing.
        auto *other = new OBSBasicStatusBar(window);
        other->AttachStreamOutput(output);
        // Deleted while still attached, so the destructor itself has to drop the signal
        // connections. The signals below would otherwise call into freed memory.
        delete other;
        signal_handler_signal(obs_output_get_signal_handler(output), "reconnect", &params);
        signal_handler_signal(obs_output_get_signal_handler(output), "reconnect_success", &params);
        QCoreApplication::processEvents();
        // The parameters own heap memory and serve all four signals, so they are freed only after
        // the last one.
        calldata_free(&params);
    }

    void cleanupTestCase() { fixture.close(); }
};

CASTREL_TEST_MAIN(TestStatusBar)
#include "tst_statusbar.moc"
