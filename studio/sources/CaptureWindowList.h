#pragma once

#include <QByteArray>
#include <QVector>

#include <obs.h>

#include <xcb/xcb.h>

struct _XDisplay;

// The windows a window capture ("xcomposite_input") can show, read from the X server for its
// picker. The engine's window-capture module lists them itself (obs_source_properties), but its
// list reads every window's name one byte past the name's property, takes a WM_CLASS without its
// terminating zero to whatever follows and breaks on a WM_NAME in Latin-1; and it needs a window
// capture made for each opening, whose module works on the GUI, graphics and destroy threads:
// made and destroyed for each cancelled picker, under mutter it corrupted the heap within a few
// openings. This list asks the X server with bounded,
// type-checked reads on the GUI thread and gives the same items: the window manager's client
// list (_NET_CLIENT_LIST), named by _NET_WM_NAME, else WM_NAME ("unknown" without either),
// sorted by name without regard to ASCII case, each with the value the module's list has,
// "<window id>\r\n<name>\r\n<WM_CLASS instance>" ("unknown" without a class).
class CaptureWindowList
{
public:
    struct Window
    {
        xcb_window_t id = XCB_WINDOW_NONE;
        // UTF-8.
        QByteArray name;
        QByteArray windowClass;

        // The "capture_window" setting that names this window.
        QByteArray settingValue() const;
    };

    // The listed windows of the display behind connection (display, the same server's Xlib
    // connection, decodes names in COMPOUND_TEXT); empty without a window manager's client list.
    static QVector<Window> read(xcb_connection_t *connection, _XDisplay *display);
    // The same on the application's own display. GUI thread.
    static QVector<Window> read();

    // A property list with one list property, "capture_window" (strings), of these windows, in
    // this order: what the window picker binds in place of the module's list.
    static obs_properties_t *properties(const QVector<Window> &windows);
};
