/*
 * Saves JSON through replaceFileContent(), first the backup and then the file itself, while a
 * config_t goes to libobs's own writer once a room check has passed.
 */
#include "base/SafeSave.h"

#include "base/AppPaths.h"
#include "base/FileUtil.h"

#include <QFile>
#include <QStorageInfo>

#include <util/base.h>

#include <sys/resource.h>

namespace {

// Far more than any configuration file of the program takes.
constexpr qint64 configRoom = 1024 * 1024;

bool hasRoom(const QString &folder, qint64 bytes)
{
    rlimit limit{};
    // RLIM_INFINITY needs its own test: cast to qint64 it becomes -1, which is below the wanted
    // size and would refuse the save.
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        qint64(limit.rlim_cur) < bytes)
        return false;
    const QStorageInfo storage(folder);
    return !storage.isValid() || storage.bytesAvailable() >= bytes;
}

} // namespace

bool saveJsonSafely(obs_data_t *data, const char *path)
{
    const char *json = obs_data_get_json(data);
    if (!json)
        return false;
    const QString file = QString::fromUtf8(path);
    QFile old(file);
    if (old.open(QIODevice::ReadOnly)) {
        const QByteArray previous = old.readAll();
        old.close();
        // The backup has to be complete before the file is replaced, so a failure here leaves the
        // current file untouched.
        if (!replaceFileContent(file + QStringLiteral(".bak"), previous))
            return false;
    }
    return replaceFileContent(file, QByteArray(json));
}

int saveConfigSafely(config_t *config)
{
    if (!hasRoom(appDataDir(), configRoom)) {
        blog(LOG_WARNING, "no room to save a configuration file; it keeps its old content");
        return CONFIG_ERROR;
    }
    return config_save_safe(config, "tmp", nullptr);
}
