#pragma once

#include <obs.h>

#include <graphics/matrix4.h>
#include <graphics/vec2.h>
#include <util/config-file.h>

#include <vector>

// The arithmetic of the preview's direct editing, free of widgets and of the engine's scene state:
// fitting the canvas into the widget, snapping, handle picking, resizing and cropping. Every
// function returns finite values for zero-size items and a zero or negative zoom.
namespace PreviewGeometry {

inline vec2 point(float x, float y)
{
    vec2 v;
    vec2_set(&v, x, y);
    return v;
}

// ---- Fitting -----------------------------------------------------------------------------------

struct Fit
{
    float zoom = 0.0f; // device pixels per canvas unit
    int left = 0;      // device-pixel offset of the canvas inside the widget
    int top = 0;
};

// Centres the canvas in a widget of deviceWidth x deviceHeight device pixels with a border of at
// least 10 pixels. False, leaving fit untouched, when the canvas is empty or the widget leaves no
// room inside the border (20 device pixels or less in either direction).
bool fitCanvas(int deviceWidth, int deviceHeight, int baseWidth, int baseHeight, Fit &fit);

// ---- Snapping ----------------------------------------------------------------------------------

// global.ini [BasicWindow] snapping keys.
struct SnapSettings
{
    bool enabled = true;
    bool screen = true;
    bool source = true;
    bool center = false;
    double distance = 10.0; // device pixels
};

SnapSettings readSnapSettings(config_t *global);

// Axis-aligned rectangle on the canvas.
struct Rect
{
    vec2 tl;
    vec2 br;
};

// The snap distance in canvas units; 0 (nothing snaps) for a zoom that is not positive.
float snapDistance(const SnapSettings &settings, float zoom);

// The offset that brings the rectangle's edges (or its centre) onto the canvas's.
vec2 canvasEdgeSnap(const vec2 &tl, const vec2 &br, const vec2 &canvas, float zoom,
                    const SnapSettings &settings);

// The drag offset after snapping the moved selection to the canvas and to the other items.
vec2 snapDragOffset(const vec2 &offset, const Rect &selection, const std::vector<Rect> &others,
                    const vec2 &canvas, float zoom, const SnapSettings &settings);

// Bounds of the box-space unit square taken through a box transform.
Rect boxBounds(const matrix4 &box);

// ---- Handles -----------------------------------------------------------------------------------

struct Handle
{
    float x; // box-space point
    float y;
    uint32_t mask; // OBS_ALIGN_* bits of the edges the handle moves
};

// The eight handles in the order they are tested.
extern const Handle handles[8];

constexpr float handleReach = 6.0f; // widget pixels

struct HandleHit
{
    int item = -1; // index into the box transforms; -1 when nothing is within reach
    uint32_t mask = 0;
};

// p in widget pixels relative to the canvas origin; scale = widget pixels per canvas unit. The
// last item with a handle within reach wins; within an item the nearest handle, the earlier on a
// tie.
HandleHit pickHandle(const std::vector<matrix4> &boxes, const vec2 &p, float scale);

// The corners of box space, through box and back through inverse, come back within 0.01.
bool transformRoundTrips(const matrix4 &box, const matrix4 &inverse);

// Whether p lies on the item: inside the closed unit square in box space, cleanly invertible.
bool boxContains(const matrix4 &box, const vec2 &p);

// ---- Resizing and cropping ---------------------------------------------------------------------

// The item's drawn size: its bounds when it has a bounds type, else its cropped source size times
// its scale. A crop larger than the source counts as a size of 0.
vec2 itemExtent(bool bounded, const vec2 &bounds, uint32_t sourceWidth, uint32_t sourceHeight,
                const obs_sceneitem_crop &crop, const vec2 &scale);

// Grows the short side of size so that it keeps base's aspect ratio and moves the dragged edges.
// Nothing happens for an empty base.
void keepAspect(uint32_t handle, vec2 &tl, vec2 &br, vec2 &size, const vec2 &base);

// The item-frame point the item's alignment refers to.
vec2 anchorPoint(const vec2 &tl, const vec2 &br, uint32_t alignment);

// Item frame to canvas (rotate, then move to the corner) and back, for an item whose upper-left
// corner is corner and whose rotation is degrees.
void itemFrameMatrices(const vec2 &corner, float degrees, matrix4 &itemToCanvas,
                       matrix4 &canvasToItem);

// Moves the dragged edges of tl/br (item frame) so the canvas rectangle they span snaps to the
// canvas edges.
void edgeSnapStretch(uint32_t handle, vec2 &tl, vec2 &br, const matrix4 &itemToCanvas,
                     const matrix4 &canvasToItem, const vec2 &canvas, float zoom,
                     const SnapSettings &settings);

// The dragged edges at the item-frame point q, before snapping.
void dragEdges(uint32_t handle, const vec2 &q, const vec2 &itemSize, vec2 &tl, vec2 &br);

struct Resize
{
    vec2 scale;  // new scale (items without bounds)
    vec2 bounds; // new bounds (items with bounds)
    vec2 anchor; // new position in the item frame
};

// The new scale or bounds for the edges tl/br. keepAspectKey is Shift: it turns aspect keeping on
// for bounded items and off for scaled ones. An axis whose cropped source size is 0 keeps its
// scale.
Resize resizeItem(uint32_t handle, vec2 tl, vec2 br, const vec2 &sourceSize,
                  const obs_sceneitem_crop &crop, const vec2 &scale, bool bounded,
                  bool keepAspectKey, uint32_t alignment);

struct Crop
{
    obs_sceneitem_crop crop;
    vec2 anchor; // new position in the item frame
};

// The crop for the pointer q (item frame) dragging handle: the pointer stays inside the uncropped
// source and at least two source pixels stay visible. An axis with a zero scale keeps its crop.
Crop cropItem(uint32_t handle, vec2 q, const vec2 &size, const obs_sceneitem_crop &cropAtPress,
              const vec2 &scale, uint32_t alignment);

} // namespace PreviewGeometry
