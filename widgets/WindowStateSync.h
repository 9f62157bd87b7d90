#pragma once

#include <QObject>

class QWindow;

// Keeps a top-level window's state as Qt holds it and as the window manager has it in step.
//
// Qt writes a window's initial state (WM_HINTS) only when the program changes the window's state:
// a window minimised through Qt goes on asking to be mapped iconic after the window manager has
// restored it (a taskbar's click), although Qt then holds it as normal. And when the restore
// comes before Qt has taken the window manager's word of the minimise (the program busy for a
// moment), Qt never hears of it and goes on holding the shown window as minimised. Either way,
// hidden and shown again (the main window after a logout and the next sign-in), the window came
// back minimised.
//
// Before each show of a window that Qt holds as not minimised, an iconic initial state is set to
// normal; a window exposed again, after the window manager took it off the screen, while Qt holds
// it as minimised but the window manager as normal is made normal in Qt too.
class WindowStateSync : public QObject
{
    Q_OBJECT

public:
    // Watches every top-level window of the application from now on (X11 only; once is enough).
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WindowStateSync(QObject *parent);

    static void clearIconicInitialState(QWindow *window);
    static bool shownByWindowManager(QWindow *window);
    static void leaveMinimised(QWindow *window);
};
