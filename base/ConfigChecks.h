#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

#include <obs.h>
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

// What the engine makes of a file a source reads: a picture is decoded whole, every frame of an
// animation at once; a text is laid out whole; any other file is read as a stream.
enum class FileUse { Stream, Picture, Text };

// The largest files the engine is handed: a text file of the few thousand characters a text
// source shows, a picture file (libobs reads a GIF whole into memory), and a picture's decoded
// size, width x height x frames (4 bytes a pixel: 256 MiB) with each side at most 16384.
constexpr qint64 maxTextFileBytes = 32 * 1024;
constexpr qint64 maxPictureFileBytes = 256 * 1024 * 1024;
constexpr qint64 maxPicturePixels = 64 * 1024 * 1024;
constexpr int maxPictureSide = 16384;

// How a source of this id (unversioned or versioned) uses the file of this setting.
FileUse sourceFileUse(const char *sourceId, const char *key);

// Checks a file a source is to read, before the engine or a dialog opens it. value is the setting
// as the engine takes it: a path, or a media address as FFmpeg reads it (a path as it stands,
// "file:" followed by a path taken literally, protocols that wrap another address). A missing
// file or an empty value passes (a drive may be away for now). Otherwise warning.log names the
// source and the file, and the result says in the host's words why it cannot be used: a file
// that is no regular file (opening a named pipe waits for a writer, a device may never end, a
// folder is no picture), an address that reads one of the program's own descriptors, or a file
// beyond the bounds above. libobs opens a source's file on the thread that sets the source up (the
// GUI thread for pictures and text files), on the graphics thread when it reloads a changed file
// or on the media thread that its shutdown waits for. Empty when the file may be used.
QString refuseSourceFile(const char *sourceName, const QString &value, FileUse use);

// Empties, in a saved source (or a scene collection's "sources") before the engine loads it, every
// file the engine would open that refuseSourceFile refuses: by the source's "id" and its
// "versioned_id" (the engine creates by the latter), in its "filters" (each one a saved source of
// any kind) and in a slideshow's list (an entry naming such a file, or a folder holding one, is
// left out). Each with a warning. Returns how many were emptied.
int emptyUnusableSourceFiles(obs_data_t *source, QStringList *checked = nullptr);
int emptyUnusableSourceFiles(obs_data_array_t *sources, QStringList *checked = nullptr);

// The same for a source the engine has (its own files, not its filters'): an emptied file reaches
// the source by an update (libobs applies a video source's update on its graphics thread at the
// next frame). checked, when given, receives every local path looked at.
int emptyUnusableSourceFiles(obs_source_t *source, QStringList *checked = nullptr);

} // namespace ConfigChecks
