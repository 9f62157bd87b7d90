#include "studio/sources/SourceFileWatch.h"

#include "base/ConfigChecks.h"

#include <QFileInfo>
#include <QTimer>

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
    watched.clear();
    check(sources);
}

void SourceFileWatch::check(const std::vector<OBSSource> &sources)
{
    for (const OBSSource &source : sources) {
        QStringList checked;
        ConfigChecks::emptyUnusableSourceFiles(source.Get(), &checked);
        // The folder too: a file removed and made again as a pipe is a change of the folder only.
        QStringList paths;
        for (const QString &path : qAsConst(checked)) {
            const QFileInfo file(path);
            paths << file.absoluteFilePath() << file.absolutePath();
        }
        paths.removeDuplicates();
        if (paths.isEmpty())
            watched.remove(source.Get());
        else
            watched.insert(source.Get(), {OBSGetWeakRef(source.Get()), paths});
    }
    watchPaths();
}

void SourceFileWatch::watchPaths()
{
    QSet<QString> wanted;
    for (const Watched &entry : qAsConst(watched)) {
        for (const QString &path : entry.paths)
            wanted.insert(path);
    }
    // Only what changed: a path taken off and watched again would miss what happens in between.
    QStringList gone;
    for (const QString &path : watcher.files() + watcher.directories()) {
        if (!wanted.remove(path))
            gone << path;
    }
    if (!gone.isEmpty())
        watcher.removePaths(gone);
    QStringList added;
    for (const QString &path : qAsConst(wanted)) {
        if (QFileInfo::exists(path))
            added << path;
    }
    if (!added.isEmpty())
        watcher.addPaths(added);
}

void SourceFileWatch::changed(const QString &path)
{
    // A burst of changes (a file written in pieces) is checked once, as soon as the burst is read.
    const bool queued = !changedPaths.isEmpty();
    changedPaths.insert(path);
    if (queued)
        return;
    QTimer::singleShot(0, this, [this] {
        std::vector<OBSSource> affected;
        for (auto it = watched.begin(); it != watched.end();) {
            OBSSource source = OBSGetStrongRef(it.value().source);
            if (source.Get() != it.key()) { // gone, or another source at its address
                it = watched.erase(it);
                continue;
            }
            for (const QString &watchedPath : qAsConst(it.value().paths)) {
                if (changedPaths.contains(watchedPath)) {
                    affected.push_back(source);
                    break;
                }
            }
            ++it;
        }
        changedPaths.clear();
        check(affected);
    });
}
