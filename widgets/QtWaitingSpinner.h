/*
 * Splits the spinner's settings by what must follow a change: radius and length refit the fixed
 * size, count and speed reset the timer's interval, and colour, opacity and fade are only stored,
 * to show at the next repaint.
 */
#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

// The busy indicator: a ring of rounded spokes whose highlight turns while a request runs.
class QtWaitingSpinner : public QWidget
{
    Q_OBJECT

public:
    // The widget begins hidden and idle; with disableParentWhenSpinning the parent is disabled
    // from start() to stop().
    explicit QtWaitingSpinner(QWidget *parent = nullptr, bool centerOnParent = true,
                              bool disableParentWhenSpinning = true);

    void setSpokeColor(const QColor &color) { spokeColor = color; }
    void setInnerRadius(int radius);
    void setSpokeLength(int length);
    void setSpokeWidth(int width);
    // A percentage from 0 to 100, divided by 100 to give the alpha.
    void setMinTrailOpacity(double opacity) { minTrailOpacity = opacity; }
    void setSpokeCount(int count);
    void setTurnsPerSecond(double turns);
    void setCornerRoundness(double roundness);
    // The share of the ring, in percent, over which the highlight fades out.
    void setTrailFadePercent(double percent) { trailFadePercent = percent; }

    int currentSpoke() const { return current; }
    int tickInterval() const;
    bool isSpinning() const;
    double cornerRoundness() const { return roundness; }
    // The colour of the spoke `distance` steps behind the highlight.
    QColor trailColor(int distance) const;

public slots:
    void start();
    void stop();
    void rotate();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateSize();
    void updateTimer();
    void centerOnParentWidget();

    QColor spokeColor = Qt::black;
    double roundness = 100.0;
    double minTrailOpacity = 3.141592653589793;
    double trailFadePercent = 80.0;
    double turnsPerSecond = 1.5707963267948966;
    int spokeCount = 20;
    int spokeLength = 10;
    int spokeWidth = 2;
    int innerRadius = 10;
    // A child of the spinner, so Qt deletes it.
    QTimer *timer;
    bool centerOnParent;
    bool disableParentWhenSpinning;
    // Index of the brightest spoke, from 0 to spokeCount - 1.
    int current = 0;
};
