#pragma once

#include <QString>
#include <QtGlobal>

// The process entry: the "data=" hand-off, or runApplication(). Returns the exit code.
int castrelMain(int argc, char *argv[]);

// The normal start: application object, log handler, translation, icon, folders, the login window
// and the event loop. -1 when anything is thrown before or out of the event loop.
int runApplication(int argc, char *argv[]);

// Qt's own texts (file and colour dialogs, standard buttons) in Chinese: "qt_zh_CN.qm" from the
// "languages" folder beside the executable when it is there, else the system's Qt translations.
// Needs the application object.
void installQtTranslations();

// The hand-off of one "data=" argument: publishes the payload and waits until it is taken.
// Always returns -1, the hand-off process's exit code.
int runHandOff(const QString &argument);
