#pragma once

#include <QColor>

#include <atomic>
#include <util/config-file.h>

// The overlay's look, read from the profile's "Bullet" section by loadBulletSettings. Read and
// written on the GUI thread only.
extern int bulletTransparency; // percent: opacity of the lines, alpha of the text colour
extern QColor bulletFontColor;
extern int bulletFontSize; // pixels
extern bool bulletOnRight; // the overlay sits on the right side of the primary screen

// The overlay switch. The broadcast handling reads it on socket-library threads.
extern std::atomic<bool> bulletsEnabled;

// Reads "Transparency", "FontColor", "FontSize" and "Location" of the "Bullet" section, with their
// fallbacks (100, "#ffff00", 14, false). A null configuration gives the fallbacks.
void loadBulletSettings(config_t *config);
void setBulletsEnabled(bool enabled);

// bulletFontColor with the alpha bulletTransparency / 100 x 255.
QColor bulletTextColor();
