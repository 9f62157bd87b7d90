/*
 * Answers desktop questions from Qt's screen list and standard paths, while the last two functions
 * are fixed at zero.
 */
#include "base/PlatformUtil.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>

std::string defaultVideoSavePath()
{
    std::string path =
        QStandardPaths::writableLocation(QStandardPaths::MoviesLocation).toUtf8().toStdString();
    if (path.size() > 260)
        path.clear(); // a truncated folder name would name another folder
    return path;
}

void listMonitors(std::vector<MonitorRect> &monitors)
{
    monitors.clear();
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect r = screen->geometry();
        monitors.push_back({r.x(), r.y(), r.width(), r.height()});
    }
}

bool isPointOnAnyMonitor(int x, int y)
{
    std::vector<MonitorRect> monitors;
    listMonitors(monitors);
    for (const MonitorRect &m : monitors) {
        // Half-open ranges give a shared edge to one screen: with two 1920-wide screens side by
        // side from x = 0, x = 1920 lies on the second alone.
        if (x >= m.x && x < m.x + m.cx && y >= m.y && y < m.y + m.cy)
            return true;
    }
    return false;
}

unsigned windowsVersion()
{
    return 0;
}

int setDesktopComposition(bool)
{
    return 0;
}
