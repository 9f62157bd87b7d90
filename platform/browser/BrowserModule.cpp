#include "platform/browser/BrowserModule.h"

#include "platform/browser/BrowserWindow.h"

#include <QCoreApplication>

extern "C" Q_DECL_EXPORT void castrelShowBrowser(WId parent, const char16_t *title,
                                                 const char16_t *url,
                                                 std::function<void(const char *)> callback)
{
    // The web view needs a window that can compose with OpenGL; the program's other windows stay
    // pure raster (the application object sets that).
    const bool rasterOnly = QCoreApplication::testAttribute(Qt::AA_ForceRasterWidgets);
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets, false);
    auto *window =
        new BrowserWindow(QWidget::find(parent), QString::fromUtf16(title), std::move(callback));
    window->load(QUrl(QString::fromUtf16(url)));
    window->show();
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets, rasterOnly);
}

// The entry point must match what ShowBrowser looks up.
static_assert(std::is_same_v<decltype(&castrelShowBrowser), ShowBrowserEntry>);
