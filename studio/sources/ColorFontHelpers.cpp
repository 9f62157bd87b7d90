/*
 * Converts colours and fonts between Qt's classes and the engine's integers and data objects, and
 * builds the Chinese text that describes a font. The functions keep no state. The colour pair are
 * inverses of each other for 8-bit components, while the font pair share the flag bits declared
 * below. The description of a stored font goes through the display-name table and then the
 * overload that takes plain values.
 */
#include "studio/sources/ColorFontHelpers.h"

namespace {
// Weights above this count as bold (QFont::Normal is 50, QFont::DemiBold 63).
constexpr int boldWeightLimit = 57;

enum FontFlag { FlagBold = 1, FlagItalic = 2, FlagUnderline = 4, FlagStrikeOut = 8 };
} // namespace

QColor colorFromInt(long long value)
{
    // Red comes from the lowest byte: 0xFF0000FF gives red 255, green 0, blue 0 and alpha 255, an
    // opaque red.
    return QColor(value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff, (value >> 24) & 0xff);
}

long long colorToInt(const QColor &color)
{
    // Unsigned 64-bit parts keep an alpha of 255 shifted by 24 from overflowing an int, so opaque
    // red gives 4278190335 and not a negative number.
    const auto component = [](int value) {
        return static_cast<unsigned long long>(value & 0xff);
    };
    return static_cast<long long>(component(color.red()) | component(color.green()) << 8 |
                                  component(color.blue()) << 16 | component(color.alpha()) << 24);
}

QString colorArgbName(const QColor &color)
{
    // Alpha comes first here and red second: opaque red is "#ffff0000".
    return color.name(QColor::HexArgb);
}

void fontFromData(obs_data_t *fontObject, QFont &font)
{
    if (!fontObject)
        return;
    // A missing "face" would read as an empty string and wipe the family, so family and style name
    // are set only when the key has a user or default value.
    if (obs_data_has_user_value(fontObject, "face") ||
        obs_data_has_default_value(fontObject, "face")) {
        font.setFamily(QString::fromUtf8(obs_data_get_string(fontObject, "face")));
        font.setStyleName(QString::fromUtf8(obs_data_get_string(fontObject, "style")));
    }
    const int size = static_cast<int>(obs_data_get_int(fontObject, "size"));
    // A missing size also reads as 0, and the font then keeps the size it came with.
    if (size != 0)
        font.setPointSize(size);
    const long long flags = obs_data_get_int(fontObject, "flags");
    // The flags only switch attributes on; a clear bit leaves a font that is already bold, italic,
    // underlined or struck out as it was.
    if (flags & FlagBold)
        font.setWeight(QFont::Bold);
    if (flags & FlagItalic)
        font.setItalic(true);
    if (flags & FlagUnderline)
        font.setUnderline(true);
    if (flags & FlagStrikeOut)
        font.setStrikeOut(true);
}

obs_data_t *fontToData(const QFont &font)
{
    const bool bold = font.weight() > boldWeightLimit;
    const char *fontStyle = "Normal";
    switch (font.style()) {
    case QFont::StyleNormal:
        fontStyle = bold ? "Bold" : "Normal";
        break;
    case QFont::StyleItalic:
        fontStyle = bold ? "Bold Italic" : "Italic";
        break;
    case QFont::StyleOblique:
        break;
    }

    // The bits add up: a bold, italic, underlined font gives 1 + 2 + 4 = 7.
    int flags = 0;
    if (bold)
        flags |= FlagBold;
    if (font.style() != QFont::StyleNormal)
        flags |= FlagItalic;
    if (font.underline())
        flags |= FlagUnderline;
    if (font.strikeOut())
        flags |= FlagStrikeOut;

    obs_data_t *data = obs_data_create();
    obs_data_set_string(data, "face", font.family().toUtf8().constData());
    obs_data_set_string(data, "style", "");
    obs_data_set_string(data, "fontStyle", fontStyle);
    obs_data_set_int(data, "size", font.pointSize());
    obs_data_set_int(data, "flags", flags);
    return data;
}

QString fontStyleDisplayName(const QString &fontStyle)
{
    if (fontStyle == QLatin1String("Normal"))
        return QStringLiteral("常规");
    if (fontStyle == QLatin1String("Bold"))
        return QStringLiteral("粗体");
    if (fontStyle == QLatin1String("Italic"))
        return QStringLiteral("斜体");
    if (fontStyle == QLatin1String("Bold Italic"))
        return QStringLiteral("粗体 斜体");
    return QString();
}

QString fontDescription(const QString &family, const QString &styleName, int pointSize)
{
    // One substitution: a "%1" in a family or style name stays as it is.
    return QStringLiteral("名称:%1;  样式:%2;  大小:%3")
        .arg(family, styleName, QString::number(pointSize == 0 ? 32 : pointSize));
}

QString fontDescription(obs_data_t *fontObject)
{
    // Missing keys read as "" and 0, so an empty object is described with no name, the style "常规"
    // and the size 32.
    QString fontStyle = QString::fromUtf8(obs_data_get_string(fontObject, "fontStyle"));
    if (fontStyle.isEmpty())
        fontStyle = QStringLiteral("Normal");
    return fontDescription(QString::fromUtf8(obs_data_get_string(fontObject, "face")),
                           fontStyleDisplayName(fontStyle),
                           static_cast<int>(obs_data_get_int(fontObject, "size")));
}
