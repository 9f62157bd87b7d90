/*
 * Listens to the X server over its own connection and reports when a given process maps a
 * top-level window. The constructor subscribes to events of the root window's children, so maps
 * queue up from then on and waitForMap() can still find one that came before the call.
 * waitForMap() drains that queue, asks windowPid() for the owner of each mapped window and sleeps
 * in poll() in between. Without a connection it returns -1, and windowTitle() an empty string.
 */
#include "support/WindowMapWatch.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

WindowMapWatch::WindowMapWatch()
{
    // A connection opened just as another client of the server ends is now and then refused
    // (Xvfb closes it at once): try again.
    xcb_connection_t *c = nullptr;
    for (int attempt = 0; attempt < 50 && !c; ++attempt) {
        c = xcb_connect(nullptr, nullptr);
        // xcb_connect() returns an object even on failure, which still has to be freed by
        // xcb_disconnect(). Clearing c lets the loop try again, up to 50 times with 20 ms pauses.
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            c = nullptr;
            usleep(20000);
        }
    }
    if (!c)
        return;
    connection = c;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    const char name[] = "_NET_WM_PID";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), nullptr);
    pidAtom = atom ? atom->atom : 0;
    free(atom);
}

WindowMapWatch::~WindowMapWatch()
{
    if (connection)
        xcb_disconnect(connection);
}

qint64 WindowMapWatch::nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

qint64 WindowMapWatch::windowPid(quint32 window)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
        nullptr);
    // Stays -1, which matches no real process id, when the window is gone or lacks the property.
    qint64 pid = -1;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
        pid = *static_cast<const uint32_t *>(xcb_get_property_value(reply));
    free(reply);
    return pid;
}

// Events are consumed as they are read: maps of other processes passed over here are not seen by a
// later call.
qint64 WindowMapWatch::waitForMap(qint64 pid, int timeoutMs, quint32 *mappedWindow)
{
    if (!connection)
        return -1;
    xcb_flush(connection);
    const qint64 deadline = nowNs() + qint64(timeoutMs) * 1000000;
    pollfd fd = {xcb_get_file_descriptor(connection), POLLIN, 0};
    for (;;) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            // Taken before windowPid(), whose round trip to the server would otherwise count into
            // the map's time.
            const qint64 at = nowNs();
            // The top bit only marks an event sent by another client, so it is masked off.
            const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            const quint32 window =
                mapped ? reinterpret_cast<xcb_map_notify_event_t *>(event)->window : 0;
            free(event);
            if (mapped && windowPid(window) == pid) {
                if (mappedWindow)
                    *mappedWindow = window;
                return at;
            }
        }
        if (xcb_connection_has_error(connection))
            return -1;
        const qint64 left = deadline - nowNs();
        if (left <= 0)
            return -1;
        // Rounds up: 0.4 ms left would otherwise become a zero time-out and make the loop spin.
        poll(&fd, 1, int(left / 1000000) + 1);
    }
}

QString WindowMapWatch::windowTitle(quint32 window)
{
    if (!connection)
        return QString();
    auto atom = [this](const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, strlen(name), name), nullptr);
        const xcb_atom_t id = reply ? reply->atom : XCB_ATOM_NONE;
        free(reply);
        return id;
    };
    // The length counts 32-bit units, so at most 4096 bytes of the title are read.
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 1024),
        nullptr);
    QString title;
    if (reply && reply->format == 8)
        title = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(reply)),
                                  xcb_get_property_value_length(reply));
    free(reply);
    return title;
}
