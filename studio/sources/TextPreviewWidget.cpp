/*
 * Draws the text centred, shrunk when it is too wide, as layers: shadow, outline, then a gradient
 * fill. The setters store a value and repaint at once; paintEvent derives the rest anew from the
 * stored values.
 */
#include "studio/sources/TextPreviewWidget.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdlib>

TextPreviewWidget::TextPreviewWidget(QWidget *parent)
    : QWidget(parent)
{
    // The form's background colour comes from the style sheet.
    setAttribute(Qt::WA_StyledBackground);
}

void TextPreviewWidget::setPreviewText(const QString &value)
{
    text = value;
    repaint();
}

void TextPreviewWidget::setColor1(const QString &name)
{
    color1 = name;
    repaint();
}

void TextPreviewWidget::setColor2(const QString &name)
{
    color2 = name;
    repaint();
}

void TextPreviewWidget::setOutline(bool flag)
{
    outline = flag;
    repaint();
}

void TextPreviewWidget::setDropShadow(bool flag)
{
    dropShadow = flag;
    repaint();
}

void TextPreviewWidget::setPreviewFont(const QFont &font)
{
    // paintEvent may shrink drawFont, while baseFont keeps the chosen size, so repeated paints do
    // not shrink the text further.
    drawFont = font;
    baseFont = font;
    repaint();
}

void TextPreviewWidget::paintEvent(QPaintEvent *)
{
    if (text.isEmpty())
        return;

    const int W = width();
    const int H = height();
    const QFontMetrics base(baseFont);
    const int w = base.horizontalAdvance(text);
    int x = (W - w) / 2;
    int y = (H - base.height()) / 2 + base.ascent();

    // For a width of 300 and a text 600 wide the ratio is 2, and 40 points become 20.
    if (x < 0) {
        // Shrink by the width ratio; a very long text still gets a size of at least 1 point.
        const float ratio = static_cast<float>(w) / static_cast<float>(W);
        const int size = static_cast<int>(static_cast<float>(baseFont.pointSize()) / ratio);
        drawFont.setPointSize(qMax(1, size));
        const QFontMetrics shrunk(drawFont);
        x = std::abs((W - shrunk.horizontalAdvance(text)) / 2);
        y = std::abs(H - shrunk.height()) / 2 + shrunk.ascent();
    } else {
        // Undoes an earlier shrink once the text fits again.
        drawFont.setPointSize(baseFont.pointSize());
    }

    QPainterPath path;
    path.addText(x, y, drawFont, text);

    QPainter painter(this);
    painter.save();
    painter.setFont(drawFont);

    if (dropShadow) {
        // The offset grows with the font: at 32 points the rectangle loses 8 at the top and gains
        // 10 on the right, moving the centred text 4 down and 5 right.
        const int s = drawFont.pointSize();
        painter.setOpacity(0.6);
        painter.drawText(rect().adjusted(0, s * 8 / 32, s * 10 / 32, 0), Qt::AlignCenter, text);
        painter.setOpacity(1.0);
    }

    // The pen straddles the contour; the fill drawn later covers its inner half.
    painter.strokePath(path, outline ? QPen(Qt::black, 8) : QPen(Qt::white, 1));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPath(path);

    // Runs from half the baseline's height down to the baseline; both colours must be set,
    // otherwise the fill is black.
    QLinearGradient gradient(0, y / 2, 0, y);
    const bool colored = !color1.isEmpty() && !color2.isEmpty();
    gradient.setColorAt(0, colored ? QColor(color1) : QColor(Qt::black));
    gradient.setColorAt(1, colored ? QColor(color2) : QColor(Qt::black));
    painter.fillPath(path, gradient);

    painter.restore();
}
