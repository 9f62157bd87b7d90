/*
 * Holds the overlay settings, starting with defaults, and replaces them from a configuration;
 * bulletTextColor combines colour and transparency anew at each call, so it follows the latest
 * load.
 */
#include "studio/overlay/BulletSettings.h"

#include <QtGlobal>

int bulletTransparency = 100;
QColor bulletFontColor(0xff, 0xff, 0x00);
int bulletFontSize = 14;
bool bulletOnRight = false;
std::atomic<bool> bulletsEnabled{false};

static const char bulletSection[] = "Bullet";

void loadBulletSettings(config_t *config)
{
    const int transparency =
        config ? int(config_get_int(config, bulletSection, "Transparency")) : 0;
    // Zero and negative values become 100; a value above 100 passes unchanged.
    bulletTransparency = transparency < 1 ? 100 : transparency;

    const QColor color(
        config ? QString::fromUtf8(config_get_string(config, bulletSection, "FontColor"))
               : QString());
    bulletFontColor = color.isValid() ? color : QColor(QStringLiteral("#ffff00"));

    const int fontSize = config ? int(config_get_int(config, bulletSection, "FontSize")) : 0;
    // Only 0 is replaced by the fallback; other values are kept as read.
    bulletFontSize = fontSize == 0 ? 14 : fontSize;

    bulletOnRight = config && config_get_bool(config, bulletSection, "Location");
}

void setBulletsEnabled(bool enabled)
{
    bulletsEnabled = enabled;
}

QColor bulletTextColor()
{
    // A transparency of 50 gives alpha int(127.5) = 127; 150 would give 382 and is held at 255.
    QColor color = bulletFontColor;
    // A transparency above 100 is kept as read; the alpha cannot follow it.
    color.setAlpha(qBound(0, int(bulletTransparency / 100.0 * 255), 255));
    return color;
}
