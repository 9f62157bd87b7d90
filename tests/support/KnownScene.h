#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <obs.h>

class StreamRecording;

// A scene whose picture and sound are known, so that a stream test or benchmark can find it in
// what viewers get (StreamRecording). On a canvas of any size:
//   - a full-canvas colour (dark blue) and a box of another colour (orange) at boxRect();
//   - a picture at pictureRect(): four quadrants of known colours;
//   - a media clip at clipRect(): a moving test picture with a 440 Hz tone, shorter than a
//     stream test, so that only a looping clip keeps moving;
//   - a white Chinese text ("直播测试") whose top left corner is that of textArea().
//
//   KnownScene scene(QSize(640, 360));
//   QVERIFY(scene.makeFiles(folder.path()));
//   scene.addTo(window->CurrentScene());               // or the parts one by one
//   ... stream, stop ...
//   const QStringList faults = scene.faults(StreamRecording(path), {1.0, 2.0, 3.0});
//   QVERIFY2(faults.isEmpty(), qPrintable(KnownScene::summary(faults)));
class KnownScene
{
public:
    explicit KnownScene(const QSize &canvas);

    static const QColor background;
    static const QColor box;
    static const QColor textColour;
    // The picture's quadrants: top left, top right, bottom left, bottom right.
    static const QColor quadrants[4];
    static QString text();
    // A face with CJK glyphs.
    static QString cjkFace();
    static constexpr double clipSeconds = 2.0;

    QSize canvas() const { return canvas_; }
    QRect boxRect() const;
    QRect pictureRect() const;
    QRect clipRect() const;
    QRect textArea() const;

    // Writes the picture (PNG, the size of pictureRect) and the clip (ffmpeg, the size of
    // clipRect) into folder. False, with a warning, on failure.
    bool makeFiles(const QString &folder);
    QString picturePath() const { return picturePath_; }
    QString clipPath() const { return clipPath_; }

    // The two colours; the program offers no colour source, so these always come from here.
    void addColours(obs_scene_t *scene) const;
    // The whole scene through the engine: colours, picture, looping clip, and the text in face
    // at a size of a tenth of the canvas height.
    void addTo(obs_scene_t *scene, const QString &face = cjkFace()) const;
    // Moves an item (added another way, say through a source dialog) to its part's place.
    static void place(obs_sceneitem_t *item, const QRect &part);

    // What is wrong with one frame: the colours and the box's edges, the picture's pixels, the
    // text's strokes. Empty when all is where it belongs.
    QStringList frameFaults(const QImage &frame) const;
    // frameFaults at each time, plus the clip: shown, moving from each time to the next, and its
    // tone in the sound between them (louder than -40 dBFS).
    QStringList faults(const StreamRecording &recording, const QList<double> &times) const;

    // The faults for a test message: the first ten lines and how many more there are.
    static QString summary(const QStringList &faults);

    // Whether the area shows text with strokes: ink of the text's colour, and columns that cross
    // three strokes or more. Chinese in a face without its glyphs (empty boxes, or nothing)
    // fails. why says what was found.
    static bool showsStrokes(const QImage &frame, const QRect &area, QString *why = nullptr);

private:
    QRect part(double x, double y, double w, double h) const;

    QSize canvas_;
    QString picturePath_;
    QString clipPath_;
};
