#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

// The text dialog's live preview: paints the text with the chosen font, the two gradient colours,
// the outline and the drop shadow, centred, and shrinks the font when the text is wider than the
// widget. It only mirrors the dialog's controls and never writes settings.
class TextPreviewWidget : public QWidget
{
public:
    explicit TextPreviewWidget(QWidget *parent = nullptr);

    // Each setter repaints at once.
    void setPreviewText(const QString &text);
    void setColor1(const QString &name);
    void setColor2(const QString &name);
    void setOutline(bool flag);
    void setDropShadow(bool flag);
    void setPreviewFont(const QFont &font);

    // The font of the last paint (its point size shrunk when the text did not fit).
    const QFont &DrawFont() const { return drawFont; }
    const QFont &BaseFont() const { return baseFont; }
    const QString &PreviewText() const { return text; }
    const QString &Color1() const { return color1; }
    const QString &Color2() const { return color2; }
    bool Outline() const { return outline; }
    bool DropShadow() const { return dropShadow; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont drawFont;
    QString text;
    QString color1;
    QString color2;
    bool outline = false;
    bool dropShadow = false;
    QFont baseFont;
};
