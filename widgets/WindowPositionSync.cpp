/*
 * Filters application events to compare each top-level window's position with the X server's once
 * per showing. Show puts the window in a set, the first exposure takes it out and triggers the
 * comparison, and Hide or destruction drops it.
 */
#include "widgets/WindowPositionSync.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>

WindowPositionSync::WindowPositionSync(QObject *parent)
    : QObject(parent)
{}

void WindowPositionSync::install()
{
    QCoreApplication *app = QCoreApplication::instance();
    // The filter is a child of the application, which owns it and lets a second call find it.
    if (!app || !QX11Info::isPlatformX11() || app->findChild<WindowPositionSync *>())
        return;
    app->installEventFilter(new WindowPositionSync(app));
}

bool WindowPositionSync::eventFilter(QObject *watched, QEvent *event)
{
    // This test is what makes the cast to QWindow valid.
    if (!watched->isWindowType())
        return false;
    auto *window = static_cast<QWindow *>(watched);
    if (window->parent())
        return false;
    switch (event->type()) {
    case QEvent::Show:
        awaitingExposure.insert(window);
        // A window can be shown many times; UniqueConnection keeps a single link to forget(),
        // which uses the pointer only as a key.
        connect(window, &QObject::destroyed, this, &WindowPositionSync::forget,
                Qt::UniqueConnection);
        break;
    case QEvent::Hide:
        awaitingExposure.remove(window);
        break;
    case QEvent::Expose:
        // Qt's own answers for the window's placement come before its exposure.
        if (window->isExposed() && awaitingExposure.remove(window))
            syncWithServer(window);
        break;
    default:
        break;
    }
    return false;
}

void WindowPositionSync::forget(QObject *window)
{
    awaitingExposure.remove(window);
}

void WindowPositionSync::syncWithServer(QWindow *window)
{
    xcb_connection_t *connection = QX11Info::connection();
    const auto id = xcb_window_t(window->winId());
    xcb_generic_error_t *error = nullptr;
    // Waits for the server to translate the window's origin into root coordinates; a failure
    // yields a null reply.
    xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(
        connection,
        xcb_translate_coordinates(connection, id, xcb_window_t(QX11Info::appRootWindow()), 0, 0),
        &error);
    std::free(error);
    if (!reply)
        return;
    const QPoint onServer(reply->dst_x, reply->dst_y);
    std::free(reply);
    if (onServer == window->position())
        return;
    const uint32_t borderWidth = 0;
    xcb_configure_window(connection, id, XCB_CONFIG_WINDOW_BORDER_WIDTH, &borderWidth);
    // xcb buffers requests, so without the flush this one could wait unsent.
    xcb_flush(connection);
}
