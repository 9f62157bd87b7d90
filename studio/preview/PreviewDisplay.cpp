/*
 * Turns mouse input on the preview into selecting, moving, resizing and cropping scene items, and
 * draws frames and handles around the selected ones. A press records the point, the grabbed handle
 * and whether the selection was hit; moves act on that record and the release clears it. Pointer
 * positions go from widget pixels to canvas coordinates and, for a grabbed item, on into that
 * item's own frame, where edges are computed before the result is turned back. The drawing works
 * from the scene and the window passed to it and does not read the state of the drag.
 */
#include "studio/preview/PreviewDisplay.h"

#include "base/GlobalConfig.h"
#include "studio/mainwindow.h"
#include "studio/preview/PreviewGeometry.h"

#include <QGuiApplication>
#include <QMouseEvent>

#include <graphics/vec3.h>
#include <graphics/vec4.h>
#include <util/bmem.h>

#include <cmath>

using namespace PreviewGeometry;

namespace {

vec2 transformed(float x, float y, const matrix4 &m)
{
    // The pair is transformed as a point, so the matrix's translation applies as well.
    vec3 v;
    vec3_set(&v, x, y, 0.0f);
    vec3_transform(&v, &v, &m);
    return point(v.x, v.y);
}

bool hasVideo(obs_sceneitem_t *item)
{
    return obs_source_get_output_flags(obs_sceneitem_get_source(item)) & OBS_SOURCE_VIDEO;
}

// The box transform maps the unit square onto the item's box on the canvas: (0, 0) and (1, 1)
// become opposite corners, with scale and rotation included.
matrix4 boxTransform(obs_sceneitem_t *item)
{
    matrix4 box;
    obs_sceneitem_get_box_transform(item, &box);
    return box;
}

vec2 canvasSize()
{
    obs_video_info video = {};
    // Fails while the engine has no video set up; the canvas then counts as 0 x 0.
    if (!obs_get_video_info(&video))
        return point(0.0f, 0.0f);
    return point(float(video.base_width), float(video.base_height));
}

bool modifierHeld(Qt::KeyboardModifier modifier)
{
    return QGuiApplication::keyboardModifiers() & modifier;
}

} // namespace

vec2 ItemExtent(obs_sceneitem_t *item)
{
    obs_source_t *source = obs_sceneitem_get_source(item);
    vec2 bounds;
    vec2 scale;
    obs_sceneitem_crop crop;
    obs_sceneitem_get_bounds(item, &bounds);
    obs_sceneitem_get_scale(item, &scale);
    obs_sceneitem_get_crop(item, &crop);
    return itemExtent(obs_sceneitem_get_bounds_type(item) != OBS_BOUNDS_NONE, bounds,
                      obs_source_get_width(source), obs_source_get_height(source), crop, scale);
}

PreviewDisplay::PreviewDisplay(QWidget *parent, Qt::WindowFlags flags)
    : LiveQTDisplay(parent, flags)
{
    // Both matrices stay identity until PickHandle grabs a handle and sets them to that item's
    // frame.
    matrix4_identity(&canvasToItem);
    matrix4_identity(&itemToCanvas);
    setMouseTracking(true);
}

PreviewDisplay::~PreviewDisplay() = default;

// The object holds matrix4 members, whose SSE vectors need aligned memory; bmalloc provides that.
// Memory from it must go back through bfree, so this operator and the delete below belong
// together.
void *PreviewDisplay::operator new(size_t size)
{
    return bmalloc(size);
}

void PreviewDisplay::operator delete(void *ptr)
{
    bfree(ptr);
}

std::vector<OBSSceneItem> PreviewDisplay::SceneItems() const
{
    // No main window or no scene gives an empty list, so callers simply loop over nothing. The
    // returned elements hold references, which keep the items alive while a caller works through
    // them.
    OBSScene scene = mainWindow ? mainWindow->CurrentScene() : OBSScene();
    return scene ? mainwindow::SceneItemsOf(scene) : std::vector<OBSSceneItem>();
}

float PreviewDisplay::DeviceRatio() const
{
    const int ratio = mainWindow ? int(mainWindow->devicePixelRatioF()) : 1;
    // Never below 1, so that callers can divide by it.
    return float(ratio > 0 ? ratio : 1);
}

// ---- Mouse -------------------------------------------------------------------------------------

