/*
 * Works out preview editing as pure arithmetic on points, rectangles and matrices, keeping no
 * state between calls. Picking takes item corners or handles through box transforms and compares
 * them with the pointer. Resizing works in the item frame, whose origin is the item's corner: the
 * pointer becomes dragged edges, those may be snapped in canvas space, and the edges then become a
 * scale or bounds plus an anchor. Cropping goes straight from the pointer to a crop and an anchor.
 * Handle masks and alignments share the OBS_ALIGN_* bits, which is what lets both be tested one
 * axis at a time.
 */
#include "studio/preview/PreviewGeometry.h"

#include <graphics/vec3.h>
#include <util/config-file.h>

#include <algorithm>
#include <cmath>

namespace PreviewGeometry {

namespace {

constexpr uint32_t horizontalBits = OBS_ALIGN_LEFT | OBS_ALIGN_RIGHT;
constexpr uint32_t verticalBits = OBS_ALIGN_TOP | OBS_ALIGN_BOTTOM;
// A snap offset smaller than this counts as "not snapped yet", so a later candidate may still
// claim the axis.
constexpr float epsilon = 1e-4f;

// Treats p as a position, so the matrix's translation applies too. To convert an offset, transform
// two points and subtract them, as edgeSnapStretch does.
vec2 transform(const vec2 &p, const matrix4 &m)
{
    vec3 v;
    vec3_set(&v, p.x, p.y, 0.0f);
    vec3_transform(&v, &v, &m);
    return point(v.x, v.y);
}

vec2 add(const vec2 &a, const vec2 &b)
{
    return point(a.x + b.x, a.y + b.y);
}

vec2 sub(const vec2 &a, const vec2 &b)
{
    return point(a.x - b.x, a.y - b.y);
}

// Needs at least one corner, because the first one seeds both ends of the rectangle.
Rect boundsOf(const vec2 *corners, int count)
{
    Rect r{corners[0], corners[0]};
    for (int i = 1; i < count; ++i) {
        r.tl.x = std::min(r.tl.x, corners[i].x);
        r.tl.y = std::min(r.tl.y, corners[i].y);
        r.br.x = std::max(r.br.x, corners[i].x);
        r.br.y = std::max(r.br.y, corners[i].y);
    }
    return r;
}

// One axis of the canvas-edge snap.
float edgeSnapAxis(float low, float high, float canvas, float d, const SnapSettings &settings)
{
    float snap = 0.0f;
    if (settings.screen) {
        if (std::fabs(low) < d)
            snap = -low;
        if (std::fabs(snap) < epsilon && std::fabs(canvas - high) < d)
            snap = canvas - high;
    }
    if (settings.center) {
        const float extent = high - low;
        // A span about as long as the canvas is left to the edge snap, since its centre and edges
        // would line up at nearly the same place. Otherwise a centre within reach replaces an edge
        // snap: on a canvas of 1000 with d 10, the span 395..595 has its middle at 495 and moves
        // by 5.
        if (std::fabs(canvas - extent) > d) {
            const float centre = canvas * 0.5f - (high - extent * 0.5f);
            if (std::fabs(centre) < d)
                snap = centre;
        }
    }
    return snap;
}

} // namespace

// The axis with less room sets the zoom and the other is centred. A 1000x500 canvas in an 820x620
// widget has 800x600 inside the border; 1.33 is below the canvas aspect of 2, so zoom is 0.8, the
// canvas covers 800x400, left is 10 and top is 300 - 200 + 10 = 110.
bool fitCanvas(int deviceWidth, int deviceHeight, int baseWidth, int baseHeight, Fit &fit)
{
    const int w = deviceWidth - 20;
    const int h = deviceHeight - 20;
    if (baseWidth <= 0 || baseHeight <= 0 || w <= 0 || h <= 0)
        return false;

    const double baseAspect = double(baseWidth) / double(baseHeight);
    const double targetAspect = double(w) / double(h);
    int cw;
    int ch;
    if (targetAspect > baseAspect) {
        fit.zoom = float(h) / float(baseHeight);
        cw = int(h * baseAspect);
        ch = h;
    } else {
        fit.zoom = float(w) / float(baseWidth);
        cw = w;
        ch = int(w / baseAspect);
    }
    fit.left = int((w / 2 - cw / 2) + 10.0);
    fit.top = int((h / 2 - ch / 2) + 10.0);
    return true;
}

SnapSettings readSnapSettings(config_t *global)
{
    SnapSettings settings;
    // The struct's defaults survive only here; with a config every member is overwritten.
    if (!global)
        return settings;
    settings.enabled = config_get_bool(global, "BasicWindow", "SnappingEnabled");
    settings.screen = config_get_bool(global, "BasicWindow", "ScreenSnapping");
    settings.source = config_get_bool(global, "BasicWindow", "SourceSnapping");
    settings.center = config_get_bool(global, "BasicWindow", "CenterSnapping");
    settings.distance = config_get_double(global, "BasicWindow", "SnapDistance");
    return settings;
}

float snapDistance(const SnapSettings &settings, float zoom)
{
    // Written as a negation so that a NaN zoom is rejected along with zero and negative ones.
    if (!(zoom > 0.0f) || !std::isfinite(zoom))
        return 0.0f;
    // Dividing by the zoom keeps the reach constant on screen: 10 device pixels at zoom 0.5 are 20
    // canvas units. A tiny zoom can overflow the float, and that also ends as 0.
    const float d = float(settings.distance / double(zoom));
    return std::isfinite(d) ? d : 0.0f;
}

vec2 canvasEdgeSnap(const vec2 &tl, const vec2 &br, const vec2 &canvas, float zoom,
                    const SnapSettings &settings)
{
    if (!settings.enabled)
        return point(0.0f, 0.0f);
    const float d = snapDistance(settings, zoom);
    return point(edgeSnapAxis(tl.x, br.x, canvas.x, d, settings),
                 edgeSnapAxis(tl.y, br.y, canvas.y, d, settings));
}

// Canvas snaps take priority. Other items are consulted only on an axis that is still free, and
// the first one in list order that fits wins, not the nearest. All tests use the selection moved
// by the raw offset, so a snap found on one axis does not affect the tests on the other.
vec2 snapDragOffset(const vec2 &offset, const Rect &selection, const std::vector<Rect> &others,
                    const vec2 &canvas, float zoom, const SnapSettings &settings)
{
    const Rect sel{add(selection.tl, offset), add(selection.br, offset)};
    const vec2 edge = canvasEdgeSnap(sel.tl, sel.br, canvas, zoom, settings);
    if (!settings.enabled)
        return offset;
    if (!settings.source)
        return add(offset, edge);

    const float d = snapDistance(settings, zoom);
    vec2 snap = edge;
    for (const Rect &item : others) {
        // An item attracts an edge only if the two rectangles overlap on the other axis; otherwise
        // the selection would snap to items far above or beside it. Rectangles that merely touch
        // do not count.
        const bool verticalOverlap = item.br.y > sel.tl.y && sel.br.y > item.tl.y;
        const bool horizontalOverlap = item.br.x > sel.tl.x && sel.br.x > item.tl.x;
        if (std::fabs(snap.x) < epsilon) {
            // Left edge against the selection's right edge: an item starting at 100 and a
            // selection ending at 95 give u = 5, which closes the gap. The three tests below do
            // the same for the other facing edges.
            const float u = item.tl.x - sel.br.x;
            if (std::fabs(u) < d && verticalOverlap)
                snap.x = u;
        }
        if (std::fabs(snap.y) < epsilon) {
            const float u = item.tl.y - sel.br.y;
            if (std::fabs(u) < d && horizontalOverlap)
                snap.y = u;
        }
        if (std::fabs(snap.x) < epsilon) {
            const float u = item.br.x - sel.tl.x;
            if (std::fabs(u) < d && verticalOverlap)
                snap.x = u;
        }
        if (std::fabs(snap.y) < epsilon) {
            const float u = item.br.y - sel.tl.y;
            if (std::fabs(u) < d && horizontalOverlap)
                snap.y = u;
        }
    }
    return add(offset, snap);
}

Rect boxBounds(const matrix4 &box)
{
    // All four corners are needed, because under rotation or mirroring any of them can be the
    // outermost.
    const vec2 corners[4] = {transform(point(0, 0), box), transform(point(1, 0), box),
                             transform(point(0, 1), box), transform(point(1, 1), box)};
    return boundsOf(corners, 4);
}

// Positions are fractions of the box, so one table serves items of every size and rotation. The
// order matters on a tiny item, where several handles coincide and the first listed is kept.
const Handle handles[8] = {
    {0.0f, 0.0f, OBS_ALIGN_TOP | OBS_ALIGN_LEFT},
    {0.5f, 0.0f, OBS_ALIGN_TOP},
    {1.0f, 0.0f, OBS_ALIGN_TOP | OBS_ALIGN_RIGHT},
    {0.0f, 0.5f, OBS_ALIGN_LEFT},
    {1.0f, 0.5f, OBS_ALIGN_RIGHT},
    {0.0f, 1.0f, OBS_ALIGN_BOTTOM | OBS_ALIGN_LEFT},
    {0.5f, 1.0f, OBS_ALIGN_BOTTOM},
    {1.0f, 1.0f, OBS_ALIGN_BOTTOM | OBS_ALIGN_RIGHT},
};

HandleHit pickHandle(const std::vector<matrix4> &boxes, const vec2 &p, float scale)
{
    HandleHit hit;
    for (size_t i = 0; i < boxes.size(); ++i) {
        // Starting afresh for each item lets a later item's handle replace an earlier one's even
        // when it is farther from the pointer.
        float best = handleReach;
        for (const Handle &handle : handles) {
            const vec2 at = transform(point(handle.x, handle.y), boxes[i]);
            // Scaling before measuring keeps the reach in widget pixels at any zoom.
            const vec2 delta = sub(point(at.x * scale, at.y * scale), p);
            const float squared = delta.x * delta.x + delta.y * delta.y;
            const float distance = squared > 0.0f ? std::sqrt(squared) : 0.0f;
            if (distance < handleReach && distance < best) {
                best = distance;
                hit.item = int(i);
                hit.mask = handle.mask;
            }
        }
    }
    return hit;
}

bool transformRoundTrips(const matrix4 &box, const matrix4 &inverse)
{
    for (const vec2 &corner : {point(0, 0), point(1, 0), point(0, 1), point(1, 1)}) {
        const vec2 back = transform(transform(corner, box), inverse);
        // The negated comparisons make a NaN coordinate fail the test instead of slipping through.
        if (!(std::fabs(back.x - corner.x) <= 0.01f) || !(std::fabs(back.y - corner.y) <= 0.01f))
            return false;
    }
    return true;
}

bool boxContains(const matrix4 &box, const vec2 &p)
{
    matrix4 inverse;
    if (!matrix4_inv(&inverse, &box))
        return false;
    const vec2 local = transform(p, inverse);
    if (!(local.x >= 0.0f && local.x <= 1.0f && local.y >= 0.0f && local.y <= 1.0f))
        return false;
    // An almost flat box can still have an inverse, but an imprecise one. Going back to the canvas
    // rejects points that do not return to where they started.
    const vec2 back = transform(local, box);
    return std::fabs(back.x - p.x) <= 0.01f && std::fabs(back.y - p.y) <= 0.01f;
}

vec2 itemExtent(bool bounded, const vec2 &bounds, uint32_t sourceWidth, uint32_t sourceHeight,
                const obs_sceneitem_crop &crop, const vec2 &scale)
{
    if (bounded)
        return bounds;
    // Doubles keep the subtraction from wrapping as unsigned arithmetic would: 100 pixels with
    // crops of 80 and 40 give 0. A negative scale still yields a negative extent.
    const double width = std::max<double>(0.0, double(sourceWidth) - crop.left - crop.right);
    const double height = std::max<double>(0.0, double(sourceHeight) - crop.top - crop.bottom);
    return point(float(width) * scale.x, float(height) * scale.y);
}

void keepAspect(uint32_t handle, vec2 &tl, vec2 &br, vec2 &size, const vec2 &base)
{
    if (!(base.x > 0.0f) || !(base.y > 0.0f))
        return;
    const float aspect = base.x / base.y;
    const bool horizontal = handle & horizontalBits;
    const bool vertical = handle & verticalBits;
    // A corner handle enlarges whichever side is short for the aspect. For aspect 2, a size of
    // 300x100 has ratio 3, so the height becomes 150. A side handle derives the other dimension
    // from the dragged one.
    if (horizontal && vertical) {
        if (aspect > size.x / size.y)
            size.x = size.y * aspect;
        else
            size.y = size.x / aspect;
    } else if (vertical) {
        size.x = size.y * aspect;
    } else if (horizontal) {
        size.y = size.x / aspect;
    }
    size.x = std::round(size.x);
    size.y = std::round(size.y);

    // Only edges named by the handle move, and the opposite edge stays fixed. With a side handle
    // the other axis changes in size alone, while its edges in tl and br stay as they were.
    if (handle & OBS_ALIGN_LEFT)
        tl.x = br.x - size.x;
    else if (handle & OBS_ALIGN_RIGHT)
        br.x = tl.x + size.x;
    if (handle & OBS_ALIGN_TOP)
        tl.y = br.y - size.y;
    else if (handle & OBS_ALIGN_BOTTOM)
        br.y = tl.y + size.y;
}

// Left and top win if both bits of an axis are set; with neither, the anchor is the midpoint.
vec2 anchorPoint(const vec2 &tl, const vec2 &br, uint32_t alignment)
{
    vec2 anchor;
    if (alignment & OBS_ALIGN_LEFT)
        anchor.x = tl.x;
    else if (alignment & OBS_ALIGN_RIGHT)
        anchor.x = br.x;
    else
        anchor.x = tl.x + (br.x - tl.x) * 0.5f;
    if (alignment & OBS_ALIGN_TOP)
        anchor.y = tl.y;
    else if (alignment & OBS_ALIGN_BOTTOM)
        anchor.y = br.y;
    else
        anchor.y = tl.y + (br.y - tl.y) * 0.5f;
    return anchor;
}

void itemFrameMatrices(const vec2 &corner, float degrees, matrix4 &itemToCanvas,
                       matrix4 &canvasToItem)
{
    const float radians = degrees * 0.017453292f;
    matrix4_identity(&itemToCanvas);
    matrix4_rotate_aa4f(&itemToCanvas, &itemToCanvas, 0.0f, 0.0f, 1.0f, radians);
    matrix4_translate3f(&itemToCanvas, &itemToCanvas, corner.x, corner.y, 0.0f);

    // Undoes the two steps in reverse order, so no general matrix inversion is needed.
    matrix4_identity(&canvasToItem);
    matrix4_translate3f(&canvasToItem, &canvasToItem, -corner.x, -corner.y, 0.0f);
    matrix4_rotate_aa4f(&canvasToItem, &canvasToItem, 0.0f, 0.0f, 1.0f, -radians);
}

void edgeSnapStretch(uint32_t handle, vec2 &tl, vec2 &br, const matrix4 &itemToCanvas,
                     const matrix4 &canvasToItem, const vec2 &canvas, float zoom,
                     const SnapSettings &settings)
{
    const vec2 corners[4] = {
        transform(tl, itemToCanvas), transform(point(br.x, tl.y), itemToCanvas),
        transform(point(tl.x, br.y), itemToCanvas), transform(br, itemToCanvas)};
    const Rect bounds = boundsOf(corners, 4);
    const vec2 snap = canvasEdgeSnap(bounds.tl, bounds.br, canvas, zoom, settings);
    // The snap is a canvas offset, but the edges live in the rotated item frame. Adding it to a
    // transformed corner, going back and subtracting the start cancels the translation and leaves
    // just the rotated offset.
    const vec2 delta = sub(transform(add(corners[0], snap), canvasToItem), tl);

    if (handle & OBS_ALIGN_LEFT)
        tl.x += delta.x;
    else if (handle & OBS_ALIGN_RIGHT)
        br.x += delta.x;
    if (handle & OBS_ALIGN_TOP)
        tl.y += delta.y;
    else if (handle & OBS_ALIGN_BOTTOM)
        br.y += delta.y;
}

// Edges may cross when the pointer passes the opposite side: a right handle at -50 gives br.x =
// -50 with tl.x = 0. resizeItem copes with such a rectangle.
void dragEdges(uint32_t handle, const vec2 &q, const vec2 &itemSize, vec2 &tl, vec2 &br)
{
    tl = point(0.0f, 0.0f);
    br = itemSize;
    if (handle & OBS_ALIGN_LEFT)
        tl.x = q.x;
    else if (handle & OBS_ALIGN_RIGHT)
        br.x = q.x;
    if (handle & OBS_ALIGN_TOP)
        tl.y = q.y;
    else if (handle & OBS_ALIGN_BOTTOM)
        br.y = q.y;
}

Resize resizeItem(uint32_t handle, vec2 tl, vec2 br, const vec2 &sourceSize,
                  const obs_sceneitem_crop &crop, const vec2 &scale, bool bounded,
                  bool keepAspectKey, uint32_t alignment)
{
    Resize result;
    result.scale = scale;
    result.bounds = point(0.0f, 0.0f);
    vec2 base = sourceSize;
    vec2 size = sub(br, tl);

    if (bounded) {
        if (keepAspectKey)
            keepAspect(handle, tl, br, size, base);
        // Bounds are stored as positive sizes, so crossed edges are put back in order before the
        // anchor is taken. Edges 0 and -50 become -50 and 0, with a width of 50.
        if (tl.x > br.x)
            std::swap(tl.x, br.x);
        if (tl.y > br.y)
            std::swap(tl.y, br.y);
        result.bounds = point(std::fabs(size.x), std::fabs(size.y));
    } else {
        // Scale applies to the visible pixels: a 1920-wide source cropped by 120 and drawn 900
        // wide has scale 0.5. Crossed edges are not swapped in this branch, so a negative size
        // becomes a negative, mirroring scale.
        base.x -= float(crop.left + crop.right);
        base.y -= float(crop.top + crop.bottom);
        if (!keepAspectKey)
            keepAspect(handle, tl, br, size, base);
        // A source without pixels on an axis (a camera not started, a missing picture, a full
        // crop) has no scale to derive there.
        if (base.x > 0.0f)
            result.scale.x = size.x / base.x;
        if (base.y > 0.0f)
            result.scale.y = size.y / base.y;
    }
    result.anchor = anchorPoint(tl, br, alignment);
    return result;
}

Crop cropItem(uint32_t handle, vec2 q, const vec2 &size, const obs_sceneitem_crop &cropAtPress,
              const vec2 &scale, uint32_t alignment)
{
    // An axis without scale has no source pixels to count.
    if (scale.x == 0.0f)
        handle &= ~horizontalBits;
    if (scale.y == 0.0f)
        handle &= ~verticalBits;

    const obs_sceneitem_crop &c0 = cropAtPress;
    // Where the edges of the uncropped source lie in the item frame. A left crop of 100 at scale
    // 0.5 puts the left one at -50.
    const vec2 minTL = point(-c0.left * scale.x, -c0.top * scale.y);
    const vec2 maxBR = point(size.x + c0.right * scale.x, size.y + c0.bottom * scale.y);
    // With a negative scale the item extends towards negative coordinates, so the inner and outer
    // limits trade places and min and max must too.
    auto lower = [](float a, float b, bool mirrored) {
        return mirrored ? std::max(a, b) : std::min(a, b);
    };
    auto upper = [](float a, float b, bool mirrored) {
        return mirrored ? std::min(a, b) : std::max(a, b);
    };
    const bool mirroredX = scale.x < 0.0f;
    const bool mirroredY = scale.y < 0.0f;

    q.x = upper(lower(q.x, maxBR.x, mirroredX), minTL.x, mirroredX);
    q.y = upper(lower(q.y, maxBR.y, mirroredY), minTL.y, mirroredY);

    vec2 tl = point(0.0f, 0.0f);
    vec2 br = size;
    // Leaves two source pixels visible: at size 200 and scale 0.5 the left edge stops at 199. The
    // limit is written back to q because the anchor below reads q.
    if (handle & OBS_ALIGN_LEFT)
        tl.x = q.x = lower(q.x, size.x - 2.0f * scale.x, mirroredX);
    else if (handle & OBS_ALIGN_RIGHT)
        br.x = q.x = upper(q.x, 2.0f * scale.x, mirroredX);
    if (handle & OBS_ALIGN_TOP)
        tl.y = q.y = lower(q.y, size.y - 2.0f * scale.y, mirroredY);
    else if (handle & OBS_ALIGN_BOTTOM)
        br.y = q.y = upper(q.y, 2.0f * scale.y, mirroredY);

    Crop result;
    const uint32_t alignX = alignment & horizontalBits;
    const uint32_t alignY = alignment & verticalBits;
    // If the alignment refers to the dragged edge, the position follows that edge; otherwise it
    // keeps its place in the box as it was at the press. The nonzero test matters for a centred
    // item dragged by a top or bottom handle: both sides would be 0 and match, and the position
    // would jump to the pointer's x.
    if (alignX != 0 && alignX == (handle & horizontalBits))
        result.anchor.x = q.x;
    else if (alignment & OBS_ALIGN_RIGHT)
        result.anchor.x = size.x;
    else
        result.anchor.x = (alignment & OBS_ALIGN_LEFT) ? 0.0f : size.x * 0.5f;
    if (alignY != 0 && alignY == (handle & verticalBits))
        result.anchor.y = q.y;
    else if (alignment & OBS_ALIGN_BOTTOM)
        result.anchor.y = size.y;
    else
        result.anchor.y = (alignment & OBS_ALIGN_TOP) ? 0.0f : size.y * 0.5f;

    // Counting from the crop at the press keeps rounding from building up over a drag. Moving the
    // left edge to 20 at scale 0.5 adds 40 source pixels, and moving it outwards subtracts. Axes
    // with zero scale lost their handle bits at the top, so no division here meets a zero.
    result.crop = c0;
    if (handle & OBS_ALIGN_LEFT)
        result.crop.left += int(std::round(tl.x / scale.x));
    else if (handle & OBS_ALIGN_RIGHT)
        result.crop.right += int(std::round((size.x - br.x) / scale.x));
    if (handle & OBS_ALIGN_TOP)
        result.crop.top += int(std::round(tl.y / scale.y));
    else if (handle & OBS_ALIGN_BOTTOM)
        result.crop.bottom += int(std::round((size.y - br.y) / scale.y));
    return result;
}

} // namespace PreviewGeometry
