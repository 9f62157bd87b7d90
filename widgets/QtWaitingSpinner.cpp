/*
 * Animates a ring of spokes by moving one index, current, round it on a timer. start() shows the
 * widget and runs the timer, rotate() advances the index and requests a repaint, and paintEvent()
 * gives each spoke an opacity by its distance behind the index. stop() hides the widget and ends
 * the timer.
 */
#include "widgets/QtWaitingSpinner.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

QtWaitingSpinner::QtWaitingSpinner(QWidget *parent, bool centerOnParent,
                                   bool disableParentWhenSpinning)
    : QWidget(parent)
    , timer(new QTimer(this))
    , centerOnParent(centerOnParent)
    , disableParentWhenSpinning(disableParentWhenSpinning)
{
    connect(timer, &QTimer::timeout, this, &QtWaitingSpinner::rotate);
    updateSize();
    updateTimer();
    hide();
}

int QtWaitingSpinner::tickInterval() const
{
    // One turn takes spokeCount ticks. With 20 spokes and about 1.571 turns per second, 1000 /
    // 31.4 is cut to 31 ms. Both factors must be above zero.
    return int(1000 / (spokeCount * turnsPerSecond));
}

bool QtWaitingSpinner::isSpinning() const
{
    return timer->isActive();
}

void QtWaitingSpinner::setInnerRadius(int radius)
{
    innerRadius = radius;
    updateSize();
}

void QtWaitingSpinner::setSpokeLength(int length)
{
    spokeLength = length;
    updateSize();
}

void QtWaitingSpinner::setSpokeWidth(int width)
{
    spokeWidth = width;
    updateSize();
}

void QtWaitingSpinner::setSpokeCount(int count)
{
    spokeCount = count;
    // Restarting at zero keeps the index inside the new, perhaps smaller, ring.
    current = 0;
    updateTimer();
}

void QtWaitingSpinner::setTurnsPerSecond(double turns)
{
    turnsPerSecond = turns;
    updateTimer();
}

void QtWaitingSpinner::setCornerRoundness(double value)
{
    // Qt::RelativeSize takes the radii as percentages, hence the range 0 to 100.
    roundness = std::max(0.0, std::min(100.0, value));
}

void QtWaitingSpinner::start()
{
    centerOnParentWidget();
    show();
    if (parentWidget() && disableParentWhenSpinning)
        parentWidget()->setEnabled(false);
    // A second start() while spinning leaves the highlight where it is.
    if (!timer->isActive()) {
        timer->start();
        current = 0;
    }
}

void QtWaitingSpinner::stop()
{
    hide();
    if (parentWidget() && disableParentWhenSpinning)
        parentWidget()->setEnabled(true);
    if (timer->isActive()) {
        timer->stop();
        current = 0;
    }
}

void QtWaitingSpinner::rotate()
{
    ++current;
    if (current >= spokeCount)
        current = 0;
    update();
}

void QtWaitingSpinner::updateSize()
{
    // The square holds the ring's full diameter: (10 + 10) * 2 = 40 pixels by default.
    const int size = (innerRadius + spokeLength) * 2;
    setFixedSize(size, size);
}

void QtWaitingSpinner::updateTimer()
{
    timer->setInterval(tickInterval());
}

void QtWaitingSpinner::centerOnParentWidget()
{
    if (parentWidget() && centerOnParent)
        move(parentWidget()->width() / 2 - width() / 2,
             parentWidget()->height() / 2 - height() / 2);
}

QColor QtWaitingSpinner::trailColor(int distance) const
{
    QColor color = spokeColor;
    if (distance == 0)
        return color;
    const double minAlpha = minTrailOpacity / 100.0;
    // With 20 spokes and 80 percent the threshold is ceil(15.2) = 16, so distances 17 to 19 get
    // the minimum opacity.
    const int threshold = int(std::ceil((spokeCount - 1) * trailFadePercent / 100.0));
    if (distance > threshold) {
        color.setAlphaF(minAlpha);
    } else {
        // Dividing by threshold + 1 keeps the last fading spoke above the minimum: at distance 16
        // an opaque colour still has about 0.09, against a minimum of about 0.03.
        const double alpha =
            color.alphaF() - distance * (color.alphaF() - minAlpha) / (threshold + 1);
        color.setAlphaF(std::max(0.0, std::min(1.0, alpha)));
    }
    return color;
}

void QtWaitingSpinner::paintEvent(QPaintEvent *)
{
    // Centring again on each paint picks up a parent that was resized while the spinner runs.
    centerOnParentWidget();
    QPainter painter(this);
    painter.fillRect(rect(), Qt::transparent);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    if (current >= spokeCount)
        current = 0;
    for (int i = 0; i < spokeCount; ++i) {
        painter.save();
        // The origin moves to the ring's centre, turns to the spoke's angle, then moves out to the
        // inner radius, so each spoke is the same rectangle along the x axis.
        painter.translate(innerRadius + spokeLength, innerRadius + spokeLength);
        painter.rotate(360.0 * i / spokeCount);
        painter.translate(innerRadius, 0);
        int distance = current - i;
        // Wraps round the ring: with current = 2, spoke 5 gives -3 + 20 = 17 steps behind.
        if (distance < 0)
            distance += spokeCount;
        painter.setBrush(trailColor(distance));
        painter.drawRoundedRect(QRect(0, -(spokeWidth / 2), spokeLength, spokeWidth), roundness,
                                roundness, Qt::RelativeSize);
        painter.restore();
    }
}
