#pragma once

#include <QPushButton>
#include <QString>

// Shared by the main window's source files (studio/mainwindow*.cpp) only.

// The main window's pictures.
inline const QString imagePath = QStringLiteral(":/CastrelForKuvo/Resources/images/MainPage/");

// The start button's look in one step.
inline void setStartButton(QPushButton *button, const QString &text, bool enabled)
{
    button->setText(text);
    button->setEnabled(enabled);
}
