#pragma once

#include "studio/preview/LiveQTDisplay.h"

#include <obs.hpp>

#include <graphics/matrix4.h>
#include <graphics/vec2.h>

#include <vector>

class mainwindow;

// The main window's preview: the engine's view of the current scene, on which the host selects,
// moves, resizes and crops the scene's items. The matrices need 16-byte alignment, so objects come
// from the engine's aligned allocator.
class PreviewDisplay : public LiveQTDisplay
{
    Q_OBJECT

public:
    explicit PreviewDisplay(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~PreviewDisplay() override;

    static void *operator new(size_t size);
    static void operator delete(void *ptr);

    // The main window whose scene and preview geometry this display shows; the window sets
    // itself after building its form.
    void setMainWindow(mainwindow *window) { mainWindow = window; }

    // Outlines and handles of the selected items of scene; engine graphics thread, inside the
    // main window's draw callback. zoom is the device pixels per canvas unit of this frame.
    void DrawEditingOverlay(const mainwindow *window, obs_scene_t *scene, float zoom) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    vec2 EventToCanvas(const QMouseEvent *event) const;
    void PickHandle(const vec2 &point);
    OBSSceneItem ItemUnderPoint(const vec2 &point, bool pickBelow) const;
    bool IsSelectionUnderPoint(const vec2 &point) const;
    void ClickSelect(const vec2 &point);
    void SelectOnly(const vec2 &point);
    void DragSelection(const vec2 &point);
    vec2 SnapDragOffset(const vec2 &offset) const;
    void ResizeGrabbedItem(const vec2 &point);
    void CropGrabbedItem(const vec2 &point);
    void DrawItemFrame(const mainwindow *window, obs_sceneitem_t *item, float zoom) const;
    void DrawHandleAt(float x, float y, const matrix4 &boxTransform, float zoom) const;

    // The current scene's items in scene order (bottom first), referenced; empty without a scene.
    std::vector<OBSSceneItem> SceneItems() const;
    float DeviceRatio() const;

    mainwindow *mainWindow = nullptr;
    bool buttonHeld = false;
    bool dragStarted = false;
    bool pressOnSelection = false;
    bool cropMode = false;
    vec2 pressPoint = {};
    vec2 appliedOffset = {};
    OBSSceneItem grabbedItem;
    uint32_t grabbedHandle = 0;
    vec2 grabbedItemSize = {};
    matrix4 canvasToItem;
    matrix4 itemToCanvas;
    obs_sceneitem_crop cropAtPress = {};
};

// The item's drawn size (bounds, or cropped source size times scale).
vec2 ItemExtent(obs_sceneitem_t *item);
