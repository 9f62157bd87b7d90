// bench_render_cost [frames [rounds]]: where the software renderer's time goes for the host's
// scene, measured without a stream so that it holds on a busy machine. The program's engine
// set-up (no window shown) with the 1280x720 canvas; on the engine's graphics context, batches of
// the given frames (60 by default) of one way each, every frame drawn into a target and read
// back (as the engine reads back every frame it streams), so the renderer has finished it:
//   clear          the 1280x720 target cleared, nothing drawn (the floor the others stand on);
//   photo          the host's 1280x720 photo (bench/HostScene) drawn onto its place in the
//                  scene, scaled down to 332x244;
//   photo, keyed   the same photo through the chroma-key filter the picture dialog gives it
//                  (the dialog run on the source as on a host's double click), at its place;
//   photo, full / photo, keyed, full
//                  the same two drawn over the whole canvas, as a host's background would be;
//   preview        the 1280x720 canvas scaled into the main window's default preview (570x417),
//                  bilinear, as the preview draws it.
// The engine's own frames wait while a batch holds the graphics context. The ways take turns in
// a new order each round (5 rounds by default); it prints the process's CPU milliseconds per
// frame of each way (median and spread), what each adds to "clear" in cores at 30 fps, and the
// machine's load. The photo's pixels are read back and checked every round (its quadrants, and
// the keyed photo the same as the plain one, for a photo without green): a round with a wrong
// picture gives no figure.
#include "app/ObsManager.h"
#include "bench/HostScene.h"
#include "bench/StreamBench.h"
#include "studio/mainwindow.h"
#include "studio/sources/PictureDialog.h"
#include "support/TestConfigRoot.h"

#include "ui_PictureDialog.h"

#include <QCoreApplication>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include <obs.hpp>

#include <cstdio>

using namespace StreamBench;

namespace {

const QSize previewSize(570, 417);

double processCpuMs()
{
    return processTreeCpuSeconds(QCoreApplication::applicationPid()) * 1000.0;
}

// A target the ways draw into and read back.
struct Target
{
    gs_texrender_t *render = nullptr;
    gs_stagesurf_t *stage = nullptr;
    QSize size;

    Target(const QSize &s)
        : render(gs_texrender_create(GS_RGBA, GS_ZS_NONE))
        , stage(gs_stagesurface_create(s.width(), s.height(), GS_RGBA))
        , size(s)
    {}
    ~Target()
    {
        gs_stagesurface_destroy(stage);
        gs_texrender_destroy(render);
    }

    // Draws with draw() onto a canvas-sized projection, then reads the picture back; the image
    // when asked for.
    template<typename Draw> QImage frame(Draw draw, bool keep)
    {
        gs_texrender_reset(render);
        if (gs_texrender_begin(render, size.width(), size.height())) {
            vec4 black;
            vec4_zero(&black);
            gs_clear(GS_CLEAR_COLOR, &black, 0.0f, 0);
            gs_ortho(0.0f, float(canvas.width()), 0.0f, float(canvas.height()), -100.0f, 100.0f);
            draw();
            gs_texrender_end(render);
        }
        gs_stage_texture(stage, gs_texrender_get_texture(render));
        uint8_t *data = nullptr;
        uint32_t linesize = 0;
        QImage image;
        if (gs_stagesurface_map(stage, &data, &linesize)) {
            if (keep)
                image = QImage(data, size.width(), size.height(), int(linesize),
                               QImage::Format_RGBA8888)
                            .copy();
            gs_stagesurface_unmap(stage);
        }
        return image;
    }
};

// Draws a source as the scene draws the photo's item: at its place, scaled from its own size.
void drawAtPlace(obs_source_t *source, const QRect &place)
{
    gs_matrix_push();
    gs_matrix_translate3f(float(place.x()), float(place.y()), 0.0f);
    gs_matrix_scale3f(float(place.width()) / float(obs_source_get_width(source)),
                      float(place.height()) / float(obs_source_get_height(source)), 1.0f);
    obs_source_video_render(source);
    gs_matrix_pop();
}

// The photo's quadrants where they belong on its place, and the keyed photo as the plain one.
QString pictureFault(const QImage &plain, const QImage &keyed, const QRect &place)
{
    if (plain.isNull() || keyed.isNull())
        return QStringLiteral("nothing read back");
    const int x = place.x(), y = place.y(), w = place.width(), h = place.height();
    const QPoint centres[4] = {{x + w / 4, y + h / 4},
                               {x + w * 3 / 4, y + h / 4},
                               {x + w / 4, y + h * 3 / 4},
                               {x + w * 3 / 4, y + h * 3 / 4}};
    for (int i = 0; i < 4; ++i) {
        const QColor a = plain.pixelColor(centres[i]), b = keyed.pixelColor(centres[i]);
        const QColor &expected = KnownScene::quadrants[i];
        if (qAbs(a.red() - expected.red()) > 2 || qAbs(a.green() - expected.green()) > 2 ||
            qAbs(a.blue() - expected.blue()) > 2)
            return QStringLiteral("quadrant %1 drawn as %2").arg(i + 1).arg(a.name());
        if (qAbs(a.red() - b.red()) > 2 || qAbs(a.green() - b.green()) > 2 ||
            qAbs(a.blue() - b.blue()) > 2 || qAbs(a.alpha() - b.alpha()) > 2)
            return QStringLiteral("quadrant %1 keyed as %2, plain %3")
                .arg(i + 1)
                .arg(b.name(QColor::HexArgb), a.name(QColor::HexArgb));
    }
    return QString();
}

} // namespace