vec2 PreviewDisplay::EventToCanvas(const QMouseEvent *event) const
{
    const mainwindow *window = mainWindow;
    // Events come in logical pixels, while the preview's offset and zoom are in device pixels.
    // With ratio 2, previewLeft 100 and zoom 0.5, x = 150 becomes (150 - 50) * 2 / 0.5 = 400. The
    // window must exist and the zoom be above zero: mousePressEvent checks both before it sets
    // buttonHeld, and the callers ask for that flag.
    const float r = DeviceRatio();
    const float zoom = window->previewZoom;
    return point((float(event->x()) - float(window->previewLeft) / r) * r / zoom,
                 (float(event->y()) - float(window->previewTop) / r) * r / zoom);
}

void PreviewDisplay::mousePressEvent(QMouseEvent *event)
{
    LiveQTDisplay::mousePressEvent(event);
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return;
    const mainwindow *window = mainWindow;
    // Without a fitted canvas there is nothing to point at (and nothing to divide by).
    if (!window || !(window->previewZoom > 0.0f))
        return;

    // A right press is picked and tested like a left one but starts no drag.
    if (event->button() == Qt::LeftButton)
        buttonHeld = true;
    // Crop or resize is decided at the press and holds for the whole drag, unlike Ctrl and Shift,
    // which are read again at each move.
    cropMode = modifierHeld(Qt::AltModifier);

    const float r = DeviceRatio();
    // First in logical pixels from the canvas's corner, the form PickHandle expects together with
    // its scale; below it is turned into whole canvas units for everything else. With zoom 0.5 and
    // ratio 2 the scale is 0.25, so 100 becomes 400.
    pressPoint = point(float(event->x()) - float(window->previewLeft) / r,
                       float(event->y()) - float(window->previewTop) / r);
    PickHandle(pressPoint);

    const float scale = window->previewZoom / r;
    pressPoint = point(std::round(pressPoint.x / scale), std::round(pressPoint.y / scale));
    pressOnSelection = IsSelectionUnderPoint(pressPoint);
    appliedOffset = point(0.0f, 0.0f);
}

void PreviewDisplay::mouseMoveEvent(QMouseEvent *event)
{
    if (buttonHeld) {
        vec2 p = EventToCanvas(event);
        // The first move after a press outside the selection selects what lay under the press, so
        // an item can be picked and dragged in one gesture. If nothing lay there, pressOnSelection
        // stays false and the moves have no effect.
        if (!dragStarted && !pressOnSelection && grabbedHandle == 0) {
            ClickSelect(pressPoint);
            pressOnSelection = IsSelectionUnderPoint(pressPoint);
        }
        p = point(std::round(p.x), std::round(p.y));
        if (grabbedHandle != 0) {
            if (cropMode)
                CropGrabbedItem(p);
            else
                ResizeGrabbedItem(p);
        } else if (pressOnSelection) {
            DragSelection(p);
        }
        // From here on the gesture is a drag, and its release no longer selects anything.
        dragStarted = true;
    }
    LiveQTDisplay::mouseMoveEvent(event);
}

void PreviewDisplay::mouseReleaseEvent(QMouseEvent *event)
{
    if (buttonHeld) {
        // No move came since the press, so this was a plain click.
        if (!dragStarted)
            ClickSelect(EventToCanvas(event));
        grabbedItem = nullptr;
        grabbedHandle = 0;
        buttonHeld = false;
        dragStarted = false;
        cropMode = false;
    }
    LiveQTDisplay::mouseReleaseEvent(event);
}

// ---- Picking and selection ---------------------------------------------------------------------

void PreviewDisplay::PickHandle(const vec2 &p)
{
    const float scale = mainWindow->previewZoom / DeviceRatio();
    std::vector<OBSSceneItem> selected;
    std::vector<matrix4> boxes;
    for (const OBSSceneItem &item : SceneItems()) {
        if (!obs_sceneitem_selected(item))
            continue;
        // The two lists grow in step, so the index in the hit is valid for both.
        selected.push_back(item);
        boxes.push_back(boxTransform(item));
    }

    const HandleHit hit = pickHandle(boxes, p, scale);
    grabbedItem = hit.item >= 0 ? selected[size_t(hit.item)] : OBSSceneItem();
    grabbedHandle = hit.mask;
    if (!grabbedItem)
        return;

    // Size, frame and crop are taken once, at the press. Each move measures from this fixed start,
    // so rounding does not add up over a drag.
    grabbedItemSize = ItemExtent(grabbedItem);
    const matrix4 &box = boxes[size_t(hit.item)];
    // box.t is the translation of the box transform, the canvas position of the box's (0, 0)
    // corner.
    itemFrameMatrices(point(box.t.x, box.t.y), obs_sceneitem_get_rot(grabbedItem), itemToCanvas,
                      canvasToItem);
    obs_sceneitem_get_crop(grabbedItem, &cropAtPress);
}

