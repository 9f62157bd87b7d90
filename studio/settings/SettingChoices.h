#pragma once

#include <QSize>
#include <QStringList>

// The choice lists of the settings dialog that depend on a value, kept free of widgets.
namespace SettingChoices {

// The output resolutions offered for a primary screen of the given size: the screen divided by
// 1, 1.25, 4/3 and 1.5 (in single precision, truncated), then "720x480" and "640x360", then
// "1920x1080" when no entry reads so already. A stored "OutputCType" is an index into this list.
QStringList resolutions(const QSize &screen);

// The opacity entry (entry i stands for (i + 1) x 10 %) that shows a stored "Transparency"; -1
// when none does (1 to 4).
int opacityEntry(int transparency);

// The "Transparency" of an opacity entry's text: the number before "%" ("70%" gives 70).
int transparencyOf(const QString &entryText);

} // namespace SettingChoices
