#pragma once

#include <QRect>

class QWidget;

// A top-level window as the X server and its window manager have it, which under a window manager
// need not be what Qt believes; and what a taskbar asks of the window manager for it.
namespace ServerWindow {

// The ICCCM state the window manager gives the window (WM_STATE): 1 normal, 3 iconic, 0
// withdrawn or none.
unsigned wmState(const QWidget *window);
// True when the window manager holds the window in this state of _NET_WM_STATE (for example
// "_NET_WM_STATE_HIDDEN").
bool hasNetWmState(const QWidget *window, const char *state);
// True when the window is mapped and all its ancestors are.
bool viewable(const QWidget *window);
// Where the window stands on the screen and its size.
QRect geometry(const QWidget *window);
// What a taskbar sends when the host clicks the window's entry: _NET_ACTIVE_WINDOW from a pager.
void activateAsTaskbar(const QWidget *window);

} // namespace ServerWindow
