#pragma once

#include <QWidget>

#include <functional>

// The web-browser library: shows a page in a modal browser window of its own and hands the
// page's result text back. A page delivers its result by navigating to the program's own result
// address, "morvane:" with the result as query ("morvane://login?data=..."); the result text is
// that query as the address carries it (still percent-encoded).
//
// ShowBrowser returns as soon as the window is shown. The title and the address are copied. The
// callback runs at most once, with a zero-terminated text, on a pool thread (never the GUI
// thread); closing the window, or the parent window going away, before a result arrives means it
// never runs. GUI thread only. The first call loads the browser module (Qt WebEngine); when it
// cannot be loaded, a warning is logged and nothing is shown.
void ShowBrowser(WId parent, const char16_t *title, const char16_t *url,
                 std::function<void(const char *)> callback);

// Qt WebEngine refuses to start as root unless Chromium's sandbox is off. Call before the
// application object is constructed: it adds "--no-sandbox" to QTWEBENGINE_CHROMIUM_FLAGS when
// the process runs as root, and does nothing otherwise.
void prepareBrowserEnvironment();
