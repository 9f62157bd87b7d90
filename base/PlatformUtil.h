#pragma once

#include <string>
#include <vector>

// Desktop helpers: the Videos folder, monitors, and the Windows-only switches that are inert here.

struct MonitorRect
{
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
};

// The user's Videos folder as UTF-8 (at most 260 bytes); empty when there is none.
std::string defaultVideoSavePath();
// Clears `monitors` and appends the geometry of every screen, the primary one first.
void listMonitors(std::vector<MonitorRect> &monitors);
// True when a screen contains the point; left/top edges inclusive, right/bottom exclusive.
bool isPointOnAnyMonitor(int x, int y);
// There is no Windows version on Linux: always 0.
unsigned windowsVersion();
// There is no desktop-composition switch on Linux: behaves as when the library is missing (0).
int setDesktopComposition(bool enable);
