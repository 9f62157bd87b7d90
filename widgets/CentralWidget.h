#pragma once

#include <QWidget>

// The translucent body of a frameless main window: resizes the window from its outer two-pixel
// band and reports any left press, on which the main window closes its pop-ups.
class CentralWidget : public QWidget
{
    Q_OBJECT

public:
    enum Region { Top, Bottom, Left, Right, TopLeft, BottomLeft, BottomRight, TopRight, None };

    explicit CentralWidget(QWidget *window = nullptr);

    Region region() const { return region_; }

signals:
    void leftPressed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void updateRegion(const QPoint &globalPos);
    void resizeWindow(const QPoint &globalPos);

    Region region_ = None;
    bool pressed_ = false;
};
