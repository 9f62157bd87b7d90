#include "widgets/WindowPlacement.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>

WindowPlacement::WindowPlacement(QWidget *window)
    : QObject(window)
    , window(window)
    , placed(window->pos())
{
    window->installEventFilter(this);
}

void WindowPlacement::moveTo(const QPoint &topLeft)
{
    placed = topLeft;
    window->move(topLeft);
}

QRect WindowPlacement::wanted() const
{
    return QRect(placed,
                 window->size().boundedTo(window->maximumSize()).expandedTo(window->minimumSize()));
}

void WindowPlacement::restore()
{
    if (window->geometry() != wanted())
        window->setGeometry(wanted());
}

void WindowPlacement::restoreOnServer()
{
    if (!QX11Info::isPlatformX11())
        return;
    // Qt may hear of the window manager's place only after the exposure: the X server knows it.
    xcb_connection_t *connection = QX11Info::connection();
    const auto id = xcb_window_t(window->winId());
    xcb_translate_coordinates_reply_t *position = xcb_translate_coordinates_reply(
        connection,
        xcb_translate_coordinates(connection, id, xcb_window_t(QX11Info::appRootWindow()), 0, 0),
        nullptr);
    xcb_get_geometry_reply_t *size =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    QRect onServer;
    if (position && size)
        onServer = QRect(position->dst_x, position->dst_y, size->width, size->height);
    std::free(position);
    std::free(size);
    const QRect target = wanted();
    if (onServer.isNull() || onServer == target)
        return;
    const uint32_t values[] = {uint32_t(target.x()), uint32_t(target.y()), uint32_t(target.width()),
                               uint32_t(target.height())};
    xcb_configure_window(connection, id,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(connection);
}

bool WindowPlacement::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window && event->type() == QEvent::Show && !event->spontaneous()) {
        // The show event comes before Qt maps the window.
        restore();
        awaitingExposure = true;
        if (QWindow *handle = window->windowHandle())
            handle->installEventFilter(this);
    } else if (watched == window && event->type() == QEvent::Hide) {
        awaitingExposure = false;
    } else if (watched->isWindowType() && event->type() == QEvent::Expose && awaitingExposure &&
               static_cast<QWindow *>(watched)->isExposed()) {
        awaitingExposure = false;
        restoreOnServer();
    }
    return false;
}
