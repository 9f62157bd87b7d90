/*
 * Works out the output sizes for a screen and converts between a stored transparency and its
 * percent entry.
 */
#include "studio/settings/SettingChoices.h"

namespace SettingChoices {

QStringList resolutions(const QSize &screen)
{
    // Single precision on purpose: the stored index of a profile must keep naming the same size.
    static const double divisors[] = {1.0, 1.25, 1.3333333333333333, 1.5};
    QStringList list;
    for (const double divisor : divisors) {
        const float d = float(divisor);
        list << QStringLiteral("%1x%2")
                    .arg(int(float(screen.width()) / d))
                    .arg(int(float(screen.height()) / d));
    }
    list << QStringLiteral("720x480") << QStringLiteral("640x360");
    // Added last so that earlier indexes hold: a 1366x768 screen gives seven entries with this one
    // at index 6, a 1920x1080 screen gives six.
    if (!list.contains(QStringLiteral("1920x1080")))
        list << QStringLiteral("1920x1080");
    return list;
}

int opacityEntry(int transparency)
{
    if (transparency <= 0)
        return 9;
    // 70 becomes 75 and so entry 6; 95 gives entry 9. The cap keeps 105 from giving 10.
    const int rounded = transparency >= 100 ? 100 : transparency + 5;
    return rounded / 10 - 1;
}

int transparencyOf(const QString &entryText)
{
    return entryText.split(QLatin1Char('%')).constFirst().toInt();
}

} // namespace SettingChoices
