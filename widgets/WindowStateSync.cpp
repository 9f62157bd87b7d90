#include "widgets/WindowStateSync.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QVariant>
#include <QWidget>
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

// Set on a window that was taken off the screen while Qt held it as minimised.
constexpr char hiddenWhileMinimised[] = "castrelHiddenWhileMinimised";

} // namespace

WindowStateSync::WindowStateSync(QObject *parent)
    : QObject(parent)
{}

void WindowStateSync::install()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !QX11Info::isPlatformX11() || app->findChild<WindowStateSync *>())
        return;
    app->installEventFilter(new WindowStateSync(app));
}

bool WindowStateSync::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWindowType())
        return false;
    auto *window = static_cast<QWindow *>(watched);
    if (window->parent() || !window->handle())
        return false;
    const bool minimised = window->windowStates() & Qt::WindowMinimized;
    // A window's show event comes before Qt maps it.
    if (event->type() == QEvent::Show && !minimised)
        clearIconicInitialState(window);
    if (event->type() != QEvent::Expose)
        return false;
    // Only a window the window manager has taken away since Qt minimised it can have been
    // restored behind Qt's back: right after the minimise button, the window stays exposed until
    // the window manager carries the minimise out, and its state then still reads normal.
    if (!minimised) {
        window->setProperty(hiddenWhileMinimised, QVariant());
    } else if (!window->isExposed()) {
        window->setProperty(hiddenWhileMinimised, true);
    } else if (window->property(hiddenWhileMinimised).toBool() && shownByWindowManager(window)) {
        window->setProperty(hiddenWhileMinimised, QVariant());
        leaveMinimised(window);
    }
    return false;
}

void WindowStateSync::clearIconicInitialState(QWindow *window)
{
    xcb_connection_t *connection = QX11Info::connection();
    const auto id = xcb_window_t(window->winId());
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, wmHintsFields),
        nullptr);
    if (!reply)
        return;
    uint32_t hints[wmHintsFields] = {};
    const bool complete =
        reply->format == 32 && xcb_get_property_value_length(reply) == int(sizeof(hints));
    if (complete)
        std::memcpy(hints, xcb_get_property_value(reply), sizeof(hints));
    std::free(reply);
    if (!complete || !(hints[flagsField] & stateHintFlag) ||
        hints[initialStateField] != iconicState)
        return;
    hints[initialStateField] = normalState;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS,
                        32, wmHintsFields, hints);
    xcb_flush(connection);
}

bool WindowStateSync::shownByWindowManager(QWindow *window)
{
    xcb_connection_t *connection = QX11Info::connection();
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, 8, "WM_STATE"), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t wmState = atom->atom;
    std::free(atom);
    if (wmState == XCB_ATOM_NONE)
        return false;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, xcb_window_t(window->winId()), wmState, wmState, 0, 1),
        nullptr);
    if (!reply)
        return false;
    const bool normal =
        reply->format == 32 && xcb_get_property_value_length(reply) == 4 &&
        *static_cast<const uint32_t *>(xcb_get_property_value(reply)) == normalState;
    std::free(reply);
    return normal;
}

void WindowStateSync::leaveMinimised(QWindow *window)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->windowHandle() != window)
            continue;
        // Through the widget, so that it too leaves the state and takes the show a restore
        // brings; once the exposure has been delivered.
        QTimer::singleShot(0, widget, [widget] {
            if (widget->isMinimized())
                widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
        });
        return;
    }
}