int main(int argc, char *argv[])
{
    TestConfigRoot root;
    ObsManager app(argc, argv);
    const int frames = argc > 1 ? qMax(10, atoi(argv[1])) : 60;
    const int rounds = argc > 2 ? qMax(1, atoi(argv[2])) : 5;

    QTemporaryDir files;
    HostScene scene(canvas);
    std::unique_ptr<mainwindow> window = startEngineOnly(app);
    if (!window || !applyStreamSettings(*window) || !scene.makeFiles(files.path())) {
        fprintf(stderr, "the engine or the scene's files failed\n");
        return 1;
    }
    OBSDataAutoRelease settings = obs_data_create();
    obs_data_set_string(settings, "file", qPrintable(scene.picturePath()));
    OBSSourceAutoRelease plain = obs_source_create("image_source", "photo", settings, nullptr);
    OBSSourceAutoRelease keyed =
        obs_source_create("image_source", "photo, keyed", settings, nullptr);
    {
        PictureDialog dialog(window.get(), keyed, "image_source", obs_source_update, true);
        dialog.Form()->confirmButton->click();
    }
    if (obs_source_filter_count(keyed) != 1) {
        fprintf(stderr, "the picture dialog added no filter\n");
        return 1;
    }
    QTest::qWait(1000); // the photo's texture is made on the engine's next frames

    printf("render_cost: the host's photo 1280x720, the picture dialog's chroma-key filter, the "
           "preview %dx%d; %d frames a batch, %d rounds\n",
           previewSize.width(), previewSize.height(), frames, rounds);
    printf("load average at the start: %s\n", qPrintable(loadAverage()));
    fflush(stdout);

    const QStringList ways = {QStringLiteral("clear"),
                              QStringLiteral("photo"),
                              QStringLiteral("photo, keyed"),
                              QStringLiteral("photo, full"),
                              QStringLiteral("photo, keyed, full"),
                              QStringLiteral("preview")};
    QHash<QString, QList<double>> msPerFrame;
    QHash<QString, QList<double>> added;
    const QRect place = scene.known().pictureRect();
    obs_enter_graphics();
    QString renderer;
    {
        Target canvasTarget(canvas);
        Target previewTarget(previewSize);
        // A full canvas to scale into the preview: the photo at the canvas's size.
        Target photoTarget(canvas);
        photoTarget.frame([&] { obs_source_video_render(plain); }, false);
        gs_texture_t *canvasTexture = gs_texrender_get_texture(photoTarget.render);
        gs_effect_t *effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
        auto drawWay = [&](const QString &way, bool keep) {
            if (way == QLatin1String("preview")) {
                return previewTarget.frame(
                    [&] {
                        gs_ortho(0.0f, float(canvas.width()), 0.0f, float(canvas.height()), -100.0f,
                                 100.0f);
                        gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"),
                                              canvasTexture);
                        while (gs_effect_loop(effect, "Draw"))
                            gs_draw_sprite(canvasTexture, 0, canvas.width(), canvas.height());
                    },
                    keep);
            }
            return canvasTarget.frame(
                [&] {
                    const bool full = way.endsWith(QLatin1String(", full"));
                    if (way.startsWith(QLatin1String("photo")))
                        drawAtPlace(way.contains(QLatin1String("keyed")) ? keyed : plain,
                                    full ? QRect(QPoint(0, 0), canvas) : place);
                },
                keep);
        };
        for (int round = 1; round <= rounds; ++round) {
            const QString fault =
                pictureFault(drawWay(QStringLiteral("photo"), true),
                             drawWay(QStringLiteral("photo, keyed"), true), place);
            QHash<QString, double> ms;
            for (int turn = 0; turn < ways.size(); ++turn) {
                const QString way = ways.at((round - 1 + turn) % ways.size());
                const double before = processCpuMs();
                for (int i = 0; i < frames; ++i)
                    drawWay(way, false);
                ms.insert(way, (processCpuMs() - before) / frames);
            }
            if (!fault.isEmpty()) {
                printf("  round %d  INVALID: %s\n", round, qPrintable(fault));
                continue;
            }
            printf("  round %d ", round);
            for (const QString &way : ways) {
                msPerFrame[way].append(ms.value(way));
                if (way != ways.first())
                    added[way].append((ms.value(way) - ms.value(ways.first())) * framesPerSecond() /
                                      1000.0);
                printf(" %s %.2f ms", qPrintable(way), ms.value(way));
            }
            printf("\n");
            fflush(stdout);
        }
    }
    obs_leave_graphics();
    renderer = glRenderer();

    printf("OpenGL renderer: %s\n", qPrintable(renderer));
    for (const QString &way : ways)
        printf("%-18s CPU ms per frame: %s\n", qPrintable(way),
               qPrintable(medianAndSpread(msPerFrame.value(way), 2)));
    for (const QString &way : ways.mid(1))
        printf("%-18s over clear, cores at %d fps: %s\n", qPrintable(way), framesPerSecond(),
               qPrintable(medianAndSpread(added.value(way), 2)));
    printf("load average at the end: %s\n", qPrintable(loadAverage()));
    plain = nullptr;
    keyed = nullptr;
    shutDown(std::move(window));
    return msPerFrame.isEmpty() ? 1 : 0;
}
