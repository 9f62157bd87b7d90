#pragma once

#include <QImage>
#include <QRect>
#include <QString>

class QWidget;

// What the X server shows, as a host would see it: grabs of the screen (native windows, the
// engine's preview and window stacking included), and the screenshots a test keeps for people to
// look at in $CASTREL_SCREENS_DIR (build/test-artifacts/screens).
namespace ScreenGrab {

// The screen's pixels in a rectangle of global coordinates.
QImage screen(const QRect &globalRect);

// A top-level window as it lies on the screen, once it is exposed and painted.
QImage window(QWidget *window);

// A widget's rectangle as it lies on the screen (whatever covers it included).
QImage widget(QWidget *widget);

// Writes name.png into the screenshot folder; false when it cannot be written.
bool keep(const QString &name, const QImage &image);

} // namespace ScreenGrab
