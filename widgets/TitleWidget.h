#pragma once

#include <QPoint>
#include <QWidget>

// The title bar of a frameless window: dragging it moves the window. On a window that toggles
// full screen (FullScreenWindow: the main window) a double-click toggles full screen, and dragging
// in full screen first returns to normal size.
class TitleWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TitleWidget(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPoint pressPos;
};
