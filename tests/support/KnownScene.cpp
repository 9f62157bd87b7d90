/*
 * Builds a scene from fixed colours, a generated picture and clip, and a text, then looks for them
 * in recorded frames and sound. Building and checking take their rectangles from part(), as
 * fractions of the canvas, so both agree on the geometry. makeFiles() has to run before addTo(),
 * which reads the two paths it stores. faults() passes the frames of a recording to frameFaults()
 * and adds the checks that need two frames or the sound. Faults are gathered as text lines, and an
 * empty list means none was found.
 */
#include "support/KnownScene.h"

#include "support/StreamRecording.h"

#include <QDir>
#include <QPainter>
#include <QProcess>
#include <QtDebug>

#include <obs.hpp>

#include <cmath>
#include <functional>

namespace {

// Per channel: what survives the colour conversion, 4:2:0 and the encoder on flat areas.
const int tolerance = 48;

// The channels are compared one by one, not as a sum: a red of 68 still passes for 20, a red of 69
// does not, however well green and blue match.
bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// The mean colour of the 5x5 patch around p.
QColor patch(const QImage &frame, const QPoint &p)
{
    int r = 0, g = 0, b = 0, n = 0;
    for (int y = p.y() - 2; y <= p.y() + 2; ++y) {
        for (int x = p.x() - 2; x <= p.x() + 2; ++x) {
            // Points outside the frame are left out, so a patch at the border averages fewer than
            // 25 pixels.
            if (!frame.rect().contains(x, y))
                continue;
            const QRgb c = frame.pixel(x, y);
            r += qRed(c), g += qGreen(c), b += qBlue(c), ++n;
        }
    }
    // An invalid colour reads as black, which is far from the colours expected here, so a patch
    // wholly outside the frame becomes a fault.
    return n ? QColor(r / n, g / n, b / n) : QColor();
}

QString describe(const QColor &c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// One fault line when the patch at p is not the expected colour.
void expect(QStringList &faults, const QImage &frame, const QPoint &p, const QColor &expected,
            const QString &what)
{
    const QColor found = patch(frame, p);
    if (!near(found, expected))
        faults << QStringLiteral("%1 at (%2, %3): %4, expected %5")
                      .arg(what)
                      .arg(p.x())
                      .arg(p.y())
                      .arg(describe(found), describe(expected));
}

// Brightness from 0 to 255 in whole numbers, with the weights in thousandths: the canvas colour
// (20, 40, 160) gives 47700 / 1000 = 47, white gives 255.
int luma(QRgb c)
{
    return (299 * qRed(c) + 587 * qGreen(c) + 114 * qBlue(c)) / 1000;
}

// The engine's colours are 0xAABBGGRR.
long long engineColour(const QColor &c)
{
    // The canvas colour (20, 40, 160) becomes 0xFFA02814: opaque, then blue, green and red.
    return 0xFF000000LL | (c.blue() << 16) | (c.green() << 8) | c.red();
}

bool runFfmpeg(const QStringList &arguments)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    // Blocks for up to two minutes. A program that cannot be started, a time-out and a non-zero
    // exit code end in the same warning.
    if (ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0)
        return true;
    qWarning("KnownScene: ffmpeg failed: %s", ffmpeg.readAllStandardError().constData());
    return false;
}

// The result owns one reference, which is released at the end of the caller's statement; by then
// the scene item holds its own.
OBSSourceAutoRelease makeSource(const char *id, const char *name, obs_data_t *settings)
{
    return obs_source_create(id, name, settings, nullptr);
}

void addAt(obs_scene_t *scene, obs_source_t *source, const QRect &part)
{
    KnownScene::place(obs_scene_add(scene, source), part);
}

} // namespace

const QColor KnownScene::background(20, 40, 160);
const QColor KnownScene::box(240, 140, 20);
const QColor KnownScene::textColour(255, 255, 255);
// No colour whose green outweighs its red and blue: the picture dialog puts a chroma-key filter on
// every picture, which keys green out and pales colours near it.
const QColor KnownScene::quadrants[4] = {QColor(220, 30, 30), QColor(110, 180, 250),
                                         QColor(250, 250, 250), QColor(200, 40, 220)};

QString KnownScene::text()
{
    return QStringLiteral("直播测试");
}

QString KnownScene::cjkFace()
{
    return QStringLiteral("WenQuanYi Micro Hei");
}

KnownScene::KnownScene(const QSize &canvas)
    : canvas_(canvas)
{}

QRect KnownScene::part(double x, double y, double w, double h) const
{
    // Even sizes and places: the clip's encoder and the 4:2:0 picture want them.
    auto even = [](double v) {
        // Halving before rounding gives the nearest even number: 0.26 of 640 is 166.4, half of it
        // rounds to 83, and the result is 166. On a 640x360 canvas the box is 166x122 at (26, 22).
        return 2 * int(std::lround(v / 2));
    };
    return QRect(even(x * canvas_.width()), even(y * canvas_.height()), even(w * canvas_.width()),
                 even(h * canvas_.height()));
}

