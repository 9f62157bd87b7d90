/*
 * An application-wide event filter rewrites a window's WM_HINTS property on the X server just
 * before the window is mapped. install() hangs the filter on the application, eventFilter() picks
 * the windows, and clearIconicInitialState() reads, checks and writes back the property. No state
 * is kept between shows; the property is read afresh.
 */
#include "widgets/WindowStateHints.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// WM_HINTS (ICCCM 4.1.2.4): nine 32-bit fields, the state hint's flag and value.
constexpr int wmHintsFields = 9;
constexpr int flagsField = 0;
constexpr int initialStateField = 2;
constexpr uint32_t stateHintFlag = 1u << 1;
constexpr uint32_t normalState = 1;
constexpr uint32_t iconicState = 3;

} // namespace

WindowStateHints::WindowStateHints(QObject *parent)
    : QObject(parent)
{}

void WindowStateHints::install()
{
    QCoreApplication *app = QCoreApplication::instance();
    // The filter is the application's child, so findChild() makes a second call do nothing.
    if (!app || !QX11Info::isPlatformX11() || app->findChild<WindowStateHints *>())
        return;
    app->installEventFilter(new WindowStateHints(app));
}

bool WindowStateHints::eventFilter(QObject *watched, QEvent *event)
{
    // A window's show event comes before Qt maps it.
    if (event->type() == QEvent::Show && watched->isWindowType()) {
        auto *window = static_cast<QWindow *>(watched);
        // Without a platform window there is no property yet, and winId() would create the window.
        if (!window->parent() && window->handle() &&
            !(window->windowStates() & Qt::WindowMinimized))
            clearIconicInitialState(window);
    }
    return false;
}

void WindowStateHints::clearIconicInitialState(QWindow *window)
{
    xcb_connection_t *connection = QX11Info::connection();
    const auto id = xcb_window_t(window->winId());
    // Waits for the server's answer; the reply is ours to free.
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, wmHintsFields),
        nullptr);
    if (!reply)
        return;
    uint32_t hints[wmHintsFields] = {};
    // The length is in bytes: 9 fields of 4 make 36.
    const bool complete =
        reply->format == 32 && xcb_get_property_value_length(reply) == int(sizeof(hints));
    if (complete)
        std::memcpy(hints, xcb_get_property_value(reply), sizeof(hints));
    std::free(reply);
    // Flags of 3 pass, as 3 & 2 is 2; flags of 1 leave the property untouched.
    if (!complete || !(hints[flagsField] & stateHintFlag) ||
        hints[initialStateField] != iconicState)
        return;
    hints[initialStateField] = normalState;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS,
                        32, wmHintsFields, hints);
    xcb_flush(connection);
}
