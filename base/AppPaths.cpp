#include "base/AppPaths.h"

#include <QDir>

#include <cstring>

namespace {

// The engine's configuration root ($XDG_CONFIG_HOME, else $HOME/.config). Computed here rather
// than through os_get_config_path so that an empty or relative variable never yields a path
// like "/MorvaneCastrel" (and an unset $HOME does not abort the process): the root is then
// unknown and every caller sees a failure.
QString configRoot()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty() && QDir::isAbsolutePath(home))
        return QDir::cleanPath(home + QStringLiteral("/.config"));
    return QString();
}

} // namespace

QString appDataDir()
{
    const QString root = configRoot();
    return root.isEmpty() ? QString() : root + QStringLiteral("/MorvaneCastrel");
}

int get_app_config_path(char *path, size_t size, const char *name)
{
    if (!path || size == 0 || !name)
        return -1;
    const QString root = configRoot();
    if (root.isEmpty())
        return -1;
    const QByteArray full = (root + QLatin1Char('/') + QString::fromUtf8(name)).toUtf8();
    if (size_t(full.size()) >= size)
        return -1;
    std::memcpy(path, full.constData(), size_t(full.size()) + 1);
    return full.size();
}
