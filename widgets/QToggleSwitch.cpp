/*
 * Draws a switch whose logical state changes at once while the knob follows on a timer. Clicks and
 * setChecked() both store the state, emit toggled() and start the timer; each tick moves the knob
 * one step towards the side that the state selects and repaints.
 */
#include "widgets/QToggleSwitch.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

QToggleSwitch::QToggleSwitch(QWidget *parent)
    : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    connect(&animationTimer, &QTimer::timeout, this, &QToggleSwitch::onTimeout);
}

void QToggleSwitch::setChecked(bool value)
{
    checked = value;
    animationTimer.start(10);
    emit toggled(checked);
}

QSize QToggleSwitch::sizeHint() const
{
    // With a knob of 18 and a margin of 3 this gives 42 by 24 pixels.
    return QSize(2 * (knobSize + margin), knobSize + 2 * margin);
}

QSize QToggleSwitch::minimumSizeHint() const
{
    return sizeHint();
}

void QToggleSwitch::mousePressEvent(QMouseEvent *event)
{
    if (!isEnabled())
        return;
    if (event->buttons() & Qt::LeftButton)
        event->accept();
    else
        event->ignore();
}

void QToggleSwitch::mouseReleaseEvent(QMouseEvent *event)
{
    // On a release the button is already gone from buttons(), so button() has to be tested here,
    // unlike in the press handler.
    if (isEnabled() && event->button() == Qt::LeftButton) {
        event->accept();
        checked = !checked;
        emit toggled(checked);
        animationTimer.start(10);
    } else {
        event->ignore();
    }
}

void QToggleSwitch::onTimeout()
{
    // The direction is read anew on each tick, so a click in mid-glide turns the knob round. At a
    // width of 42 it travels from 9 to 24, which takes 15 ticks or about 150 ms.
    if (checked) {
        knobCenterX += 1;
        if (knobCenterX >= width() - knobSize)
            animationTimer.stop();
    } else {
        knobCenterX -= 1;
        if (knobCenterX <= knobSize / 2)
            animationTimer.stop();
    }
    update();
}

void QToggleSwitch::resizeEvent(QResizeEvent *event)
{
    knobCenterX = knobSize / 2;
    knobCenterY = knobSize / 2;
    QWidget::resizeEvent(event);
}

void QToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    QColor track = offTrackColor;
    QColor knob = knobColor;
    // A disabled switch keeps the off track even when checked.
    if (!isEnabled()) {
        knob = disabledKnobColor;
    } else if (checked) {
        track = onTrackColor;
        knob = Qt::white;
    }
    const QPen pen(QColor(183, 183, 183), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);

    QPainterPath path;
    path.addRoundedRect(QRectF(margin, margin, width() - 2 * margin, height() - 2 * margin),
                        cornerRadius, cornerRadius, Qt::AbsoluteSize);
    painter.fillPath(path, Qt::transparent);
    painter.setPen(pen);
    painter.setBrush(track);
    painter.drawPath(path.simplified());

    painter.setBrush(knob);
    painter.drawEllipse(
        QRectF(knobCenterX - knobSize / 2, knobCenterY - knobSize / 2, height(), height()));
}
