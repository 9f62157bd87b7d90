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
        return QColor(190, 190, 190);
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

void circle(const QString &path, int size, const QColor &fill, const QString &text = QString())
{
    draw(path, size, size, [&](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
        if (!text.isEmpty()) {
            QFont f(fontFamily);
            f.setPixelSize(size / 2);
            f.setBold(true);
            p.setFont(f);
            p.setPen(Qt::white);
            p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, text);
        }
    });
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
    for (const char *s :
         {"添加直播源设备底1-正常", "添加直播源设备底1-悬停", "添加直播源设备底1-点击",
          "添加直播源设备底2-正常", "添加直播源设备底2-悬停", "添加直播源设备底2-点击"})
        button(d + QString::fromUtf8(s) + ".png", 60, 60, QColor(70, 56, 98), false);
    for (const char *s : {"正常", "悬停", "点击"})
        button(d + QString::fromUtf8(s) + ".png", 38, 27, QColor(74, 62, 96), false);

    panel(d + QStringLiteral("底板.png"), 60, 60);
    // Stretched whole over the settings dialog (no border widths): drawn at that size.
    panel(d + QStringLiteral("底2.png"), 525, 360);
    panel(d + QStringLiteral("添加直播源底2.png"), 60, 60);

    // Window chrome on the dark title bar.
    const struct
    {
        const char *stem;
        const char *text;
    } chrome[] = {{"关闭", "×"},
                  {"最小化", "−"},
                  {"窗口放大缩小1", "□"},
                  {"窗口放大缩小2", "❐"},
                  {"设置", "⚙"}};
    for (const auto &c : chrome) {
        for (const char *state : {"-正常", "-悬停", "-点击"}) {
            glyph(d + QString::fromUtf8(c.stem) + QString::fromUtf8(state) + ".png", 24, 24,
                  QString::fromUtf8(c.text), white, 16);
        }
    }

    // Volume buttons: a speaker with one to three waves, muted ones crossed.
    auto speaker = [&](const QString &name, int waves, bool muted, bool mike, State state) {
        draw(d + name, 24, 24, [&](QPainter &p) {
            const QColor c = state == Normal ? white : QColor(180, 150, 240);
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
    glyph(d + QStringLiteral("缩放图标.png"), 16, 16, QStringLiteral("⤡"), grey, 12);
    glyph(d + QStringLiteral("下拉小三角.png"), 10, 10, QStringLiteral("▼"), grey, 8);
    glyph(d + QStringLiteral("在线更新-正常.png"), 16, 16, QStringLiteral("↻"), grey, 13);
    glyph(d + QStringLiteral("注销-正常.png"), 16, 16, QStringLiteral("⏻"), grey, 13);

    // Add-source panel icons: light (1) and highlighted (2).
    const struct
    {
        const char *one;
        const char *two;
        const char *text;
    } sources[] = {{"视频设备1", "视频设备2", "摄"}, {"获取窗口1", "获取窗口2", "窗"},
                   {"应用程序1", "应用程序2", "屏"}, {"视频文件图标", "视频文件图标2", "影"},
                   {"文字图标", "文字图标2", "文"},  {"图片图标", "图片图标2", "图"}};
    for (const auto &s : sources) {
        glyph(d + QString::fromUtf8(s.one) + ".png", 28, 28, QString::fromUtf8(s.text), white, 18);
        glyph(d + QString::fromUtf8(s.two) + ".png", 28, 28, QString::fromUtf8(s.text),
              QColor(180, 150, 240), 18);
    }

    // Sliders.
    draw(d + QStringLiteral("声音滑块底.png"), 6, 20, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 200, 200));
        p.drawRoundedRect(QRectF(0, 0, 6, 20), 3, 3);
    });
    draw(d + QStringLiteral("声音滑块.png"), 6, 20, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(purple);
        p.drawRoundedRect(QRectF(0, 0, 6, 20), 3, 3);
    });
    circle(d + QStringLiteral("声音滚动条滑块.png"), 12, purple);
    circle(d + QStringLiteral("图片透明度滑块-正常.png"), 14, purple);
    circle(d + QStringLiteral("图片透明度滑块-悬停和点击.png"), 14, purple.lighter(125));

    // Edge strokes of the text preview and the radio indicators.
    draw(d + QStringLiteral("描边1.png"), 16, 16, [](QPainter &p) {
        p.setPen(QPen(QColor(160, 160, 160), 1));
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
    });
    draw(d + QStringLiteral("描边2.png"), 16, 16, [](QPainter &p) {
        p.setPen(QPen(purple, 2));
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
    });
    draw(d + QStringLiteral("invisible_mask.png"), 16, 16, [](QPainter &p) {
        p.setPen(QPen(QColor(160, 160, 160), 1));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    });
    draw(d + QStringLiteral("visible_mask.png"), 16, 16, [](QPainter &p) {
        p.setPen(QPen(purple, 1));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setPen(Qt::NoPen);
        p.setBrush(purple);
        p.drawEllipse(QRectF(4.5, 4.5, 7, 7));
    });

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
    for (const char *s : {"thirdlogin_normal", "thirdlogin_click"})
        button(d + QString::fromUtf8(s) + ".png", 60, 60, purple, true);
    draw(d + QStringLiteral("checkbox_normal.png"), 16, 16, [](QPainter &p) {
        p.setPen(QPen(QColor(160, 160, 160), 1));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
    });
    draw(d + QStringLiteral("checkbox_checked.png"), 16, 16, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(purple);
        p.drawRoundedRect(QRectF(1, 1, 14, 14), 2, 2);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF() << QPointF(4, 8) << QPointF(7, 11) << QPointF(12, 5));
    });
    draw(d + QStringLiteral("splitline.png"), 1, 200,
         [](QPainter &p) { p.fillRect(0, 0, 1, 200, QColor(224, 224, 224)); });
    circle(d + QStringLiteral("wechat.png"), 40, QColor(26, 173, 25), QStringLiteral("微"));
    circle(d + QStringLiteral("weibo.png"), 40, QColor(230, 22, 45), QStringLiteral("博"));
    circle(d + QStringLiteral("qq.png"), 40, QColor(18, 150, 219), QStringLiteral("Q"));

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
