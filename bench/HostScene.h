#pragma once

#include "support/KnownScene.h"

#include <QSize>
#include <QString>

class mainwindow;

// The scene a host makes, for the streaming benchmarks: the known scene (tests/support/KnownScene)
// put together the way the host does it. The two colours come through the engine (the program
// offers no colour source); the picture, the looping clip with its tone and the Chinese text come
// through the program's own source dialogs, pressed on the main window's capture buttons. The
// picture is a full-canvas photo (the quadrants at the canvas's size) that the picture dialog
// gives its chroma-key filter and that the host then scales down onto its place.
//
//   HostScene scene(canvas);
//   if (!scene.makeFiles(folder)) ...
//   const QString problem = scene.addTo(window, HostScene::Keyed);
class HostScene
{
public:
    enum Filter {
        Keyed,   // as the picture dialog leaves it
        Unkeyed, // the same scene with the chroma-key filter taken off again
    };

    explicit HostScene(const QSize &canvas);

    const KnownScene &known() const { return known_; }
    // The photo the host picks (the quadrants at the canvas's size).
    QString picturePath() const { return picturePath_; }

    // Writes the scene's files into folder. False, with a warning, on failure.
    bool makeFiles(const QString &folder);
    // Adds the scene to the window's current scene; what went wrong, or an empty text.
    QString addTo(mainwindow &window, Filter filter) const;

private:
    KnownScene known_;
    QString picturePath_;
};
