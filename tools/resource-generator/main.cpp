// Draws the program's own images into resources/ (we have no original artwork): plain shapes,
// gradients and short texts, kept small so the repository stays lean. Run it through ./generate.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <cmath>
#include <functional>

namespace {

const QColor purple(120, 68, 208);
const QString fontFamily = QStringLiteral("WenQuanYi Micro Hei");

QString outRoot;
QStringList written;

enum State { Normal, Hover, Pressed, Disabled };

State stateOf(const QString &name)
{
    if (name.contains(QStringLiteral("悬停")) || name.contains(QLatin1String("hover")))
        return Hover;
    if (name.contains(QStringLiteral("点击")) || name.contains(QLatin1String("click")) ||
        name.contains(QLatin1String("pressed")))
        return Pressed;
    if (name.contains(QStringLiteral("未激活")) || name.contains(QLatin1String("disable")))
        return Disabled;
    return Normal;
}

QColor shade(const QColor &base, State state)
{
    switch (state) {
    case Hover:
        return base.lighter(120);
    case Pressed:
        return base.darker(125);
    case Disabled:
        // Muted, yet dark enough for the white label it carries.
        return QColor(150, 140, 172);
    case Normal:
        break;
    }
    return base;
}

void save(const QString &path, const QImage &image)
{
    const QString file = outRoot + QLatin1Char('/') + path;
    QDir().mkpath(file.section(QLatin1Char('/'), 0, -2));
    if (!image.save(file))
        qFatal("cannot write %s", qPrintable(file));
    written << path;
}

QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void draw(const QString &path, int w, int h, const std::function<void(QPainter &)> &paint)
{
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    paint(p);
    p.end();
    save(path, image);
}

// A rounded button face: filled (confirm looks) or outlined (cancel looks).
void button(const QString &path, int w, int h, const QColor &base, bool outlined)
{
    const State state = stateOf(path);
    draw(path, w, h, [&](QPainter &p) {
        const QRectF r(0.5, 0.5, w - 1, h - 1);
        if (outlined) {
            p.setPen(QPen(shade(base, state), 1));
            p.setBrush(state == Pressed ? QColor(238, 232, 250) : Qt::white);
        } else {
            QLinearGradient g(0, 0, 0, h);
            g.setColorAt(0, shade(base, state).lighter(110));
            g.setColorAt(1, shade(base, state));
            p.setPen(Qt::NoPen);
            p.setBrush(g);
        }
        p.drawRoundedRect(r, 4, 4);
    });
}

// A glyph icon: a short text or symbol, coloured by state.
void glyph(const QString &path, int w, int h, const QString &text, const QColor &base,
           int pixelSize)
{
    const State state = stateOf(path);
    draw(path, w, h, [&](QPainter &p) {
        QFont f(fontFamily);
        f.setPixelSize(pixelSize);
        f.setBold(true);
        p.setFont(f);
        p.setPen(shade(base, state));
        p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, text);
    });
}

// A white panel with a soft frame; used as a nine-patch border image.
void panel(const QString &path, int w, int h)
{
    draw(path, w, h, [&](QPainter &p) {
        for (int i = 0; i < 5; ++i) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 10 + 6 * i));
            p.drawRoundedRect(QRectF(i, i, w - 2 * i, h - 2 * i), 10 - i, 10 - i);
        }
        p.setBrush(Qt::white);
        p.setPen(QPen(QColor(214, 214, 214), 1));
        p.drawRoundedRect(QRectF(5.5, 5.5, w - 11, h - 11), 6, 6);
    });
}

// A check-box indicator: an empty box, or a filled one with a tick.
void checkBox(const QString &path, bool checked)
{
    draw(path, 16, 16, [checked](QPainter &p) {
        if (!checked) {
            p.setPen(QPen(QColor(160, 160, 160), 1));
            p.setBrush(Qt::white);
            p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
            return;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(purple);
        p.drawRoundedRect(QRectF(1, 1, 14, 14), 2, 2);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF() << QPointF(4, 8) << QPointF(7, 11) << QPointF(12, 5));
    });
}

