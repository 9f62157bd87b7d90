/*
 * Injects pointer input through XTEST and asks the X server for widget positions. Clicks and wheel
 * notches are built from a move, a press and a release, each flushed at once and followed by 50 ms
 * of running event loop, so the program can react in between.
 */
#include "support/HostPointer.h"

#include <QTest>
#include <QWidget>
#include <QX11Info>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

// Qt's connection, or one of our own where the test has no GUI application (a test that looks
// at another program's windows).
Display *display()
{
    if (QX11Info::isPlatformX11())
        return QX11Info::display();
    // Opened on first use and kept for the life of the process.
    static Display *own = XOpenDisplay(nullptr);
    return own;
}

} // namespace

namespace HostPointer {

void moveTo(const QPoint &global)
{
    Display *display = ::display();
    XTestFakeMotionEvent(display, -1, global.x(), global.y(), 0);
    XFlush(display);
    QTest::qWait(50);
}

void button(unsigned button, bool down)
{
    Display *display = ::display();
    XTestFakeButtonEvent(display, button, down ? True : False, 0);
    XFlush(display);
    QTest::qWait(50);
}

void click(const QPoint &global, unsigned which)
{
    moveTo(global);
    button(which, true);
    button(which, false);
}

void wheelNotch(const QPoint &global, bool up)
{
    // X11 reports wheel notches as clicks of button 4 (up) or 5 (down).
    click(global, up ? 4 : 5);
}

QPoint onServer(const QWidget *widget)
{
    const QWidget *window = widget->window();
    Display *display = QX11Info::display();
    int x = 0, y = 0;
    Window child = 0;
    // A window at (300, 200) with the widget at (10, 5) inside it gives (310, 205).
    XTranslateCoordinates(display, Window(window->winId()), DefaultRootWindow(display), 0, 0, &x,
                          &y, &child);
    return QPoint(x, y) + widget->mapTo(window, QPoint());
}

} // namespace HostPointer
