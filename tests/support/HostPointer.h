#pragma once

#include <QPoint>

class QWidget;

// The host's own hand and eyes on the X server: pointer moves, clicks and wheel notches sent
// through the X server (XTEST), so they reach whichever window lies on top at that spot, as real
// input does; and where windows and widgets lie as the X server has them, which under a window
// manager need not be where Qt believes they are.
namespace HostPointer {

void moveTo(const QPoint &global);
void button(unsigned button, bool down);
// A press and release of button at global.
void click(const QPoint &global, unsigned button = 1);
void wheelNotch(const QPoint &global, bool up);

// Where the top-left corner of widget lies on the screen, as the X server places its window.
QPoint onServer(const QWidget *widget);

} // namespace HostPointer
