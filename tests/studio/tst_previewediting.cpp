#include "app/ObsManager.h"
#include "studio/mainwindow.h"
#include "studio/preview/PreviewDisplay.h"
#include "support/MainWindowFixture.h"
#include "support/ObsManagerTestMain.h"
#include "support/ScreenGrab.h"
#include "support/TestConfigRoot.h"
#include "ui_mainwindow.h"

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <QX11Info>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <obs.hpp>

#include <atomic>
#include <cmath>

// Counts the client messages of one type that reach the application's event handling, and takes
// them: Qt would warn of each message it does not know, and the warnings would slow the event loop
// so far that few messages were under way while the engine draws.
class ClientMessageCounter : public QAbstractNativeEventFilter
{
public:
    explicit ClientMessageCounter(xcb_atom_t type)
        : type(type)
    {}
    bool nativeEventFilter(const QByteArray &eventType, void *message, long *) override
    {
        const auto *event = static_cast<xcb_generic_event_t *>(message);
        if (eventType != "xcb_generic_event_t" ||
            (event->response_type & 0x7f) != XCB_CLIENT_MESSAGE ||
            reinterpret_cast<const xcb_client_message_event_t *>(event)->type != type)
            return false;
        ++count;
        return true;
    }
    const xcb_atom_t type;
    int count = 0;
};

// Direct editing on the real preview: mouse events on its native window, the engine's items, the
// drawn overlay. The engine starts once per process, so this has a test executable of its own.
class TestPreviewEditing : public QObject
{
    Q_OBJECT

    TestConfigRoot root;
    MainWindowFixture fixture;
    mainwindow *window = nullptr;
    OBSSceneItem lower;
    OBSSceneItem upper;

    PreviewDisplay *preview() const { return window->form->preview; }

    OBSSceneItem addColor(const char *name, uint32_t abgr, float x, float y)
    {
        OBSDataAutoRelease settings = obs_data_create();
        obs_data_set_int(settings, "width", 400);
        obs_data_set_int(settings, "height", 300);
        obs_data_set_int(settings, "color", abgr);
        OBSSourceAutoRelease source = obs_source_create("color_source", name, settings, nullptr);
        OBSSceneItem item(obs_scene_add(window->CurrentScene(), source));
        vec2 pos;
        vec2_set(&pos, x, y);
        obs_sceneitem_set_pos(item, &pos);
        return item;
    }

    // Canvas point to the preview's widget coordinates (device pixel ratio 1 under Xvfb).
    QPoint toWidget(float x, float y) const
    {
        return QPoint(qRound(window->previewLeft + x * window->previewZoom),
                      qRound(window->previewTop + y * window->previewZoom));
    }

    void click(float x, float y)
    {
        QTest::mouseClick(preview()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          toWidget(x, y));
    }

    // The engine draws into the window behind Qt's back: read the screen, not the widget.
    QImage grabPreview() const { return ScreenGrab::widget(preview()); }

    static void countFrame(void *frames, uint32_t, uint32_t)
    {
        ++*static_cast<std::atomic<int> *>(frames);
    }

    static vec2 position(obs_sceneitem_t *item)
    {
        vec2 pos;
        obs_sceneitem_get_pos(item, &pos);
        return pos;
    }

private slots:
    void initTestCase()
    {
        window = fixture.open(MainWindowFixture::Direct, [] {
            // Item-edge snapping would pull the drags below onto the other item's edges.
            config_set_bool(App()->GetGlobalConfig(), "BasicWindow", "SnappingEnabled", false);
        });
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // Blue below, green above, overlapping in (400..600, 300..500).
        lower = addColor("lower", 0xffff0000, 200, 200);
        upper = addColor("upper", 0xff00ff00, 400, 300);
        QVERIFY(obs_sceneitem_selected(upper));
        QVERIFY(QTest::qWaitForWindowExposed(preview()->windowHandle()));
    }

    void cleanupTestCase()
    {
        lower = nullptr;
        upper = nullptr;
        fixture.close();
    }

    void drawCallbackRunsOnceShown()
    {
        QTRY_VERIFY(preview()->GetDisplay());
        // The draw callback sets the drawn canvas size from the fitted zoom.
        QTRY_VERIFY(window->previewWidth > 0);
        QVERIFY(window->previewZoom > 0.0f);
    }

    // Where no source covers the canvas the preview shows black, not the display's own ground.
    void emptyCanvasIsBlack()
    {
        obs_video_info video = {};
        QVERIFY(obs_get_video_info(&video));
        const QPoint empty = toWidget(float(video.base_width) - 40, float(video.base_height) - 40);
        QImage shot;
        QTRY_VERIFY((shot = grabPreview(), window->previewWidth > 0 &&
                                               qGray(shot.pixel(empty)) < 10 &&
                                               shot.pixelColor(empty).alpha() == 255));
    }

    void selectedItemIsOutlinedInRed()
    {
        obs_sceneitem_select(lower, false);
        obs_sceneitem_select(upper, true);
        // The frame reaches the window some frames later.
        QImage shot;
        // Red within the handle's radius of p.
        auto redAt = [&](const QPoint &p) {
            for (int dy = -5; dy <= 5; ++dy) {
                for (int dx = -5; dx <= 5; ++dx) {
                    const QPoint at = p + QPoint(dx, dy);
                    if (!shot.rect().contains(at))
                        continue;
                    const QColor c = shot.pixelColor(at);
                    if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
                        return true;
                }
            }
            return false;
        };
        const QPoint topLeft = toWidget(400, 300);
        const QPoint bottom = toWidget(600, 600);
        QTRY_VERIFY((shot = grabPreview(), redAt(topLeft) && redAt(bottom)));
        // The unselected item's corner is not outlined.
        QVERIFY(!redAt(toWidget(200, 200)));
        const QByteArray path = qgetenv("CASTREL_PREVIEW_SHOT");
        if (!path.isEmpty())
            shot.save(QString::fromLocal8Bit(path));
    }

