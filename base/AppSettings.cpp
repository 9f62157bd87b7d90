/*
 * Holds the site settings as one in-memory table, read from the INI file on the first instance()
 * call. Readers share the lock, and load() parses the file before taking it for writing, so they
 * wait only for the swap.
 */
#include "base/AppSettings.h"

#include <QCoreApplication>
#include <QSettings>

AppSettings &AppSettings::instance()
{
    static AppSettings settings;
    {
        // The block releases the read lock before load() takes the write lock; holding both would
        // deadlock.
        QReadLocker locker(&settings.lock_);
        if (settings.loaded_)
            return settings;
    }
    settings.load();
    return settings;
}

QString AppSettings::defaultFilePath()
{
    const QString fromEnv = qEnvironmentVariable("CASTREL_SETTINGS");
    if (!fromEnv.isEmpty())
        return fromEnv;
    // Needs the application object, unlike the environment variable above.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/castrel.ini");
}

void AppSettings::load(const QString &path)
{
    const QString file = path.isEmpty() ? defaultFilePath() : path;
    QSettings ini(file, QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    QHash<QString, QString> values;
    for (const QString &key : ini.allKeys())
        values.insert(key, ini.value(key).toString());

    QWriteLocker locker(&lock_);
    path_ = file;
    // Replaces the whole table, so overrides made by setValue() are lost on a reload.
    values_ = std::move(values);
    loaded_ = true;
}

QString AppSettings::filePath() const
{
    QReadLocker locker(&lock_);
    return path_;
}

QString AppSettings::value(const QString &key) const
{
    QReadLocker locker(&lock_);
    return values_.value(key);
}

int AppSettings::intValue(const QString &key, int fallback) const
{
    bool ok = false;
    const int v = value(key).toInt(&ok);
    // "80" gives 80; a missing key, an empty text or "80s" gives the fallback.
    return ok ? v : fallback;
}

bool AppSettings::contains(const QString &key) const
{
    QReadLocker locker(&lock_);
    return values_.contains(key);
}

void AppSettings::setValue(const QString &key, const QString &value)
{
    QWriteLocker locker(&lock_);
    values_.insert(key, value);
    loaded_ = true;
}
