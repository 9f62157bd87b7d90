#pragma once

#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <obs.hpp>

// Watches the files the engine's sources read, and their folders. libobs reloads a shown picture
// or text file about once a second when it changed on disk, on its graphics thread: a file swapped
// for a named pipe (or grown beyond its bound) would block that thread for good. A change seen
// here checks the files of the sources that name the changed file or folder again at once
// (ConfigChecks::emptyUnusableSourceFiles) and empties a file that can no longer be used before the
// engine looks again. A change the engine looks at before this check has run stays a race. A
// network mount that stops answering stays out of reach: the check's own look at the file waits on
// it too.
class SourceFileWatch : public QObject
{
    Q_OBJECT

public:
    explicit SourceFileWatch(QObject *parent = nullptr);

    // Checks the files of every source the engine has now and watches them. GUI thread; call it
    // after sources were loaded, added or edited.
    void rewatch();

private:
    struct Watched
    {
        OBSWeakSource source;
        QStringList paths; // its files and their folders
    };

    void changed(const QString &path);
    void check(const std::vector<OBSSource> &sources);
    void watchPaths();

    QFileSystemWatcher watcher;
    // By the engine's source; the weak reference tells whether it still is that source.
    QHash<obs_source_t *, Watched> watched;
    QSet<QString> changedPaths;
};
