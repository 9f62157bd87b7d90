#pragma once

#include <QObject>

class QWindow;

// Keeps the state a top-level window asks the window manager for at its map in step with Qt's.
//
// Qt writes a window's initial state (WM_HINTS) only when the program changes the window's state:
// a window minimised through Qt goes on asking to be mapped iconic after the window manager has
// restored it (a taskbar's click), although Qt then holds it as normal. Hidden and shown again
// (the main window after a logout and the next sign-in), it would come back minimised.
//
// Before each show of a window that Qt holds as not minimised, an iconic initial state is set to
// normal.
class WindowStateHints : public QObject
{
    Q_OBJECT

public:
    // Watches every top-level window of the application from now on (X11 only; once is enough).
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WindowStateHints(QObject *parent);

    static void clearIconicInitialState(QWindow *window);
};
