// The main window's preview: fitting the canvas and drawing it with the editing overlay.

#include "studio/mainwindow.h"

#include "studio/preview/PreviewDisplay.h"
#include "studio/preview/PreviewGeometry.h"
#include "ui_mainwindow.h"

#include <QMutexLocker>

// ================================================================================================
// Preview
// ================================================================================================

void mainwindow::CreateEditingShapes()
{
    obs_enter_graphics();

    auto strip = [](std::initializer_list<std::pair<float, float>> points) {
        gs_render_start(true);
        for (const auto &point : points)
            gs_vertex2f(point.first, point.second);
        return gs_render_save();
    };
    boxShape = strip({{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}});
    leftEdgeShape = strip({{0, 0}, {0, 1}});
    topEdgeShape = strip({{0, 0}, {1, 0}});
    rightEdgeShape = strip({{1, 0}, {1, 1}});
    bottomEdgeShape = strip({{0, 1}, {1, 1}});

    gs_render_start(true);
    for (int i = 0; i <= 360; i += 18) {
        const float angle = float(i) * 0.017453292f;
        gs_vertex2f(std::cos(angle), std::sin(angle));
    }
    handleShape = gs_render_save();

    obs_leave_graphics();
}

void mainwindow::FitPreview(int baseWidth, int baseHeight)
{
    // A preview too small to hold the canvas keeps its last geometry; before the first fit the
    // zoom is 0, which the editing and the drawing treat as "nothing to show".
    const qreal ratio = form->preview->devicePixelRatioF();
    PreviewGeometry::Fit fit;
    if (!PreviewGeometry::fitCanvas(qRound(form->preview->width() * ratio),
                                    qRound(form->preview->height() * ratio), baseWidth, baseHeight,
                                    fit))
        return;
    QMutexLocker lock(&previewStateLock);
    previewZoom = fit.zoom;
    previewLeft = fit.left;
    previewTop = fit.top;
}

void mainwindow::DrawPreviewBackground(float width, float height)
{
    if (!boxShape)
        return;
    gs_effect_t *solid = obs_get_base_effect(OBS_EFFECT_SOLID);
    gs_eparam_t *color = gs_effect_get_param_by_name(solid, "color");
    gs_technique_t *technique = gs_effect_get_technique(solid, "Solid");

    vec4 black;
    vec4_set(&black, 0.0f, 0.0f, 0.0f, 1.0f);
    gs_effect_set_vec4(color, &black);

    gs_technique_begin(technique);
    gs_technique_begin_pass(technique, 0);
    gs_matrix_push();
    gs_matrix_identity();
    gs_matrix_scale3f(width, height, 1.0f);
    gs_load_vertexbuffer(boxShape);
    gs_draw(GS_TRISTRIP, 0, 0);
    gs_matrix_pop();
    gs_technique_end_pass(technique);
    gs_technique_end(technique);
    gs_load_vertexbuffer(nullptr);
}

void mainwindow::fitPreviewToVideo()
{
    obs_video_info video = {};
    if (obs_initialized() && obs_get_video_info(&video))
        FitPreview(int(video.base_width), int(video.base_height));
}

void mainwindow::DrawPreview(void *data, uint32_t cx, uint32_t cy)
{
    auto *window = static_cast<mainwindow *>(data);
    obs_video_info video = {};
    if (!obs_get_video_info(&video))
        return;

    // One consistent set of geometry, and our own reference to the scene: the GUI thread may
    // refit the preview or replace the scene while this frame is drawn.
    int left;
    int top;
    int width;
    int height;
    float zoom;
    OBSScene scene;
    {
        QMutexLocker lock(&window->previewStateLock);
        zoom = window->previewZoom;
        left = window->previewLeft;
        top = window->previewTop;
        width = window->previewWidth = int(float(video.base_width) * zoom);
        height = window->previewHeight = int(float(video.base_height) * zoom);
        scene = window->drawScene;
    }
    if (!(zoom > 0.0f))
        return;

    gs_viewport_push();
    gs_projection_push();
    gs_ortho(0.0f, float(video.base_width), 0.0f, float(video.base_height), -100.0f, 100.0f);
    gs_set_viewport(left, top, width, height);

    // The canvas is black under the scene, whatever the display's own ground: what the scene
    // leaves transparent shows as the stream shows it.
    window->DrawPreviewBackground(float(video.base_width), float(video.base_height));
    obs_render_main_texture();
    gs_load_vertexbuffer(nullptr);

    gs_ortho(float(-left), float(int(cx) - left), float(-top), float(int(cy) - top), -100.0f,
             100.0f);
    gs_reset_viewport();
    window->form->preview->DrawEditingOverlay(window, scene, zoom);

    gs_projection_pop();
    gs_viewport_pop();
}

void mainwindow::UpdatePreviewDrawing()
{
    // A minimised or hidden window keeps its display, but the engine drawing into it would cost
    // a frame's rendering for nobody (most of a core with a software renderer).
    if (obs_display_t *display = form->preview->GetDisplay())
        obs_display_set_enabled(display,
                                form->sources->count() > 0 && isVisible() && !isMinimized());
}
