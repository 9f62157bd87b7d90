/*
 * Reads a widget's window state straight from the X server over Qt's own xcb connection, and asks
 * the window manager to activate it. Every query sends a request, blocks for its reply and frees
 * that reply with free(), since xcb hands ownership to the caller. When a reply fails to come, the
 * functions return a neutral value: 0, false or an empty rectangle.
 */
#include "support/ServerWindow.h"

#include "support/HostPointer.h"

#include <QVector>
#include <QWidget>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

xcb_atom_t atom(const char *name)
{
    xcb_connection_t *connection = QX11Info::connection();
    // The 0 lets the server create an atom it does not know yet, so XCB_ATOM_NONE comes back only
    // when the request itself fails.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t result = XCB_ATOM_NONE;
    if (reply)
        result = reply->atom;
    std::free(reply);
    return result;
}

xcb_window_t id(const QWidget *window)
{
    // winId() creates the native window if the widget has none yet.
    return xcb_window_t(window->winId());
}

// The window's 32-bit property as the X server has it; empty when it has none.
QVector<quint32> property(const QWidget *window, xcb_atom_t name, xcb_atom_t type)
{
    xcb_connection_t *connection = QX11Info::connection();
    // Reads without deleting, at most 64 values of 32 bits; a longer property is cut there.
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, id(window), name, type, 0, 64), nullptr);
    QVector<quint32> values;
    // A missing property has format 0, and one of another type comes with no data, so both end as
    // an empty vector.
    if (reply && reply->format == 32) {
        const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply));
        // The length is in bytes: 8 bytes make 2 values.
        values = QVector<quint32>(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

} // namespace

namespace ServerWindow {

unsigned wmState(const QWidget *window)
{
    // The property's type is the WM_STATE atom too; its first value is the state.
    const QVector<quint32> state = property(window, atom("WM_STATE"), atom("WM_STATE"));
    return state.isEmpty() ? 0 : state.first();
}

bool hasNetWmState(const QWidget *window, const char *state)
{
    return property(window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM).contains(atom(state));
}

bool viewable(const QWidget *window)
{
    xcb_connection_t *connection = QX11Info::connection();
    xcb_get_window_attributes_reply_t *reply = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, id(window)), nullptr);
    // A mapped window below an unmapped ancestor is reported as unviewable, not viewable.
    const bool result = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return result;
}

QRect geometry(const QWidget *window)
{
    xcb_connection_t *connection = QX11Info::connection();
    xcb_get_geometry_reply_t *reply =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id(window)), nullptr);
    QRect rect;
    // The reply's own x and y are relative to the parent, which can be the window manager's frame,
    // so only the size is taken from it.
    if (reply)
        rect = QRect(HostPointer::onServer(window), QSize(reply->width, reply->height));
    std::free(reply);
    return rect;
}

void activateAsTaskbar(const QWidget *window)
{
    xcb_connection_t *connection = QX11Info::connection();
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id(window);
    message.type = atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2; // source: a pager or taskbar
    message.data.data32[1] = XCB_CURRENT_TIME;
    // Goes to the root window with the substructure masks, because the window manager listens
    // there; sent to the window itself it would miss it.
    xcb_send_event(connection, 0, xcb_window_t(QX11Info::appRootWindow()),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    // Nothing here waits for a reply, so without the flush the event could stay in the client's
    // buffer. The window manager acts on it later, after this returns.
    xcb_flush(connection);
}

} // namespace ServerWindow
