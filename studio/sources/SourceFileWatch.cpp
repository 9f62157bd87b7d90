#include "studio/sources/SourceFileWatch.h"

#include "base/ConfigChecks.h"

#include <QFileInfo>
#include <QTimer>

#include <obs.hpp>

#include <vector>

SourceFileWatch::SourceFileWatch(QObject *parent)
    : QObject(parent)
{
    connect(&watcher, &QFileSystemWatcher::fileChanged, this, &SourceFileWatch::changed);
    connect(&watcher, &QFileSystemWatcher::directoryChanged, this, &SourceFileWatch::changed);
}

void SourceFileWatch::rewatch()
{
    // Taken first: the files are read outside the engine's lock of its source list.
    std::vector<OBSSource> sources;
    obs_enum_sources(
        [](void *list, obs_source_t *source) {
            auto *all = static_cast<std::vector<OBSSource> *>(list);
            all->emplace_back(source);
            obs_source_enum_filters(
                source,
                [](obs_source_t *, obs_source_t *filter, void *list) {
                    static_cast<std::vector<OBSSource> *>(list)->emplace_back(filter);
                },
                all);
            return true;
        },
        &sources);
    QStringList checked;
    for (const OBSSource &source : sources)
        ConfigChecks::emptyUnusableSourceFiles(source.Get(), &checked);

    // The folder too: a file removed and made again as a pipe is a change of the folder only.
    QStringList paths;
    for (const QString &path : qAsConst(checked)) {
        const QFileInfo file(path);
        paths << file.absoluteFilePath() << file.absolutePath();
    }
    paths.removeDuplicates();
    // Only what changed: a path taken off and watched again would miss what happens in between.
    QStringList gone = watcher.files() + watcher.directories();
    QStringList added;
    for (const QString &path : qAsConst(paths)) {
        if (!gone.removeOne(path) && QFileInfo::exists(path))
            added << path;
    }
    if (!gone.isEmpty())
        watcher.removePaths(gone);
    if (!added.isEmpty())
        watcher.addPaths(added);
}

void SourceFileWatch::changed()
{
    // A burst of changes (a file written in pieces) is checked once, as soon as the burst is read.
    if (checkQueued)
        return;
    checkQueued = true;
    QTimer::singleShot(0, this, [this] {
        checkQueued = false;
        rewatch();
    });
}