// A face of the add-source buttons, drawn at the size it is shown (border-image, stretched):
// light with a soft frame under grey labels, dark purple under white ones.
void sourceTile(const QString &path, int w, int h, bool light)
{
    const State state = stateOf(path);
    draw(path, w, h, [&](QPainter &p) {
        const QRectF r(0.5, 0.5, w - 1, h - 1);
        if (light) {
            p.setPen(QPen(state == Normal ? QColor(208, 208, 214) : purple.lighter(140), 1));
            p.setBrush(state == Pressed ? QColor(234, 228, 248)
                       : state == Hover ? QColor(248, 245, 255)
                                        : Qt::white);
        } else {
            const QColor base = shade(QColor(78, 62, 110), state);
            QLinearGradient g(0, 0, 0, h);
            g.setColorAt(0, base.lighter(112));
            g.setColorAt(1, base);
            p.setPen(QPen(base.lighter(135), 1));
            p.setBrush(g);
        }
        p.drawRoundedRect(r, 6, 6);
    });
}

// The pictures of the six kinds of source, 50 x 50 (the buttons' icon size), in one colour.
enum Pictogram { Camera, Window, Monitor, Movie, Text, Picture };

void pictogram(const QString &path, Pictogram kind, const QColor &colour)
{
    draw(path, 50, 50, [&](QPainter &p) {
        const QPen stroke(colour, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(stroke);
        p.setBrush(Qt::NoBrush);
        switch (kind) {
        case Camera:
            p.drawRoundedRect(QRectF(5, 15, 28, 21), 4, 4);
            p.setBrush(colour);
            p.drawPolygon(QPolygonF() << QPointF(34, 22) << QPointF(45, 16) << QPointF(45, 35)
                                      << QPointF(34, 29));
            break;
        case Window:
            p.drawRoundedRect(QRectF(6, 9, 38, 32), 3, 3);
            p.setBrush(colour);
            p.drawRect(QRectF(6, 9, 38, 7));
            break;
        case Monitor:
            p.drawRoundedRect(QRectF(5, 8, 40, 27), 3, 3);
            p.drawLine(QPointF(25, 35), QPointF(25, 41));
            p.drawLine(QPointF(16, 42), QPointF(34, 42));
            break;
        case Movie:
            p.drawRoundedRect(QRectF(6, 9, 38, 32), 4, 4);
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawPolygon(QPolygonF() << QPointF(20, 17) << QPointF(33, 25) << QPointF(20, 33));
            break;
        case Text:
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawRect(QRectF(11, 9, 28, 6));
            p.drawRect(QRectF(22, 9, 6, 32));
            p.drawRect(QRectF(17, 38, 16, 3));
            break;
        case Picture:
            p.drawRoundedRect(QRectF(5, 9, 40, 32), 3, 3);
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(QRectF(12, 15, 7, 7));
            p.drawPolygon(QPolygonF() << QPointF(9, 37) << QPointF(19, 25) << QPointF(26, 32)
                                      << QPointF(32, 24) << QPointF(41, 37));
            break;
        }
    });
}

// A gear, 24 x 24: the settings button on the white bottom bar.
void gear(const QString &path, const QColor &colour)
{
    QImage image = canvas(24, 24);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(12, 12);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    for (int i = 0; i < 8; ++i) {
        p.drawRoundedRect(QRectF(-2.5, -11, 5, 6), 1, 1);
        p.rotate(45);
    }
    p.drawEllipse(QPointF(0, 0), 7.5, 7.5);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.drawEllipse(QPointF(0, 0), 3, 3);
    p.end();
    save(path, image);
}

void mainPage()
{
    const QString d = QStringLiteral("images/MainPage/");
    const QColor grey(110, 110, 110);
    const QColor white(235, 235, 240);

    for (const char *s : {"确定1", "确定-悬停", "确定-点击", "确定-未激活"})
        button(d + QString::fromUtf8(s) + ".png", 80, 30, purple, false);
    for (const char *s : {"取消-正常", "取消-悬停", "取消-点击"})
        button(d + QString::fromUtf8(s) + ".png", 80, 30, purple, true);
    for (const char *s : {"开始直播-正常", "开始直播-悬停", "开始直播-点击", "开始直播-未激活"})
        button(d + QString::fromUtf8(s) + ".png", 120, 36, purple, false);
    // Filled: every button that wears them has white text.
    for (const char *s : {"恢复默认设置-正常", "恢复默认设置-悬停", "恢复默认设置-点击"})
        button(d + QString::fromUtf8(s) + ".png", 100, 30, purple, false);
    for (const char *s : {"选择字体-正常", "选择字体-悬停", "选择字体-点击"})
        button(d + QString::fromUtf8(s) + ".png", 80, 25, purple, false);
    // Page 0's large buttons (124 x 106, grey labels) and the add-source row's (about 86 x 106,
    // white labels).
    for (const char *s :
         {"添加直播源设备底1-正常", "添加直播源设备底1-悬停", "添加直播源设备底1-点击"})
        sourceTile(d + QString::fromUtf8(s) + ".png", 124, 106, true);
    for (const char *s :
         {"添加直播源设备底2-正常", "添加直播源设备底2-悬停", "添加直播源设备底2-点击"})
        sourceTile(d + QString::fromUtf8(s) + ".png", 86, 106, false);
    for (const char *s : {"正常", "悬停", "点击"})
        button(d + QString::fromUtf8(s) + ".png", 38, 27, QColor(74, 62, 96), false);

    panel(d + QStringLiteral("底板.png"), 60, 60);
    // Stretched whole over the settings dialog (no border widths): drawn at that size.
    panel(d + QStringLiteral("底2.png"), 525, 360);
    // The add-source row's background (background-image: tiled, the row is 132 high): a dark
    // band that repeats seamlessly from left to right.
    draw(d + QStringLiteral("添加直播源底2.png"), 8, 132, [](QPainter &p) {
        QLinearGradient g(0, 0, 0, 132);
        g.setColorAt(0, QColor(60, 50, 78));
        g.setColorAt(1, QColor(44, 36, 58));
        p.fillRect(QRect(0, 0, 8, 132), g);
        p.fillRect(QRect(0, 0, 8, 1), QColor(96, 82, 122));
    });

    // Window chrome on the dark title bar.
    const struct
    {
        const char *stem;
        const char *text;
    } chrome[] = {{"关闭", "×"}, {"最小化", "−"}, {"窗口放大缩小1", "□"}, {"窗口放大缩小2", "❐"}};
    for (const auto &c : chrome) {
        for (const char *state : {"-正常", "-悬停", "-点击"}) {
            glyph(d + QString::fromUtf8(c.stem) + QString::fromUtf8(state) + ".png", 24, 24,
                  QString::fromUtf8(c.text), white, 16);
        }
    }

    // The bottom bar is white: its buttons are dark grey, purple under the pointer.
    const QColor barIcon(92, 92, 100);
    auto barShade = [&](State state) {
        return state == Normal ? barIcon : state == Hover ? purple : purple.darker(130);
    };
    for (const char *state : {"-正常", "-悬停", "-点击"}) {
        const QString name = d + QStringLiteral("设置") + QString::fromUtf8(state) + ".png";
        gear(name, barShade(stateOf(name)));
    }

    // Volume buttons: a speaker with one to three waves, muted ones crossed.
    auto speaker = [&](const QString &name, int waves, bool muted, bool mike, State state) {
        draw(d + name, 24, 24, [&](QPainter &p) {
            const QColor c = barShade(state);
            p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(c);
            if (mike) {
                p.drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
                p.setBrush(Qt::NoBrush);
                p.drawArc(QRectF(6, 6, 12, 12), 180 * 16, 180 * 16);
                p.drawLine(12, 18, 12, 21);
            } else {
                QPolygonF body;
                body << QPointF(3, 9) << QPointF(7, 9) << QPointF(12, 4) << QPointF(12, 20)
                     << QPointF(7, 15) << QPointF(3, 15);
                p.drawPolygon(body);
                p.setBrush(Qt::NoBrush);
                for (int i = 0; i < waves; ++i)
                    p.drawArc(QRectF(8 - 3 * i, 8 - 3 * i, 8 + 6 * i, 8 + 6 * i), -45 * 16,
                              90 * 16);
            }
            if (muted) {
                p.setPen(QPen(QColor(230, 80, 80), 2, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(4, 20, 20, 4);
            }
        });
    };
    speaker(QStringLiteral("喇叭2-1.png"), 3, false, false, Normal);
    speaker(QStringLiteral("喇叭1.png"), 3, false, false, Hover);
    speaker(QStringLiteral("喇叭2-2.png"), 1, false, false, Normal);
    speaker(QStringLiteral("喇叭2.png"), 1, false, false, Hover);
    speaker(QStringLiteral("喇叭2-3.png"), 0, true, false, Normal);
    speaker(QStringLiteral("喇叭3.png"), 0, true, false, Hover);
    speaker(QStringLiteral("喇叭关闭-点击.png"), 0, true, false, Pressed);
    speaker(QStringLiteral("麦克风音量-1.png"), 0, false, true, Normal);
    speaker(QStringLiteral("麦克风音量-2.png"), 0, false, true, Hover);
    speaker(QStringLiteral("麦克风禁止-正常.png"), 0, true, true, Normal);
    speaker(QStringLiteral("麦克风音量禁止-悬停.png"), 0, true, true, Hover);
    speaker(QStringLiteral("麦克风禁止-点击.png"), 0, true, true, Pressed);

    // Source-list buttons and row actions.
    glyph(d + QStringLiteral("+.png"), 38, 27, QStringLiteral("+"), white, 18);
    glyph(d + QStringLiteral("-.png"), 38, 27, QStringLiteral("−"), white, 18);
    glyph(d + QStringLiteral("上.png"), 38, 27, QStringLiteral("▲"), white, 12);
    glyph(d + QStringLiteral("下.png"), 38, 27, QStringLiteral("▼"), white, 12);
    glyph(d + QStringLiteral("上移1.png"), 16, 16, QStringLiteral("▲"), grey, 10);
    glyph(d + QStringLiteral("下移1.png"), 16, 16, QStringLiteral("▼"), grey, 10);
    glyph(d + QStringLiteral("删除1.png"), 16, 16, QStringLiteral("×"), grey, 14);
    glyph(d + QStringLiteral("编辑1.png"), 16, 16, QStringLiteral("✎"), grey, 12);
    // The resize mark in the window's bottom-right corner, shown at 8 x 8: a triangle of dots.
    draw(d + QStringLiteral("缩放图标.png"), 8, 8, [](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing, false);
        for (const QPoint &dot :
             {QPoint(6, 2), QPoint(4, 4), QPoint(6, 4), QPoint(2, 6), QPoint(4, 6), QPoint(6, 6)})
            p.fillRect(QRect(dot, QSize(2, 2)), QColor(150, 150, 150));
    });
    glyph(d + QStringLiteral("下拉小三角.png"), 10, 10, QStringLiteral("▼"), grey, 8);
    glyph(d + QStringLiteral("在线更新-正常.png"), 16, 16, QStringLiteral("↻"), grey, 13);
    // Leaving: an arrow out through an open door, in the strokes of the update glyph beside it
    // (the font has no power sign: it drew a missing-glyph box).
    draw(d + QStringLiteral("注销-正常.png"), 16, 16, [&](QPainter &p) {
        p.setPen(QPen(grey, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        const QPointF door[] = {{9, 2.5}, {3, 2.5}, {3, 13.5}, {9, 13.5}};
        p.drawPolyline(door, 4);
        p.drawLine(QPointF(6.5, 8), QPointF(14, 8));
        const QPointF head[] = {{11, 5}, {14, 8}, {11, 11}};
        p.drawPolyline(head, 3);
    });

    // The add-source buttons' pictures: purple on page 0's light faces (1), white on the
    // add-source row's dark ones (2).
    const struct
    {
        const char *one;
        const char *two;
        Pictogram kind;
    } sources[] = {{"视频设备1", "视频设备2", Camera},  {"获取窗口1", "获取窗口2", Window},
                   {"应用程序1", "应用程序2", Monitor}, {"视频文件图标", "视频文件图标2", Movie},
                   {"文字图标", "文字图标2", Text},     {"图片图标", "图片图标2", Picture}};
    for (const auto &s : sources) {
        pictogram(d + QString::fromUtf8(s.one) + ".png", s.kind, purple);
        pictogram(d + QString::fromUtf8(s.two) + ".png", s.kind, Qt::white);
    }

    // The volume sliders (6 x 80, their groove and pages border images, stretched). They lie in
    // a window of their own over the preview, so they are opaque to the edge: a flat bar with
    // darker sides, grey above the handle and purple below it.
    auto bar = [&](const QString &name, const QColor &fill) {
        draw(d + name, 6, 80, [&](QPainter &p) {
            p.fillRect(QRect(0, 0, 6, 80), fill);
            p.fillRect(QRect(0, 0, 1, 80), fill.darker(125));
            p.fillRect(QRect(5, 0, 1, 80), fill.darker(125));
        });
    };
    bar(QStringLiteral("声音滑块底.png"), QColor(214, 214, 218));
    bar(QStringLiteral("声音滑块.png"), purple);
    // The handle: a white knob with a purple ring, seen on both pages.
    draw(d + QStringLiteral("声音滚动条滑块.png"), 12, 12, [](QPainter &p) {
        p.setPen(QPen(purple.darker(120), 2));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(1, 1, 10, 10));
    });
    // The picture dialog's opacity handle: background-image (tiled, not scaled) on a handle 16
    // wide and about 17 high, so drawn 16 x 18 with transparent rows top and bottom.
    for (const char *s : {"图片透明度滑块-正常", "图片透明度滑块-悬停和点击"}) {
        const QString name = d + QString::fromUtf8(s) + ".png";
        const QColor fill = stateOf(name) == Hover ? purple.lighter(125) : purple;
        draw(name, 16, 18, [&](QPainter &p) {
            p.setPen(QPen(Qt::white, 1.5));
            p.setBrush(fill);
            p.drawEllipse(QRectF(1, 1, 14, 14));
        });
    }

    // The text dialog's "描边" and "下拉阴影" boxes.
    checkBox(d + QStringLiteral("描边1.png"), false);
    checkBox(d + QStringLiteral("描边2.png"), true);

    // The source rows' eye and the settings' radio buttons. The rows paint the picture as a mask
    // filled with the colour of its pixel (7, 7): a purple ring with a dot when visible, a grey
    // ring when hidden (its inside grey but almost transparent, so the ring keeps that colour).
    draw(d + QStringLiteral("visible_mask.png"), 16, 16, [](QPainter &p) {
        p.setPen(QPen(purple, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setPen(Qt::NoPen);
        p.setBrush(purple);
        p.drawEllipse(QRectF(4.5, 4.5, 7, 7));
    });
    {
        const QColor ring(150, 150, 158);
        QImage image = canvas(16, 16);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ring, 1.5));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.end();
        // Straight (not premultiplied) alpha keeps the inside's colour exact.
        image = image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 4; y < 12; ++y) {
            for (int x = 4; x < 12; ++x) {
                if (qAlpha(image.pixel(x, y)) == 0)
                    image.setPixelColor(x, y, QColor(ring.red(), ring.green(), ring.blue(), 8));
            }
        }
        save(d + QStringLiteral("invisible_mask.png"), image);
    }

    // The avatar placeholder and the update dialog's logo.
    draw(d + QStringLiteral("用户头像占位图.png"), 30, 30, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 200, 210));
        p.drawEllipse(QRectF(0, 0, 30, 30));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(10, 5, 10, 10));
        p.drawChord(QRectF(5, 17, 20, 20), 0, 180 * 16);
    });
    draw(d + QStringLiteral("logo.png"), 84, 40, [](QPainter &p) {
        QFont f(fontFamily);
        f.setPixelSize(18);
        f.setBold(true);
        p.setFont(f);
        p.setPen(purple);
        p.drawText(QRect(0, 0, 84, 40), Qt::AlignCenter, QStringLiteral("Castrel"));
    });
}

