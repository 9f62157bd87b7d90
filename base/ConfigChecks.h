#pragma once

#include <QRect>
#include <QString>

#include <obs-data.h>
#include <util/config-file.h>

// Checks of the values the program reads from its files, made once they are read and before any
// of them reaches the engine or a window: a file may be cut short, edited by hand or written by
// someone else. A value out of its range gives way to the key's default and a warning in the log
// names the file, section and key. docs/startup-on-linux.md lists the ranges.
namespace ConfigChecks {

// basic.ini, once its defaults are registered: out-of-range values are removed from the
// configuration in memory (the file changes only when the profile is next saved).
void checkProfile(config_t *profile);

// global.ini, once its defaults are registered.
void checkGlobal(config_t *global);

// The main window's geometry from global.ini's saved one, made to fit a screen: a position off
// every screen becomes (0, 0); a size larger than the screen or not above zero gives way to
// defaultSize, centred on the screen; and the window is moved so that it lies wholly on it.
QRect windowGeometry(const QRect &saved, const QSize &defaultSize);

// Bounds the transforms of every scene's items (position, scale, rotation, bounds, crop) and the
// scenes' own sizes in a scene collection's "sources", before the engine loads them: the
// engine's renderer takes them as they are. Returns how many items or scenes were changed.
int boundSceneTransforms(obs_data_array_t *sources);

// True when a source may read the file at path: a regular file (links followed), and an empty or
// missing path (a drive may be away for now). Otherwise warning.log names the source and the
// file: opening a named pipe waits for a writer, a device may never end and a folder is no
// picture, and the engine opens a source's file on the thread that sets the source up (the GUI
// thread for pictures and text files) or on the media thread that its shutdown waits for.
bool keepRegularFile(const char *sourceName, const QString &path);

// Empties, in a saved source (or a scene collection's "sources") before the engine loads it, every
// picture, media and text file that is no regular file, each with a warning. Returns how many
// were emptied.
int emptyUnusableSourceFiles(obs_data_t *source);
int emptyUnusableSourceFiles(obs_data_array_t *sources);

} // namespace ConfigChecks
