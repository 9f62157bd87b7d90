#include "support/ScreenGrab.h"

#include "support/HostPointer.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace ScreenGrab {

QImage screen(const QRect &globalRect)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, globalRect.x(), globalRect.y(), globalRect.width(), globalRect.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QImage window(QWidget *window)
{
    if (!QTest::qWaitForWindowExposed(window, 30000))
        return {};
    window->raise();
    // Painting (style sheets, the engine's preview frames) lands a little after the exposure.
    QTest::qWait(400);
    // Where the X server has the window: under a window manager Qt's frame geometry can be stale
    // (its frame margins taken while the window manager's frame was still 1x1).
    return screen(QRect(HostPointer::onServer(window), window->size()));
}

QImage widget(QWidget *widget)
{
    return screen(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
}

bool keep(const QString &name, const QImage &image)
{
    QString folder = qEnvironmentVariable("CASTREL_SCREENS_DIR");
    if (folder.isEmpty())
        folder = QDir::tempPath() + QStringLiteral("/castrel-screens");
    if (image.isNull() || !QDir().mkpath(folder))
        return false;
    return image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace ScreenGrab
