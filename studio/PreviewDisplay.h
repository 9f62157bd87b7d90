#pragma once

#include "studio/LiveQTDisplay.h"

#include <obs.hpp>

#include <graphics/matrix4.h>
#include <graphics/vec2.h>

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

private:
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
