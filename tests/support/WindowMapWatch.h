#pragma once

#include <QString>

struct xcb_connection_t;

// Watches the X server of $DISPLAY for top-level windows being mapped, from outside the program
// that maps them. A test's virtual X server has no window manager, so top-level windows are the
// root window's children and carry their process id (_NET_WM_PID, set by Qt).
//
//   WindowMapWatch watch;                 // before the program starts
//   qint64 at = watch.waitForMap(pid);    // steady-clock nanoseconds of the map, -1 on time-out
class WindowMapWatch
{
public:
    WindowMapWatch();
    ~WindowMapWatch();
    WindowMapWatch(const WindowMapWatch &) = delete;
    WindowMapWatch &operator=(const WindowMapWatch &) = delete;

    bool isConnected() const { return connection != nullptr; }
    // Waits for the first map of a top-level window of process pid since the watch began; the
    // window's id goes to *window when given.
    qint64 waitForMap(qint64 pid, int timeoutMs = 20000, quint32 *window = nullptr);
    // A window's title (_NET_WM_NAME); empty when it has none.
    QString windowTitle(quint32 window);

    static qint64 nowNs();

private:
    qint64 windowPid(quint32 window);

    xcb_connection_t *connection = nullptr;
    quint32 pidAtom = 0;
};
