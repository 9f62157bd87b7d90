#pragma once

#include <QWidget>

#include <functional>

// The browser module (libcastrel_browser.so) holds everything that needs Qt WebEngine, so that
// the program loads that library only when a host opens a web sign-in. Its one entry point has
// ShowBrowser's contract (ShowBrowser.h) and C linkage, so that it can be looked up by name.
using ShowBrowserEntry = void (*)(WId parent, const char16_t *title, const char16_t *url,
                                  std::function<void(const char *)> callback);

inline constexpr char showBrowserEntryName[] = "castrelShowBrowser";
inline constexpr char browserModuleName[] = "castrel_browser";
