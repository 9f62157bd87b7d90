#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// An animated on/off switch; the knob glides one pixel per 10 ms tick.
class QToggleSwitch : public QWidget
{
    Q_OBJECT

public:
    explicit QToggleSwitch(QWidget *parent = nullptr);

    bool isChecked() const { return checked; }
    // Stores the state, starts the knob's glide and emits toggled(), also when nothing changed.
    void setChecked(bool value);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    double knobX() const { return knobCenterX; }
    bool isAnimating() const { return animationTimer.isActive(); }

signals:
    void toggled(bool checked);

public slots:
    void onTimeout();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool checked = false;
    QColor offTrackColor = QColor(183, 183, 183);
    QColor onTrackColor = QColor(120, 68, 208);
    QColor disabledKnobColor = QColor(190, 190, 190);
    QColor knobColor = Qt::white;
    double cornerRadius = 10.0;
    double knobCenterX = 0;
    double knobCenterY = 0;
    qint16 knobSize = 18;
    qint16 margin = 3;
    QTimer animationTimer;
};
