/*
 * Checks the preview's geometry functions with plain numbers: fitting the canvas into a widget,
 * snapping a drag, picking a handle, resizing, cropping and hit testing. No engine or window is
 * started; libobs supplies just the vector, matrix and crop types and their maths. Where a test is
 * table-driven, its _data slot sets up columns and rows, and Qt Test then runs the slot of the
 * same name once per row. The resize and crop tests chain two calls, as the second needs what the
 * first returns: dragEdges feeds resizeItem, and itemExtent feeds cropItem.
 */
#include "studio/preview/PreviewGeometry.h"

#include <QTest>

#include <cmath>

using namespace PreviewGeometry;

// Lets vec2 travel in a QVariant, which addColumn<vec2> and QFETCH need. The macro has to stand at
// global scope and before the first such use.
Q_DECLARE_METATYPE(vec2)

namespace {

// The arguments run left, top, right, bottom, so cropOf(80, 0, 80, 0) cuts both sides and leaves
// the height alone.
obs_sceneitem_crop cropOf(int left, int top, int right, int bottom)
{
    obs_sceneitem_crop c;
    c.left = left;
    c.top = top;
    c.right = right;
    c.bottom = bottom;
    return c;
}

// Box transform of an unrotated item of size w x h at (x, y).
matrix4 box(float x, float y, float w, float h)
{
    // Maps the unit square to the item: (0, 0) lands on (x, y) and (1, 1) on (x + w, y + h). The
    // scale has to come before the translation, or x and y would be multiplied by w and h as well.
    matrix4 m;
    matrix4_identity(&m);
    matrix4_scale3f(&m, &m, w, h, 1.0f);
    matrix4_translate3f(&m, &m, x, y, 0.0f);
    return m;
}

// False for NaN as well as for infinity, the two results a division by a zero size can give.
bool finite(const vec2 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}

} // namespace