QRect KnownScene::boxRect() const
{
    return part(0.04, 0.06, 0.26, 0.34);
}

QRect KnownScene::pictureRect() const
{
    return part(0.04, 0.52, 0.26, 0.34);
}

QRect KnownScene::clipRect() const
{
    return part(0.36, 0.06, 0.60, 0.50);
}

QRect KnownScene::textArea() const
{
    return part(0.36, 0.62, 0.60, 0.34);
}

bool KnownScene::makeFiles(const QString &folder)
{
    // Both paths are set before anything is written, so they are filled in even when this method
    // fails.
    picturePath_ = QDir(folder).filePath(QStringLiteral("known-picture.png"));
    clipPath_ = QDir(folder).filePath(QStringLiteral("known-clip.mp4"));

    const QSize size = pictureRect().size();
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    const int w = size.width() / 2, h = size.height() / 2;
    painter.fillRect(0, 0, w, h, quadrants[0]);
    painter.fillRect(w, 0, size.width() - w, h, quadrants[1]);
    painter.fillRect(0, h, w, size.height() - h, quadrants[2]);
    painter.fillRect(w, h, size.width() - w, size.height() - h, quadrants[3]);
    painter.end();
    if (!picture.save(picturePath_)) {
        qWarning("KnownScene: cannot write %s", qPrintable(picturePath_));
        return false;
    }

    const QRect clip = clipRect();
    // Both inputs are endless generators, so the -t behind them is what ends the clip. -y replaces
    // a clip left from an earlier run instead of asking.
    return runFfmpeg(
        {QStringLiteral("-v"),
         QStringLiteral("error"),
         QStringLiteral("-y"),
         QStringLiteral("-f"),
         QStringLiteral("lavfi"),
         QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=%1x%2:rate=30").arg(clip.width()).arg(clip.height()),
         QStringLiteral("-f"),
         QStringLiteral("lavfi"),
         QStringLiteral("-i"),
         QStringLiteral("sine=frequency=440:sample_rate=44100"),
         QStringLiteral("-t"),
         QString::number(clipSeconds),
         QStringLiteral("-c:v"),
         QStringLiteral("libx264"),
         QStringLiteral("-preset"),
         QStringLiteral("veryfast"),
         QStringLiteral("-pix_fmt"),
         QStringLiteral("yuv420p"),
         QStringLiteral("-c:a"),
         QStringLiteral("aac"),
         QStringLiteral("-ac"),
         QStringLiteral("2"),
         clipPath_});
}

void KnownScene::addColours(obs_scene_t *scene) const
{
    const char *colourId = obs_get_latest_input_type_id("color_source");
    auto colour = [&](const char *name, const QColor &c, const QRect &part) {
        OBSDataAutoRelease settings = obs_data_create();
        obs_data_set_int(settings, "color", engineColour(c));
        obs_data_set_int(settings, "width", part.width());
        obs_data_set_int(settings, "height", part.height());
        addAt(scene, makeSource(colourId, name, settings), part);
    };
    // Items added later are drawn above earlier ones, so the full-canvas colour has to come first
    // or it would cover the box.
    colour("known-background", background, QRect(QPoint(0, 0), canvas_));
    colour("known-box", box, boxRect());
}

void KnownScene::addTo(obs_scene_t *scene, const QString &face) const
{
    // The colours go in before the rest for the same reason: the background would hide whatever
    // was added before it.
    addColours(scene);

    OBSDataAutoRelease picture = obs_data_create();
    obs_data_set_string(picture, "file", qPrintable(picturePath_));
    addAt(scene, makeSource("image_source", "known-picture", picture), pictureRect());

    OBSDataAutoRelease clip = obs_data_create();
    obs_data_set_string(clip, "local_file", qPrintable(clipPath_));
    obs_data_set_bool(clip, "is_local_file", true);
    obs_data_set_bool(clip, "looping", true);
    addAt(scene, makeSource("ffmpeg_source", "known-clip", clip), clipRect());

    OBSDataAutoRelease font = obs_data_create();
    obs_data_set_string(font, "face", qPrintable(face));
    obs_data_set_string(font, "style", "Regular");
    // 36 on a canvas 360 high. The font settings form an object of their own inside the text
    // settings.
    obs_data_set_int(font, "size", canvas_.height() / 10);
    OBSDataAutoRelease textSettings = obs_data_create();
    obs_data_set_obj(textSettings, "font", font);
    obs_data_set_string(textSettings, "text", qPrintable(text()));
    addAt(scene, makeSource("text_ft2_source", "known-text", textSettings), textArea());
}

