#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <string>

class loginwindow;

// The providers' authorisation addresses of the web sign-in. Bases, client ids and the platform
// web site (where the providers send the browser back) are settings; the redirect address goes
// into the query as it is.
QString qqLoginUrl();
QString wechatLoginUrl();
QString weiboLoginUrl();

// Appends the bytes of hexadecimal text, two digits per byte (either case); an odd last digit is
// read alone. A pair that is no hex number reads as far as it is one (nothing read gives 0).
void hexToBytes(const QByteArray &hex, std::string &out);

// The browser's result callback for a login window; it holds the window only through a guarded
// pointer, so a result after the window has gone does nothing.
std::function<void(const char *)> makeBrowserCallback(loginwindow *window);
