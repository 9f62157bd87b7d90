#pragma once

#include <QObject>
#include <QSet>

class QWindow;

// Keeps Qt's idea of where a top-level window stands in step with the X server's.
//
// When Qt handles the ConfigureNotify of a new window's own placement, it asks the X server where
// the window stands. Under a reparenting window manager (openbox, for one) that answer can come
// while the window already sits in its new frame but the frame is not yet placed: Qt then keeps
// the frame's first place, often the screen's corner, and no later event corrects it. Everything
// Qt places from it goes there too: a combo box's list, a menu, a child dialog.
//
// Once a shown window is first exposed, its place on the X server is compared with Qt's. When
// they differ, the window manager is asked to state it again: a configure request that changes
// nothing draws the window manager's synthetic ConfigureNotify with the window's place on the
// screen, which Qt takes as it stands. The answer comes after any move of the program's own that
// the window manager has still to carry out, so the window is never pulled back.
class WindowPositionSync : public QObject
{
    Q_OBJECT

public:
    // Watches every top-level window of the application from now on (X11 only; once is enough).
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WindowPositionSync(QObject *parent);

    void forget(QObject *window);
    static void syncWithServer(QWindow *window);

    // Shown windows not yet exposed since.
    QSet<QObject *> awaitingExposure;
};
