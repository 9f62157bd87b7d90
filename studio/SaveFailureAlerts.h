#pragma once

#include <QString>

// Tells the host when a file of the studio could not be saved (a full disk, a folder that turned
// read-only): once per kind of file until a save of that kind succeeds again, so a failing disk
// gives one alert, not one per change. What was not saved stays in memory, and the next change
// saves it again.
//
// The alert shows from the event loop, never inside the save that failed: its modal run must not
// re-enter saving, and a save never waits for the host. The record outlives the main window: the
// saves of the close and of the engine shutdown run while the event loop is ending, when no modal
// run is possible, and the application object shows what is left once the loop has returned
// (showPending()). GUI thread.
class SaveFailureAlerts
{
public:
    enum Kind { SceneCollection, Profile, GlobalConfig };

    // The result of one save of the file of this kind at path.
    static void saved(Kind kind, const QString &path, bool success);
    // Shows the failures not yet shown, one alert after the other, over the active window.
    static void showPending();
};
