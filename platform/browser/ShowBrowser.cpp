#include "platform/browser/ShowBrowser.h"

#include "platform/browser/BrowserModule.h"

#include <QByteArray>
#include <QFileInfo>
#include <QLibrary>
#include <QString>

#include <dlfcn.h>
#include <unistd.h>

namespace {

// The module lies beside the library that holds this code (the program's folder once installed,
// the build's binary folder for the tests).
QString modulePath()
{
    Dl_info info = {};
    if (dladdr(reinterpret_cast<void *>(&ShowBrowser), &info) == 0 || !info.dli_fname)
        return QString::fromLatin1(browserModuleName);
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + QLatin1Char('/') +
           QString::fromLatin1(browserModuleName);
}

ShowBrowserEntry loadEntry()
{
    // Never unloaded: its windows and Qt WebEngine's threads live on.
    static QLibrary module(modulePath());
    auto entry = reinterpret_cast<ShowBrowserEntry>(module.resolve(showBrowserEntryName));
    if (!entry)
        qWarning("the web sign-in's browser module did not load: %s",
                 qUtf8Printable(module.errorString()));
    return entry;
}

} // namespace

void ShowBrowser(WId parent, const char16_t *title, const char16_t *url,
                 std::function<void(const char *)> callback)
{
    // Qt WebEngine (a large library with many dependencies) is loaded at the first web sign-in,
    // not at every start of the program.
    static const ShowBrowserEntry entry = loadEntry();
    if (entry)
        entry(parent, title, url, std::move(callback));
}

void prepareBrowserEnvironment()
{
    if (geteuid() != 0)
        return;
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains("--no-sandbox"))
        return;
    if (!flags.isEmpty())
        flags.append(' ');
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.append("--no-sandbox"));
}