// A later hit replaces an earlier one, so the topmost item wins. With pickBelow the search stops
// at a selected item and keeps the one beneath. For hits A, B, C from the bottom: C selected gives
// B, B selected gives A, and A selected, with nothing below, gives C. Repeated clicks thus step
// down through the stack and start again at the top.
OBSSceneItem PreviewDisplay::ItemUnderPoint(const vec2 &p, bool pickBelow) const
{
    OBSSceneItem result;
    for (const OBSSceneItem &item : SceneItems()) {
        // Items without video, such as pure audio sources, cannot be hit.
        if (!hasVideo(item) || !boxContains(boxTransform(item), p))
            continue;
        if (pickBelow && obs_sceneitem_selected(item)) {
            if (result)
                break;
            // Nothing below the selected item: it stays the answer unless one lies above it.
            pickBelow = false;
        }
        result = item;
    }
    return result;
}

// Looks at the selected items alone and ignores what covers them, so a selected item can be
// dragged even from beneath another one.
bool PreviewDisplay::IsSelectionUnderPoint(const vec2 &p) const
{
    for (const OBSSceneItem &item : SceneItems()) {
        if (obs_sceneitem_selected(item) && hasVideo(item) && boxContains(boxTransform(item), p))
            return true;
    }
    return false;
}

void PreviewDisplay::ClickSelect(const vec2 &p)
{
    if (modifierHeld(Qt::ControlModifier)) {
        // Ctrl toggles the topmost item and leaves the rest of the selection; over empty canvas
        // nothing changes.
        if (OBSSceneItem item = ItemUnderPoint(p, false))
            obs_sceneitem_select(item, !obs_sceneitem_selected(item));
        return;
    }
    SelectOnly(p);
}

void PreviewDisplay::SelectOnly(const vec2 &p)
{
    // The target is found before the loop, because the search depends on the selection the loop
    // changes. Over empty canvas the target is empty and everything is deselected.
    const OBSSceneItem target = ItemUnderPoint(p, true);
    for (const OBSSceneItem &item : SceneItems())
        obs_sceneitem_select(item, item == target);
}

// ---- Moving, resizing, cropping ----------------------------------------------------------------

void PreviewDisplay::DragSelection(const vec2 &p)
{
    // The part of the movement not applied yet. If the pointer is 30 from the press and snapping
    // moved the items by 33, appliedOffset is 33; at 36 the next step is 3. The items therefore
    // keep pace with the pointer in spite of snaps.
    vec2 offset = point(p.x - pressPoint.x - appliedOffset.x, p.y - pressPoint.y - appliedOffset.y);
    if (!modifierHeld(Qt::ControlModifier))
        offset = SnapDragOffset(offset);
    appliedOffset = point(appliedOffset.x + offset.x, appliedOffset.y + offset.y);
    for (const OBSSceneItem &item : SceneItems()) {
        if (!obs_sceneitem_selected(item))
            continue;
        vec2 pos;
        obs_sceneitem_get_pos(item, &pos);
        pos = point(pos.x + offset.x, pos.y + offset.y);
        obs_sceneitem_set_pos(item, &pos);
    }
}

vec2 PreviewDisplay::SnapDragOffset(const vec2 &offset) const
{
    bool anySelected = false;
    Rect selection{};
    std::vector<Rect> others;
    for (const OBSSceneItem &item : SceneItems()) {
        const Rect bounds = boxBounds(boxTransform(item));
        // Selected items move together, so they are no snap targets for each other; their bounds
        // are merged into one rectangle instead.
        if (!obs_sceneitem_selected(item)) {
            others.push_back(bounds);
        } else if (!anySelected) {
            // The first bounds are taken as they are: merging them with the zero rectangle would
            // stretch the selection to the canvas origin.
            selection = bounds;
            anySelected = true;
        } else {
            selection.tl =
                point(std::min(selection.tl.x, bounds.tl.x), std::min(selection.tl.y, bounds.tl.y));
            selection.br =
                point(std::max(selection.br.x, bounds.br.x), std::max(selection.br.y, bounds.br.y));
        }
    }
    if (!anySelected)
        return offset;
    return snapDragOffset(offset, selection, others, canvasSize(), mainWindow->previewZoom,
                          readSnapSettings(GetGlobalConfig()));
}