    void clickOnOverlapAlternates()
    {
        // The upper item is selected: a click where both lie picks the one below, and back.
        click(500, 400);
        QVERIFY(obs_sceneitem_selected(lower));
        QVERIFY(!obs_sceneitem_selected(upper));
        click(500, 400);
        QVERIFY(obs_sceneitem_selected(upper));
        QVERIFY(!obs_sceneitem_selected(lower));
        // The list follows.
        QCOMPARE(window->SelectedSceneItem(), upper);
        // Empty canvas deselects everything.
        click(1500, 900);
        QVERIFY(!obs_sceneitem_selected(upper));
    }

    void dragMovesBySameCanvasDistance()
    {
        click(300, 250); // the lower item only
        QVERIFY(obs_sceneitem_selected(lower));
        const vec2 before = position(lower);

        QWindow *target = preview()->windowHandle();
        const QPoint from = toWidget(300, 250);
        const QPoint to = from + QPoint(60, 30);
        QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(target, from + QPoint(30, 15));
        QTest::mouseMove(target, to);
        QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, to);

        const vec2 after = position(lower);
        const float zoom = window->previewZoom;
        QVERIFY2(std::fabs((after.x - before.x) - 60.0f / zoom) <= 1.0f,
                 qPrintable(QString::number(after.x - before.x)));
        QVERIFY(std::fabs((after.y - before.y) - 30.0f / zoom) <= 1.0f);
        // The other item stayed.
        QCOMPARE(position(upper).x, 400.0f);
    }

    void dragOnHandleResizesWithAspect()
    {
        obs_sceneitem_select(lower, false);
        obs_sceneitem_select(upper, true);
        QWindow *target = preview()->windowHandle();
        const QPoint from = toWidget(800, 450); // right handle
        const QPoint to = from + QPoint(qRound(200 * window->previewZoom), 0);
        QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(target, to);
        QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, to);

        vec2 scale;
        obs_sceneitem_get_scale(upper, &scale);
        QVERIFY2(std::fabs(scale.x - 1.5f) < 0.02f, qPrintable(QString::number(scale.x)));
        QVERIFY(std::fabs(scale.x - scale.y) < 0.01f); // both sides are whole canvas units
        QCOMPARE(position(upper).x, 400.0f);
    }

    // Minimised or hidden, the window costs no preview: the engine stops drawing into the
    // display, and once shown again it draws the scene.
    void drawsOnlyWhileSeen_data()
    {
        QTest::addColumn<bool>("minimise");
        QTest::newRow("minimised") << true;
        QTest::newRow("hidden") << false;
    }
    void drawsOnlyWhileSeen()
    {
        QFETCH(bool, minimise);
        obs_display_t *display = preview()->GetDisplay();
        QVERIFY(display);
        std::atomic<int> frames{0};
        obs_display_add_draw_callback(display, countFrame, &frames);
        QTRY_VERIFY(frames > 0);

        if (minimise)
            window->showMinimized();
        else
            window->hide();
        QTest::qWait(300); // a frame under way may still end
        const int resting = frames;
        QTest::qWait(1000);
        QCOMPARE(frames.load(), resting);

        window->showNormal();
        QTRY_VERIFY(frames > resting + 5);
        // The upper (green) item, resized above, covers (400..1000, 300..750) alone at (900, 700).
        const QPoint at = toWidget(900, 700);
        QImage shot;
        QTRY_VERIFY((shot = grabPreview(), shot.pixelColor(at).green() > 200 &&
                                               shot.pixelColor(at).red() < 60 &&
                                               shot.pixelColor(at).blue() < 60));
        obs_display_remove_draw_callback(display, countFrame, &frames);
    }

    // The engine reads the events of the X connection it draws through. Every event the window
    // system sends the program's windows must still reach the program while the preview is
    // drawn; one taken away can be the exposure of a dialog, which then stays blank.
    void windowEventsReachTheProgramWhileThePreviewDraws()
    {
        obs_display_t *display = preview()->GetDisplay();
        QVERIFY(display);
        std::atomic<int> frames{0};
        obs_display_add_draw_callback(display, countFrame, &frames);

        // Another client sends the main window a stream of messages, as the window manager
        // and other programs do.
        Display *sender = XOpenDisplay(DisplayString(QX11Info::display()));
        QVERIFY(sender);
        const Atom type = XInternAtom(sender, "CASTREL_PROBE", False);
        ClientMessageCounter counter{xcb_atom_t(type)};
        qApp->installNativeEventFilter(&counter);
        // Bursts over a few seconds of frames.
        int sent = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 4000) {
            for (int i = 0; i < 500; ++i, ++sent) {
                XEvent event = {};
                event.xclient.type = ClientMessage;
                event.xclient.window = Window(window->winId());
                event.xclient.message_type = type;
                event.xclient.format = 32;
                event.xclient.data.l[0] = sent;
                XSendEvent(sender, Window(window->winId()), False, NoEventMask, &event);
            }
            XFlush(sender);
            QTest::qWait(5);
        }
        XSync(sender, False);
        QTRY_VERIFY_WITH_TIMEOUT(counter.count >= sent, 3000);
        QTest::qWait(200);
        QCOMPARE(counter.count, sent);
        QVERIFY(frames > 0);

        qApp->removeNativeEventFilter(&counter);
        XCloseDisplay(sender);
        obs_display_remove_draw_callback(display, countFrame, &frames);
    }
};

CASTREL_TEST_MAIN(TestPreviewEditing)
#include "tst_previewediting.moc"