void loginImages()
{
    const QString d = QStringLiteral("images/login/");
    const QColor white(235, 235, 240);
    for (const char *s : {"关闭-正常", "关闭-悬停", "关闭-点击"})
        glyph(d + QString::fromUtf8(s) + ".png", 16, 16, QStringLiteral("×"), white, 16);
    for (const char *s : {"login_normal", "login_hover", "login_clicked", "login_disable"})
        button(d + QString::fromUtf8(s) + ".png", 200, 40, purple, false);
    // Behind the providers' marks (60 x 60): a soft disc, purple under the pointer, that shows
    // as a ring around the mark.
    for (const char *s : {"thirdlogin_normal", "thirdlogin_click"}) {
        const QString name = d + QString::fromUtf8(s) + ".png";
        const QColor fill =
            stateOf(name) == Pressed ? QColor(226, 214, 250) : QColor(242, 242, 245);
        draw(name, 60, 60, [&](QPainter &p) {
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawEllipse(QRectF(1, 1, 58, 58));
        });
    }
    checkBox(d + QStringLiteral("checkbox_normal.png"), false);
    checkBox(d + QStringLiteral("checkbox_checked.png"), true);
    // A vertical separator, tiled on a gutter at most 4 wide: one grey line in it.
    draw(d + QStringLiteral("splitline.png"), 4, 240,
         [](QPainter &p) { p.fillRect(1, 0, 1, 240, QColor(224, 224, 224)); });
    // The providers' marks, border images over the 60 x 60 buttons, with room for the ring.
    auto mark = [&](const QString &name, const QColor &fill, const QString &text) {
        draw(d + name, 60, 60, [&](QPainter &p) {
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawEllipse(QRectF(7, 7, 46, 46));
            QFont f(fontFamily);
            f.setPixelSize(22);
            f.setBold(true);
            p.setFont(f);
            p.setPen(Qt::white);
            p.drawText(QRect(7, 7, 46, 46), Qt::AlignCenter, text);
        });
    };
    mark(QStringLiteral("wechat.png"), QColor(26, 173, 25), QStringLiteral("微"));
    mark(QStringLiteral("weibo.png"), QColor(230, 22, 45), QStringLiteral("博"));
    mark(QStringLiteral("qq.png"), QColor(18, 150, 219), QStringLiteral("Q"));

    const QString a = QStringLiteral("images/authcode/");
    for (const char *s :
         {"authcode_normal", "authcode_hover", "authcode_pressed", "authcode_disable"})
        button(a + QString::fromUtf8(s) + ".png", 110, 35, purple, true);
}

