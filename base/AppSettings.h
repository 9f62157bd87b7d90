#pragma once

#include <QHash>
#include <QReadWriteLock>
#include <QString>

// The program's site settings: server addresses, client ids, keys and passwords. They live in one
// INI file (docs/settings.md lists the keys) so that none of them is compiled in. The file is
// "castrel.ini" beside the executable, or the file named by $CASTREL_SETTINGS.
class AppSettings
{
public:
    static AppSettings &instance();

    // Reads the file again; missing keys read as empty.
    void load(const QString &path = QString());
    QString filePath() const;

    QString value(const QString &key) const;
    int intValue(const QString &key, int fallback = 0) const;
    bool contains(const QString &key) const;
    // Overrides one key in memory only; the file is never written.
    void setValue(const QString &key, const QString &value);

    static QString defaultFilePath();

private:
    AppSettings() = default;

    mutable QReadWriteLock lock_; // guards path_ and values_
    QString path_;
    QHash<QString, QString> values_;
    bool loaded_ = false;
};