void KnownScene::place(obs_sceneitem_t *item, const QRect &part)
{
    // Moves the item without scaling it, so a source must already have the size of its part, as
    // the colours, the picture and the clip do.
    const vec2 pos = {float(part.x()), float(part.y())};
    obs_sceneitem_set_pos(item, &pos);
}

QStringList KnownScene::frameFaults(const QImage &frame) const
{
    QStringList faults;
    // With another size no position below would fit, so this one fault replaces a long list of
    // misleading ones.
    if (frame.size() != canvas_)
        return {QStringLiteral("frame of %1x%2, expected %3x%4")
                    .arg(frame.width())
                    .arg(frame.height())
                    .arg(canvas_.width())
                    .arg(canvas_.height())};
    // The canvas points lie in the gaps between the parts. On 640x360 they are (9, 10), left of
    // the box; (211, 162), between box and clip; (630, 180), right of the clip; and (320, 212),
    // between clip and text.
    const int W = canvas_.width(), H = canvas_.height();

    // The canvas colour between the parts.
    for (const QPoint &p : {QPoint(W * 15 / 1000, H * 3 / 100), QPoint(W * 33 / 100, H * 45 / 100),
                            QPoint(W * 985 / 1000, H / 2), QPoint(W / 2, H * 59 / 100)})
        expect(faults, frame, p, background, QStringLiteral("canvas colour"));

    // The box, and its edges where they belong: its colour 5 pixels inside, the canvas 5 outside.
    const QRect b = boxRect();
    expect(faults, frame, b.center(), box, QStringLiteral("box"));
    const int cx = b.center().x(), cy = b.center().y();
    // Here right and bottom are the first pixels outside, unlike QRect::right() and bottom(). A
    // box from 26 with width 166 ends at pixel 191 and right is 192, so right - 6 and right + 4
    // are 186 and 196, five pixels to either side of the last one.
    const int left = b.left(), right = b.left() + b.width(), top = b.top(),
              bottom = b.top() + b.height();
    const QList<QPair<QPoint, QPoint>> edges = {{{left + 5, cy}, {left - 5, cy}},
                                                {{right - 6, cy}, {right + 4, cy}},
                                                {{cx, top + 5}, {cx, top - 5}},
                                                {{cx, bottom - 6}, {cx, bottom + 4}}};
    // A patch reaches 2 pixels from its middle, so at a distance of 5 it covers pixels 3 to 7 from
    // the edge and doesn't mix the two colours. A box shifted or resized by several pixels shows
    // up here although its middle still matches.
    for (const auto &edge : edges) {
        expect(faults, frame, edge.first, box, QStringLiteral("inside the box edge"));
        expect(faults, frame, edge.second, background, QStringLiteral("outside the box edge"));
    }

    // The picture's quadrants.
    const QRect p = pictureRect();
    // A quarter and three quarters of the way are the middles of the halves, far from the blurred
    // seams between the quadrants.
    const int qx[2] = {p.left() + p.width() / 4, p.left() + p.width() * 3 / 4};
    const int qy[2] = {p.top() + p.height() / 4, p.top() + p.height() * 3 / 4};
    // i % 2 picks the column and i / 2 the row, which matches the order of quadrants: 2 is bottom
    // left.
    for (int i = 0; i < 4; ++i)
        expect(faults, frame, QPoint(qx[i % 2], qy[i / 2]), quadrants[i],
               QStringLiteral("picture quadrant %1").arg(i + 1));

    QString why;
    if (!showsStrokes(frame, textArea(), &why))
        faults << QStringLiteral("text area: %1").arg(why);
    return faults;
}

