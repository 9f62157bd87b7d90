#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <obs-data.h>

// Colour and font encodings shared by the source dialogs and the text preview.
//
// The engine keeps a colour as one integer 0xAABBGGRR (red in the low byte); a colour line edit
// shows Qt's ARGB name ("#aarrggbb"). A font is an engine data object with "face", "style",
// "fontStyle" ("Normal", "Bold", "Italic", "Bold Italic"), "size" (points) and "flags" (bit 0 bold,
// bit 1 italic, bit 2 underline, bit 3 strike-out).

QColor colorFromInt(long long value);
long long colorToInt(const QColor &color);
// "#aarrggbb", lower case.
QString colorArgbName(const QColor &color);

// Applies the font object's face, size and flags to font; other attributes stay as they were.
void fontFromData(obs_data_t *fontObject, QFont &font);
// A new font object (the caller releases it) describing font as the engine stores it.
obs_data_t *fontToData(const QFont &font);
// "Normal" -> "常规", "Bold" -> "粗体", "Italic" -> "斜体", "Bold Italic" -> "粗体 斜体"; else "".
QString fontStyleDisplayName(const QString &fontStyle);
// "名称:%1;  样式:%2;  大小:%3", with 32 for a size of 0.
QString fontDescription(const QString &family, const QString &styleName, int pointSize);
// The description of a stored font object; an empty "fontStyle" reads as "Normal".
QString fontDescription(obs_data_t *fontObject);
