#include "platform/browser/ShowBrowser.h"

#include "platform/browser/BrowserWindow.h"

#include <QByteArray>
#include <QString>

#include <unistd.h>

void ShowBrowser(WId parent, const char16_t *title, const char16_t *url,
                 std::function<void(const char *)> callback)
{
    auto *window =
        new BrowserWindow(QWidget::find(parent), QString::fromUtf16(title), std::move(callback));
    window->load(QUrl(QString::fromUtf16(url)));
    window->show();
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
