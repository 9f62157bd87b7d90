/*
 * Paints the pixmap as a brush, so the rounded shape itself clips it.
 */
#include "widgets/RoundedLabel.h"

#include <QPainter>

RoundedLabel::RoundedLabel(QWidget *parent)
    : QLabel(parent)
{}

void RoundedLabel::paintEvent(QPaintEvent *)
{
    const QPixmap picture = pixmap(Qt::ReturnByValue);
    if (picture.isNull())
        return; // nothing to round
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A texture brush does not scale: a smaller pixmap repeats.
    painter.setBrush(QBrush(picture));
    painter.drawRoundedRect(rect(), 15, 15, Qt::AbsoluteSize);
}
