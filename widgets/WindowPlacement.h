#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>

class QWidget;

// Keeps a parentless window at the place on the screen the program gives it, each time it is
// shown.
//
// A window manager may map such a window elsewhere: i3, floating a frameless window, offsets it by
// the decoration it would have had and gives it at least its minimum floating height. Qt then
// holds the window manager's place as the window's own, so that every later show would start from
// it and land further away. Here each show starts from the program's place, and once the window
// is exposed, a window that the X server has elsewhere or at a size beyond the window's own limits
// is asked back: a move the program asks of a mapped window, a window manager carries out as
// asked.
class WindowPlacement : public QObject
{
    Q_OBJECT

public:
    // Watches window from now on, placed where it stands now; a child of the window.
    explicit WindowPlacement(QWidget *window);

    // Moves the window there, now and at every later show.
    void moveTo(const QPoint &topLeft);
    QPoint position() const { return placed; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The program's place, at the window's current size within its own limits.
    QRect wanted() const;
    void restore();
    void restoreOnServer();

    QWidget *window;
    QPoint placed;
    bool awaitingExposure = false;
};
