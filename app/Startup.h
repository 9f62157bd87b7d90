#pragma once

#include <QString>
#include <QtGlobal>

// The process entry: the "data=" hand-off, or runApplication(). Returns the exit code.
int castrelMain(int argc, char *argv[]);

// The normal start: application object, log handler, translation, icon, folders, the login window
// and the event loop. -1 when anything is thrown before or out of the event loop.
int runApplication(int argc, char *argv[]);

// The hand-off of one "data=" argument: publishes the payload and waits until it is taken.
// Always returns -1, the hand-off process's exit code.
int runHandOff(const QString &argument);