void icon()
{
    QImage image = canvas(64, 64);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 64, 64);
    g.setColorAt(0, purple.lighter(130));
    g.setColorAt(1, purple.darker(120));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 14, 14);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(14, 14, 36, 36));
    p.setBrush(purple);
    p.drawEllipse(QRectF(24, 24, 16, 16));
    p.end();
    save(QStringLiteral("icon/castrelKuvo.ico"), image);
}

// Frames of the 50 emoji animations: a face that bobs and shows the code's first character, on a
// transparent ground (the overlay floats them over the desktop); ./generate turns each frame set
// into a GIF with ffmpeg.
void emojiFrames(const QString &frameRoot)
{
    const QStringList codes =
        QString::fromUtf8("点我 鼓掌 黑线 欢呼 哭 雷劈 呐喊 亲 闪光 送花 偷笑 晚安 笑哭 赞 中箭 "
                          "爱心 颤抖 吃药 饿 "
                          "害羞 流汗 怒 跳舞 问号 拥抱 白眼 棒棒 大腿 得瑟 嗯嗯 发怒 尴尬 鬼脸 "
                          "跪拜 好累 呵呵 哼哼 "
                          "花痴 坏笑 惊讶 可怜 酷酷 溜溜 懵圈 撒娇 我晕 嘘嘘 荧光 招呼 打脸")
            .split(QLatin1Char(' '));
    Q_ASSERT(codes.size() == 50);
    QFile list(frameRoot + QStringLiteral("/codes.txt"));
    list.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QTextStream out(&list);
    out.setCodec("UTF-8");
    for (int n = 0; n < codes.size(); ++n) {
        const QColor face = QColor::fromHsv((n * 37) % 60 + 20, 200, 255);
        for (int frame = 0; frame < 4; ++frame) {
            QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            const double dy = 2 * std::sin(frame * M_PI / 2);
            p.setPen(QPen(face.darker(140), 1));
            p.setBrush(face);
            p.drawEllipse(QRectF(2, 2 + dy, 28, 28));
            QFont f(fontFamily);
            f.setPixelSize(15);
            f.setBold(true);
            p.setFont(f);
            p.setPen(QColor(90, 50, 20));
            p.drawText(QRectF(2, 2 + dy, 28, 28), Qt::AlignCenter, codes[n].left(1));
            p.end();
            image.save(QStringLiteral("%1/%2_%3.png").arg(frameRoot).arg(n).arg(frame));
        }
        out << n << ' ' << codes[n] << '\n';
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc < 3)
        qFatal("usage: resource-generator <resources folder> <emoji frame folder>");
    outRoot = QString::fromLocal8Bit(argv[1]);
    mainPage();
    loginImages();
    icon();
    emojiFrames(QString::fromLocal8Bit(argv[2]));
    QTextStream(stdout) << written.size() << " images\n";
    return 0;
}