void PreviewDisplay::ResizeGrabbedItem(const vec2 &p)
{
    vec2 tl;
    vec2 br;
    // The pointer is brought into the item's frame, where the dragged edges run along the axes
    // even for a rotated item. tl and br are the new corners there, and snapping may still shift
    // them before the size is derived.
    dragEdges(grabbedHandle, transformed(p.x, p.y, canvasToItem), grabbedItemSize, tl, br);
    if (!modifierHeld(Qt::ControlModifier))
        edgeSnapStretch(grabbedHandle, tl, br, itemToCanvas, canvasToItem, canvasSize(),
                        mainWindow->previewZoom, readSnapSettings(GetGlobalConfig()));

    obs_source_t *source = obs_sceneitem_get_source(grabbedItem);
    obs_sceneitem_crop crop;
    vec2 scale;
    obs_sceneitem_get_crop(grabbedItem, &crop);
    obs_sceneitem_get_scale(grabbedItem, &scale);
    const bool bounded = obs_sceneitem_get_bounds_type(grabbedItem) != OBS_BOUNDS_NONE;
    const Resize resize = resizeItem(
        grabbedHandle, tl, br,
        point(float(obs_source_get_width(source)), float(obs_source_get_height(source))), crop,
        scale, bounded, modifierHeld(Qt::ShiftModifier), obs_sceneitem_get_alignment(grabbedItem));

    // The engine sizes an item that has a bounding box by that box, so its scale is left
    // untouched.
    if (bounded)
        obs_sceneitem_set_bounds(grabbedItem, &resize.bounds);
    else
        obs_sceneitem_set_scale(grabbedItem, &resize.scale);
    // The anchor is the new position in the item's frame; it goes back to the canvas and is
    // rounded to whole pixels.
    const vec2 anchor = transformed(resize.anchor.x, resize.anchor.y, itemToCanvas);
    const vec2 pos = point(std::round(anchor.x), std::round(anchor.y));
    obs_sceneitem_set_pos(grabbedItem, &pos);
}

void PreviewDisplay::CropGrabbedItem(const vec2 &p)
{
    // An item fitted into a bounding box is not cropped by dragging.
    if (obs_sceneitem_get_bounds_type(grabbedItem) != OBS_BOUNDS_NONE)
        return;
    vec2 scale;
    obs_sceneitem_get_scale(grabbedItem, &scale);
    // Starts from the crop at the press, not the current one, since the pointer is measured in the
    // frame of the press as well.
    const Crop crop = cropItem(grabbedHandle, transformed(p.x, p.y, canvasToItem), grabbedItemSize,
                               cropAtPress, scale, obs_sceneitem_get_alignment(grabbedItem));
    const vec2 anchor = transformed(crop.anchor.x, crop.anchor.y, itemToCanvas);
    const vec2 pos = point(std::round(anchor.x), std::round(anchor.y));

    // Crop and position are applied as one update; separately, the item could appear for a moment
    // with the new crop at the old place.
    obs_sceneitem_defer_update_begin(grabbedItem);
    obs_sceneitem_set_crop(grabbedItem, &crop.crop);
    obs_sceneitem_set_pos(grabbedItem, &pos);
    obs_sceneitem_defer_update_end(grabbedItem);
}

// ---- Overlay (engine graphics thread) ----------------------------------------------------------

