#pragma once

#include <QImage>
#include <QLabel>

// True when the label shows its text as the characters it holds: it looks exactly like a
// plain-text label of the same place, font, style and size. A label that takes markup from its
// text ("<h1>BIG" as a heading) looks different.
inline bool showsPlainText(QLabel *label)
{
    QLabel plain(label->parentWidget());
    plain.setObjectName(label->objectName()); // style-sheet selectors by name apply alike
    plain.setFont(label->font());
    plain.setPalette(label->palette());
    plain.setStyleSheet(label->styleSheet());
    plain.setAlignment(label->alignment());
    plain.setWordWrap(label->wordWrap());
    plain.setMargin(label->margin());
    plain.setIndent(label->indent());
    plain.setContentsMargins(label->contentsMargins());
    plain.setGeometry(label->geometry());
    plain.setTextFormat(Qt::PlainText);
    plain.setText(label->text());
    return label->grab().toImage() == plain.grab().toImage();
}