// The slots share no members: each builds its own input, so one can be run alone or moved without
// touching the others.
class TestPreviewGeometry : public QObject
{
    Q_OBJECT

private slots:
    void fitCentresTheCanvas_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // The values streamed into a row must have exactly the column's type, hence the f suffixes
        // below and the u suffixes in the handle tables.
        QTest::addColumn<float>("zoom");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        // The expected numbers leave 10 px free on each side: (740 - 20) / 1920 = 0.375 is smaller
        // than (560 - 20) / 1080 = 0.5, so the width decides. The canvas is then 405 px high, and
        // the 77.5 px above it round to 78.
        QTest::newRow("wide canvas, taller widget") << 740 << 560 << 0.375f << 10 << 78;
        // Here the height decides: 540 / 1080 = 0.5 makes the canvas 960 px wide, which leaves 20
        // px on either side.
        QTest::newRow("wider widget") << 1000 << 560 << 0.5f << 20 << 10;
        QTest::newRow("exact fit") << 980 << 560 << 0.5f << 10 << 10;
    }
    void fitCentresTheCanvas()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(float, zoom);
        QFETCH(int, left);
        QFETCH(int, top);
        Fit fit;
        QVERIFY(fitCanvas(width, height, 1920, 1080, fit));
        QCOMPARE(fit.zoom, zoom);
        QCOMPARE(fit.left, left);
        QCOMPARE(fit.top, top);
    }

    void fitRefusesWhatCannotHoldTheCanvas()
    {
        Fit fit;
        // A value no fit here would produce, so the last check shows that a refused call leaves
        // the caller's fit as it was.
        fit.zoom = 0.25f;
        // 20 px is just the two margins, with nothing left for the canvas.
        QVERIFY(!fitCanvas(20, 500, 1920, 1080, fit));
        QVERIFY(!fitCanvas(500, 15, 1920, 1080, fit));
        QVERIFY(!fitCanvas(740, 560, 0, 1080, fit));
        QCOMPARE(fit.zoom, 0.25f);
    }

    void canvasEdgeSnap_data()
    {
        QTest::addColumn<float>("left");
        QTest::addColumn<float>("zoom");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<float>("snapX");
        QTest::newRow("9 units from the left edge snaps") << 9.0f << 1.0f << true << -9.0f;
        // The reach is exclusive: at zoom 1 a distance of 9 snaps and one of exactly 10 does not.
        QTest::newRow("10 units does not") << 10.0f << 1.0f << true << 0.0f;
        QTest::newRow("inside, -9 snaps") << -9.0f << 1.0f << true << 9.0f;
        // The reach is measured in widget pixels, so at zoom 0.5 it covers 20 canvas units and 19
        // is still inside.
        QTest::newRow("zoom 0.5 doubles the reach") << 19.0f << 0.5f << true << -19.0f;
        QTest::newRow("snapping off") << 9.0f << 1.0f << false << 0.0f;
        // Dividing the reach by a zoom of 0 would make it infinite and snap everything; half a
        // unit from the edge is close enough to show that.
        QTest::newRow("zoom 0 snaps nothing") << 0.5f << 0.0f << true << 0.0f;
        QTest::newRow("negative zoom snaps nothing") << 0.5f << -1.0f << true << 0.0f;
    }
    void canvasEdgeSnap()
    {
        QFETCH(float, left);
        QFETCH(float, zoom);
        QFETCH(bool, enabled);
        QFETCH(float, snapX);
        SnapSettings settings;
        settings.enabled = enabled;
        // The qualifier is needed because this slot has the same name and hides the free function
        // inside the class. The item lies far from the top, bottom and right edges, so only the
        // left edge can act and snap.y stays 0.
        const vec2 snap = PreviewGeometry::canvasEdgeSnap(point(left, 500), point(left + 300, 700),
                                                          point(1920, 1080), zoom, settings);
        QCOMPARE(snap.x, snapX);
        QCOMPARE(snap.y, 0.0f);
    }

    void rightEdgeAndCentreSnap()
    {
        SnapSettings settings;
        // Right edge 5 units short of the canvas's.
        vec2 snap = PreviewGeometry::canvasEdgeSnap(point(1515, 500), point(1915, 600),
                                                    point(1920, 1080), 1.0f, settings);
        QCOMPARE(snap.x, 5.0f);

        settings.center = true;
        // Centre 4 units left of the canvas centre (960).
        snap = PreviewGeometry::canvasEdgeSnap(point(756, 500), point(1156, 600), point(1920, 1080),
                                               1.0f, settings);
        QCOMPARE(snap.x, 4.0f);
        // As wide as the canvas within the snap distance: no centre snap, and 3 from the left
        // edge wins.
        snap = PreviewGeometry::canvasEdgeSnap(point(3, 500), point(1918, 600), point(1920, 1080),
                                               1.0f, settings);
        // The right edge is just 2 units short of 1920, yet the left edge's -3 is expected: the
        // left edge takes precedence over a nearer right one.
        QCOMPARE(snap.x, -3.0f);
    }

    void dragSnapsToOtherItemsUnlessTheCanvasEdgeDid()
    {
        SnapSettings settings;
        // Spans y 100 to 200 and the other item 150 to 300, so the two overlap vertically, which
        // the item snap requires.
        const Rect selection{point(100, 100), point(200, 200)};
        const std::vector<Rect> others{{point(208, 150), point(400, 300)}};
        // Moving right by 0: the selection's right edge is 8 units from the other item's left.
        vec2 offset =
            snapDragOffset(point(0, 0), selection, others, point(1920, 1080), 1.0f, settings);
        QCOMPARE(offset.x, 8.0f);
        QCOMPARE(offset.y, 0.0f);

        // Without vertical overlap the item's edge does not count.
        const std::vector<Rect> apart{{point(208, 250), point(400, 300)}};
        offset = snapDragOffset(point(0, 0), selection, apart, point(1920, 1080), 1.0f, settings);
        QCOMPARE(offset.x, 0.0f);

        // A canvas-edge snap on an axis blocks the item edges there.
        const Rect nearLeft{point(5, 100), point(200, 200)};
        offset = snapDragOffset(point(0, 0), nearLeft, others, point(1920, 1080), 1.0f, settings);
        QCOMPARE(offset.x, -5.0f);

        // Turns off snapping to other items; the selection is too far from the canvas edges to
        // snap there, so the offset stays 0.
        settings.source = false;
        offset = snapDragOffset(point(0, 0), selection, others, point(1920, 1080), 1.0f, settings);
        QCOMPARE(offset.x, 0.0f);
        // With snapping off the drag offset comes back unchanged, although (3, 4) puts the left
        // edge at 8, within reach of the canvas edge.
        settings.enabled = false;
        offset = snapDragOffset(point(3, 4), nearLeft, others, point(1920, 1080), 1.0f, settings);
        QCOMPARE(offset.x, 3.0f);
        QCOMPARE(offset.y, 4.0f);
    }

    void pickHandle_data()
    {
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        QTest::addColumn<int>("item");
        // The mask adds up the edges a handle moves: 1 left, 2 right, 4 top, 8 bottom. So 5 is the
        // top-left corner and 10 the bottom-right one; a miss is item -1 with mask 0.
        QTest::addColumn<uint>("mask");
        // Item 0 at (100,100) size 200x100, item 1 at (295,195) size 100x100; scale 1.
        QTest::newRow("on the top-left corner") << 100.0f << 100.0f << 0 << 5u;
        // The top handle sits at (200, 100), the middle of the top edge. The pick radius of 6 px
        // is exclusive, so exactly 6 misses and 5.9 hits.
        QTest::newRow("6 px from the top handle") << 200.0f << 94.0f << -1 << 0u;
        QTest::newRow("5.9 px from the top handle") << 200.0f << 94.1f << 0 << 4u;
        QTest::newRow("right handle") << 302.0f << 150.0f << 0 << 2u;
        // Item 0's bottom-right (300,200) is nearer, but item 1 (later) has its top-left within
        // reach.
        QTest::newRow("later item wins") << 298.0f << 198.0f << 1 << 5u;
    }
    void pickHandle()
    {
        QFETCH(float, x);
        QFETCH(float, y);
        QFETCH(int, item);
        QFETCH(uint, mask);
        const std::vector<matrix4> boxes{box(100, 100, 200, 100), box(295, 195, 100, 100)};
        const HandleHit hit = PreviewGeometry::pickHandle(boxes, point(x, y), 1.0f);
        QCOMPARE(hit.item, item);
        QCOMPARE(hit.mask, mask);
    }

    void pickHandleScalesToWidgetPixels()
    {
        // At zoom 0.5 the handle at canvas (200,100) sits at widget (100,50).
        const std::vector<matrix4> boxes{box(100, 100, 200, 100)};
        QCOMPARE(PreviewGeometry::pickHandle(boxes, point(100, 50), 0.5f).mask, 4u);
        // The canvas coordinates used as widget pixels must miss; they would hit if the scale were
        // ignored.
        QCOMPARE(PreviewGeometry::pickHandle(boxes, point(200, 100), 0.5f).item, -1);
    }

    void resize_data()
    {
        QTest::addColumn<uint>("handle");
        QTest::addColumn<vec2>("q");
        QTest::addColumn<bool>("bounded");
        // Shift works the opposite way for the two kinds of item: a scaled item keeps its aspect
        // unless Shift is held, a bounded one keeps it only with Shift.
        QTest::addColumn<bool>("shift");
        QTest::addColumn<vec2>("scale");
        QTest::addColumn<vec2>("bounds");
        QTest::addColumn<vec2>("anchor");
        // A 400x300 source shown at scale 1 (or in 400x300 bounds), top-left aligned.
        QTest::newRow("scaled, right handle keeps the aspect")
            << 2u << point(600, 150) << false << false << point(1.5f, 1.5f) << point(0, 0)
            << point(0, 0);
        QTest::newRow("scaled, right handle with Shift stretches")
            << 2u << point(600, 150) << false << true << point(1.5f, 1.0f) << point(0, 0)
            << point(0, 0);
        // The pointer asks for 800 / 400 = 2 across and 450 / 300 = 1.5 down; the larger factor is
        // used for both.
        QTest::newRow("scaled, corner keeps the aspect")
            << 10u << point(800, 450) << false << false << point(2.0f, 2.0f) << point(0, 0)
            << point(0, 0);
        // The left edge at 600 and the right edge still at 400 give a width of -200, hence a scale
        // of -0.5. The anchor stays with the dragged left edge at x 600.
        QTest::newRow("scaled, left past the right edge with Shift mirrors")
            << 1u << point(600, 150) << false << true << point(-0.5f, 1.0f) << point(0, 0)
            << point(600, 0);
        QTest::newRow("scaled, left past the right edge keeps the aspect")
            << 1u << point(600, 150) << false << false << point(-0.5f, -0.5f) << point(0, 0)
            << point(600, 0);
        QTest::newRow("bounded, right handle stretches")
            << 2u << point(600, 150) << true << false << point(1, 1) << point(600, 300)
            << point(0, 0);
        QTest::newRow("bounded, right handle with Shift keeps the aspect")
            << 2u << point(600, 150) << true << true << point(1, 1) << point(600, 450)
            << point(0, 0);
        // Bounds cannot be negative as a scale can: the edges 600 and 400 are exchanged, giving a
        // width of 200 that starts at x 400.
        QTest::newRow("bounded, left past the right edge swaps the edges")
            << 1u << point(600, 150) << true << false << point(1, 1) << point(200, 300)
            << point(400, 0);
    }
    void resize()
    {
        QFETCH(uint, handle);
        QFETCH(vec2, q);
        QFETCH(bool, bounded);
        QFETCH(bool, shift);
        QFETCH(vec2, scale);
        QFETCH(vec2, bounds);
        QFETCH(vec2, anchor);
        vec2 tl;
        vec2 br;
        // Turns the pointer position into the item's new top-left and bottom-right, moving just
        // the edges in the handle's mask.
        dragEdges(handle, q, point(400, 300), tl, br);
        const Resize r = resizeItem(handle, tl, br, point(400, 300), cropOf(0, 0, 0, 0),
                                    point(1, 1), bounded, shift, OBS_ALIGN_LEFT | OBS_ALIGN_TOP);
        QCOMPARE(r.scale.x, scale.x);
        QCOMPARE(r.scale.y, scale.y);
        QCOMPARE(r.bounds.x, bounds.x);
        QCOMPARE(r.bounds.y, bounds.y);
        QCOMPARE(r.anchor.x, anchor.x);
        QCOMPARE(r.anchor.y, anchor.y);
    }

    void crop_data()
    {
        QTest::addColumn<uint>("handle");
        QTest::addColumn<vec2>("q");
        QTest::addColumn<vec2>("scale");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::addColumn<int>("top");
        QTest::addColumn<vec2>("anchor");
        // A 400x300 source, top-left aligned, already cropped 10 px on the left.
        QTest::newRow("right handle in by 100 units at scale 2")
            << 2u << point(680, 100) << point(2, 2) << 10 << 50 << 0 << point(0, 0);
        // 101 units are 50.5 source pixels, rounded to 51.
        QTest::newRow("right handle in by 101 units rounds to whole pixels")
            << 2u << point(679, 100) << point(2, 2) << 10 << 51 << 0 << point(0, 0);
        // 400 - 10 - 388 = 2, so a strip of the source stays visible however far the handle goes.
        QTest::newRow("right handle past the left edge keeps 2 px")
            << 2u << point(-500, 100) << point(2, 2) << 10 << 388 << 0 << point(0, 0);
        // 100 units out would be a crop of 10 - 50 = -40, held at 0. The edge therefore moves by
        // just the 10 px regained, 20 units at scale 2.
        QTest::newRow("left handle out past the source uncrops to 0")
            << 1u << point(-100, 100) << point(2, 2) << 0 << 0 << 0 << point(-20, 0);
        // 100 units are 50 px on top of the 10 already cropped. The anchor follows the left edge,
        // so the visible pixels stay where they were on the canvas.
        QTest::newRow("left handle in moves the position")
            << 1u << point(100, 100) << point(2, 2) << 60 << 0 << 0 << point(100, 0);
        QTest::newRow("top handle at scale 1")
            << 4u << point(0, 30) << point(1, 1) << 10 << 0 << 30 << point(0, 30);
    }
    void crop()
    {
        QFETCH(uint, handle);
        QFETCH(vec2, q);
        QFETCH(vec2, scale);
        QFETCH(int, left);
        QFETCH(int, right);
        QFETCH(int, top);
        QFETCH(vec2, anchor);
        const obs_sceneitem_crop atPress = cropOf(10, 0, 0, 0);
        // The extent at the moment of the press, 780 x 600 at scale 2; cropItem measures the
        // pointer against it.
        const vec2 size = itemExtent(false, point(0, 0), 400, 300, atPress, scale);
        const Crop c = cropItem(handle, q, size, atPress, scale, OBS_ALIGN_LEFT | OBS_ALIGN_TOP);
        QCOMPARE(c.crop.left, left);
        QCOMPARE(c.crop.right, right);
        QCOMPARE(c.crop.top, top);
        QCOMPARE(c.anchor.x, anchor.x);
        QCOMPARE(c.anchor.y, anchor.y);
    }

    void zeroSizeSourcesStayFinite()
    {
        // A camera that has not started: 0 x 0 pixels at scale 1.
        const vec2 size = itemExtent(false, point(0, 0), 0, 0, cropOf(0, 0, 0, 0), point(1, 1));
        QCOMPARE(size.x, 0.0f);
        for (uint32_t handle : {1u, 2u, 4u, 8u, 5u, 10u}) {
            for (bool shift : {false, true}) {
                vec2 tl;
                vec2 br;
                dragEdges(handle, point(50, 40), size, tl, br);
                const Resize r = resizeItem(handle, tl, br, point(0, 0), cropOf(0, 0, 0, 0),
                                            point(1, 1), false, shift, OBS_ALIGN_CENTER);
                QVERIFY(finite(r.scale) && finite(r.anchor));
                const Resize b = resizeItem(handle, tl, br, point(0, 0), cropOf(0, 0, 0, 0),
                                            point(1, 1), true, shift, OBS_ALIGN_CENTER);
                QVERIFY(finite(b.bounds) && finite(b.anchor));
            }
            // A scale of 0 on top of the empty source, so converting units to pixels has a zero
            // divisor too.
            const Crop c = cropItem(handle, point(50, 40), size, cropOf(0, 0, 0, 0), point(0, 0),
                                    OBS_ALIGN_CENTER);
            QVERIFY(finite(c.anchor));
            QCOMPARE(c.crop.left + c.crop.right + c.crop.top + c.crop.bottom, 0);
        }
        // Fully cropped: the extent is 0, not negative, and the scale is kept.
        const vec2 cropped =
            itemExtent(false, point(0, 0), 100, 100, cropOf(80, 0, 80, 0), point(2, 2));
        // 100 - 80 - 80 leaves -60 px, which must be held at 0.
        QCOMPARE(cropped.x, 0.0f);
        // 50 + 50 px cropped from 100 leave no width to divide the dragged 30 units by, so the
        // scale on that axis must stay at 2.
        const Resize r = resizeItem(2, point(0, 0), point(30, 200), point(100, 100),
                                    cropOf(50, 0, 50, 0), point(2, 2), false, false, 0);
        QVERIFY(finite(r.scale));
        QCOMPARE(r.scale.x, 2.0f);
    }

    void roundTripAndContainment()
    {
        const matrix4 b = box(100, 100, 200, 100);
        matrix4 inverse;
        QVERIFY(matrix4_inv(&inverse, &b));
        QVERIFY(transformRoundTrips(b, inverse));
        // Both the top-left and the bottom-right corner count as inside; one unit past the right
        // edge does not.
        QVERIFY(boxContains(b, point(100, 100)));
        QVERIFY(boxContains(b, point(300, 200)));
        QVERIFY(!boxContains(b, point(301, 150)));
        // A zero-size item has no inverse and is never hit.
        QVERIFY(!boxContains(box(100, 100, 0, 0), point(100, 100)));
    }
};

// Starts no application object, which suffices for pure calculations. The .moc include is needed
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_APPLESS_MAIN(TestPreviewGeometry)
#include "tst_previewgeometry.moc"