QStringList KnownScene::faults(const StreamRecording &recording, const QList<double> &times) const
{
    // Nothing else can be checked without a readable recording, so its error is the sole fault.
    if (!recording.isValid())
        return {recording.error()};
    QStringList faults;
    QList<QImage> frames;
    for (double at : times) {
        const QImage frame = recording.frameAt(at);
        // A time without a frame adds no entry to frames, so the frame numbers in the clip's
        // messages count the frames found, not the times asked for.
        if (frame.isNull()) {
            faults << recording.error();
            continue;
        }
        frames << frame;
        for (const QString &fault : frameFaults(frame))
            faults << QStringLiteral("at %1 s: %2").arg(at).arg(fault);
    }

    // The clip: shown (not the canvas colour), and moving from one time to the next.
    const QRect clip = clipRect();
    // The share of the clip's pixels for which counts is true, from 0 to 1. Callers first make
    // sure that the frame has the canvas size, as pixel() must not be asked for a point outside.
    auto fraction = [&clip](const std::function<bool(int, int)> &counts) {
        int n = 0;
        for (int y = clip.top(); y <= clip.bottom(); ++y)
            for (int x = clip.left(); x <= clip.right(); ++x)
                n += counts(x, y) ? 1 : 0;
        return double(n) / (clip.width() * clip.height());
    };
    for (int i = 0; i < frames.size(); ++i) {
        const QImage &frame = frames[i];
        if (frame.size() != canvas_)
            continue;
        const double canvasLike = fraction(
            [&frame](int x, int y) { return near(QColor(frame.pixel(x, y)), background); });
        // Up to half of the area may resemble the canvas, since the test picture has colours of
        // its own that can come close.
        if (canvasLike > 0.5)
            faults << QStringLiteral("clip not shown in frame %1: %2 % of its area is the canvas")
                          .arg(i + 1)
                          .arg(qRound(canvasLike * 100));
        // The first frame has nothing before it, and a predecessor of another size cannot be
        // compared pixel by pixel.
        if (i == 0 || frames[i - 1].size() != canvas_)
            continue;
        const QImage &before = frames[i - 1];
        const double changed = fraction([&frame, &before](int x, int y) {
            const QRgb a = frame.pixel(x, y), b = before.pixel(x, y);
            // The channel that changed most decides, and small differences, such as those from
            // encoding, don't count as movement.
            return qMax(qMax(qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b))),
                        qAbs(qBlue(a) - qBlue(b))) > 40;
        });
        // On 640x360 the clip covers 384x180 = 69120 pixels, so 1383 of them must have changed.
        if (changed < 0.02)
            faults << QStringLiteral("clip frozen between frames %1 and %2: %3 % changed")
                          .arg(i)
                          .arg(i + 1)
                          .arg(changed * 100, 0, 'f', 1);
    }

    // The tone all along: between each time and the next.
    for (int i = 1; i < times.size(); ++i) {
        // Three times give two stretches of sound; a single time gives none, and the sound then
        // goes unchecked.
        const double level = recording.audioLevel(times[i - 1], times[i]);
        // Not-a-number has to be caught first: it is not above -40 either and would otherwise be
        // reported as a quiet tone.
        if (std::isnan(level))
            faults << recording.error();
        else if (!(level > -40))
            faults << QStringLiteral("sound from %1 to %2 s at %3 dBFS, expected the clip's tone "
                                     "(above -40)")
                          .arg(times[i - 1])
                          .arg(times[i])
                          .arg(level, 0, 'f', 1);
    }
    return faults;
}

QString KnownScene::summary(const QStringList &faults)
{
    QString text = faults.mid(0, 10).join(QLatin1Char('\n'));
    if (faults.size() > 10)
        text += QStringLiteral("\n... and %1 more").arg(faults.size() - 10);
    return text;
}

bool KnownScene::showsStrokes(const QImage &frame, const QRect &area, QString *why)
{
    // Ink: brighter than halfway from the canvas to the text colour.
    const int threshold = (luma(background.rgb()) + luma(textColour.rgb())) / 2;
    // Keeps pixel() within the frame. An area wholly outside leaves nothing to scan, and the
    // result is false.
    const QRect inside = area.intersected(frame.rect());
    auto ink = [&](int x, int y) {
        // The threshold is (47 + 255) / 2 = 151, so the soft edges of glyphs count where they are
        // more text than canvas.
        return luma(frame.pixel(x, y)) > threshold;
    };

    QRect bounds;
    int inked = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (ink(x, y)) {
                ++inked;
                // Grows to the smallest rectangle around the ink, so the share of columns below
                // refers to the text's own width, not to the whole area.
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    // A column through a Chinese glyph crosses several strokes; one through an empty box two.
    int striped = 0;
    for (int x = bounds.left(); x <= bounds.right() && !bounds.isEmpty(); ++x) {
        int strokes = 0;
        bool inStroke = false;
        for (int y = bounds.top(); y <= bounds.bottom(); ++y) {
            const bool now = ink(x, y);
            // A stroke is counted where ink begins, so its thickness doesn't matter: dark, ink,
            // ink, dark, ink makes 2.
            strokes += (now && !inStroke) ? 1 : 0;
            inStroke = now;
        }
        striped += strokes >= 3 ? 1 : 0;
    }
    // Text 144 pixels wide needs 15 such columns, as 14 * 10 is below 144. The minimum of 50 ink
    // pixels rules out specks, and also a frame without ink, where the second condition would hold
    // as 0 >= 0.
    const bool shows = inked >= 50 && striped * 10 >= bounds.width();
    // Filled in on success too, so a caller can report the figures either way.
    if (why)
        *why = QStringLiteral("%1 ink pixels in %2x%3; %4 of its columns cross 3 strokes or more")
                   .arg(inked)
                   .arg(bounds.width())
                   .arg(bounds.height())
                   .arg(striped);
    return shows;
}