void PreviewDisplay::DrawEditingOverlay(const mainwindow *window, obs_scene_t *scene,
                                        float zoom) const
{
    if (!scene)
        return;
    gs_effect_t *solid = obs_get_base_effect(OBS_EFFECT_SOLID);
    gs_technique_t *technique = gs_effect_get_technique(solid, "Solid");
    vec4 red;
    vec4_set(&red, 1.0f, 0.0f, 0.0f, 1.0f);
    gs_effect_set_vec4(gs_effect_get_param_by_name(solid, "color"), &red);

    gs_technique_begin(technique);
    gs_technique_begin_pass(technique, 0);

    // The callback is a plain function pointer, so the lambda cannot capture; this struct carries
    // what it needs. It may live on the stack because the enumeration ends before the function
    // returns.
    struct Context
    {
        const PreviewDisplay *preview;
        const mainwindow *window;
        float zoom;
    } context{this, window, zoom};
    obs_scene_enum_items(
        scene,
        [](obs_scene_t *, obs_sceneitem_t *item, void *data) {
            auto *c = static_cast<Context *>(data);
            c->preview->DrawItemFrame(c->window, item, c->zoom);
            return true;
        },
        &context);

    gs_load_vertexbuffer(nullptr);
    gs_technique_end_pass(technique);
    gs_technique_end(technique);
}

void PreviewDisplay::DrawHandleAt(float x, float y, const matrix4 &boxTransform, float zoom) const
{
    // Only the handle's place goes through the box transform. The matrix is then reset and scaled
    // by a fixed 4, so the handle keeps its size and stays upright whatever the item's scale,
    // rotation or the zoom. A corner at canvas x 800 with zoom 0.5 is drawn at 400.
    const vec2 at = transformed(x, y, boxTransform);
    gs_matrix_push();
    gs_matrix_identity();
    gs_matrix_translate3f(at.x * zoom, at.y * zoom, 0.0f);
    gs_matrix_scale3f(4.0f, 4.0f, 1.0f);
    gs_draw(GS_LINESTRIP, 0, 0);
    gs_matrix_pop();
}

void PreviewDisplay::DrawItemFrame(const mainwindow *window, obs_sceneitem_t *item,
                                   float zoom) const
{
    if (!obs_sceneitem_selected(item))
        return;
    matrix4 box = boxTransform(item);
    matrix4 inverse;
    // A box squeezed to zero width or height has no inverse; it gets neither frame nor handles.
    if (!matrix4_inv(&inverse, &box) || !transformRoundTrips(box, inverse))
        return;

    gs_load_vertexbuffer(window->handleShape);
    // The corners and the middles of the sides, in the unit square of the box transform.
    for (const auto &at : {point(0, 0), point(0, 1), point(1, 0), point(1, 1), point(0.5f, 0),
                           point(0, 0.5f), point(0.5f, 1), point(1, 0.5f)})
        DrawHandleAt(at.x, at.y, box, zoom);

    gs_matrix_push();
    // The matrix added last acts first: the unit shapes are stretched to the item's box on the
    // canvas, then zoomed.
    gs_matrix_scale3f(zoom, zoom, 1.0f);
    gs_matrix_mul(&box);

    obs_sceneitem_crop crop;
    obs_sceneitem_get_crop(item, &crop);
    const bool cropped = crop.left > 0 || crop.top > 0 || crop.right > 0 || crop.bottom > 0;
    // A cropped item gets its sides drawn singly, green where something is cut off and red
    // elsewhere. An item with a bounding box gets the plain outline even when cropped.
    if (obs_sceneitem_get_bounds_type(item) == OBS_BOUNDS_NONE && cropped) {
        gs_effect_t *solid = obs_get_base_effect(OBS_EFFECT_SOLID);
        gs_eparam_t *color = gs_effect_get_param_by_name(solid, "color");
        vec4 red;
        vec4 green;
        vec4_set(&red, 1.0f, 0.0f, 0.0f, 1.0f);
        vec4_set(&green, 0.0f, 1.0f, 0.0f, 1.0f);
        const std::pair<gs_vertbuffer_t *, int> sides[4] = {{window->leftEdgeShape, crop.left},
                                                            {window->topEdgeShape, crop.top},
                                                            {window->rightEdgeShape, crop.right},
                                                            {window->bottomEdgeShape, crop.bottom}};
        for (const auto &side : sides) {
            gs_effect_set_vec4(color, side.second > 0 ? &green : &red);
            gs_load_vertexbuffer(side.first);
            gs_draw(GS_LINESTRIP, 0, 0);
        }
        // Handles and outlines of the next item are red again.
        gs_effect_set_vec4(color, &red);
    } else {
        gs_load_vertexbuffer(window->boxShape);
        gs_draw(GS_LINESTRIP, 0, 0);
    }
    gs_matrix_pop();
}
