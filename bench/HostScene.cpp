/*
 * Builds the benchmark scene in two stages: picture files on disk first, then sources in a
 * window's current scene. makeFiles has to succeed before addTo, because the picture dialog is
 * answered with the path it stored. addTo drives the window's own slots, takes a new row in the
 * source list as proof that each one worked, and then moves the items to the places known_ gives.
 * Sources added before a failure stay in the scene.
 */
#include "bench/HostScene.h"

#include "studio/mainwindow.h"
#include "studio/sources/PictureDialog.h"
#include "support/SourceDialogAnswers.h"

#include <QDir>
#include <QListWidget>
#include <QPainter>
#include <QtDebug>

#include <obs.hpp>

HostScene::HostScene(const QSize &canvas)
    : known_(canvas)
{}

bool HostScene::makeFiles(const QString &folder)
{
    if (!known_.makeFiles(folder))
        return false;
    picturePath_ = QDir(folder).filePath(QStringLiteral("host-picture.png"));
    // The quadrants are read back from the file known_ has just written. Nearest-pixel scaling
    // keeps their edges hard, so no blended colours arise between them.
    const QImage quadrants(known_.picturePath());
    if (quadrants.isNull() ||
        !quadrants.scaled(known_.canvas(), Qt::IgnoreAspectRatio, Qt::FastTransformation)
             .save(picturePath_)) {
        qWarning("HostScene: cannot write %s", qPrintable(picturePath_));
        return false;
    }
    return true;
}

QString HostScene::addTo(mainwindow &window, Filter filter) const
{
    const OBSScene scene = window.CurrentScene();
    if (!scene)
        return QStringLiteral("no current scene");
    known_.addColours(scene);

    // Each capture button opens its dialog; the host picks the file and confirms.
    SourceDialogAnswers answers;
    auto *rows = window.findChild<QListWidget *>(QStringLiteral("sources"));
    // The answer is set before the slot runs, because the direct call returns only after the slot
    // has finished. Without a "sources" list each call gives null.
    auto add = [&](const char *slot, const QString &file) -> obs_sceneitem_t * {
        answers.choose(file);
        const int before = rows ? rows->count() : 0;
        QMetaObject::invokeMethod(&window, slot, Qt::DirectConnection);
        // A new row goes on top.
        return rows && rows->count() == before + 1 ? mainwindow::RowSceneItem(rows->item(0)).Get()
                                                   : nullptr;
    };
    obs_sceneitem_t *picture = add("on_pictureCaptureBtn_clicked", picturePath_);
    obs_sceneitem_t *clip = add("on_movieCaptureBtn_clicked", known_.clipPath());
    obs_sceneitem_t *text = add("on_textCaptureBtn_clicked", QString());
    if (!picture || !clip || !text)
        return QStringLiteral("a source dialog added no source");

    // Where the host drags them; the photo scaled down onto its place.
    const QRect place = known_.pictureRect();
    KnownScene::place(picture, place);
    // The photo is as large as the canvas, so place over canvas is its scale: a 320x180 place on
    // 1280x720 gives 0.25 both ways.
    const vec2 scale = {float(place.width()) / float(known_.canvas().width()),
                        float(place.height()) / float(known_.canvas().height())};
    obs_sceneitem_set_scale(picture, &scale);
    KnownScene::place(clip, known_.clipRect());
    KnownScene::place(text, known_.textArea());

    obs_source_t *source = obs_sceneitem_get_source(picture);
    const char *name = obs_source_get_display_name(PictureDialog::chromaKeyFilterId);
    OBSSourceAutoRelease key = obs_source_get_filter_by_name(source, name);
    if (!key || obs_source_filter_count(source) != 1)
        return QStringLiteral("the picture has no chroma-key filter");
    if (filter == Unkeyed)
        obs_source_filter_remove(source, key);
    return QString();
}
