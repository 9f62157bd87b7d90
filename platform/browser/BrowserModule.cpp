#include "platform/browser/BrowserModule.h"

#include "platform/browser/BrowserWindow.h"

extern "C" Q_DECL_EXPORT void castrelShowBrowser(WId parent, const char16_t *title,
                                                 const char16_t *url,
                                                 std::function<void(const char *)> callback)
{
    auto *window =
        new BrowserWindow(QWidget::find(parent), QString::fromUtf16(title), std::move(callback));
    window->load(QUrl(QString::fromUtf16(url)));
    window->show();
}

// The entry point must match what ShowBrowser looks up.
static_assert(std::is_same_v<decltype(&castrelShowBrowser), ShowBrowserEntry>);
