#pragma once

#include <QFileSystemWatcher>
#include <QObject>

// Watches the files the engine's sources read, and their folders. libobs reloads a shown picture
// or text file about once a second when it changed on disk, on its graphics thread: a file swapped
// for a named pipe (or grown beyond its bound) would block that thread for good. A change seen
// here checks every source's files again at once (ConfigChecks::emptyUnusableSourceFiles) and
// empties a file that can no longer be used before the engine looks again. A change the engine
// looks at before this check has run stays a race. A network mount that stops answering stays out
// of reach: the check's own look at the file waits on it too.
class SourceFileWatch : public QObject
{
    Q_OBJECT

public:
    explicit SourceFileWatch(QObject *parent = nullptr);

    // Checks the files of every source the engine has now and watches them. GUI thread; call it
    // after sources were loaded, added or edited.
    void rewatch();

private:
    void changed();

    QFileSystemWatcher watcher;
    bool checkQueued = false;
};
