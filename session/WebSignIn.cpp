/*
 * Builds the providers' sign-in addresses from the settings and helps the login window to receive
 * the result: makeBrowserCallback leads the browser's text to the window, and hexToBytes unpacks
 * the payload before it is decrypted.
 */
#include "session/WebSignIn.h"

#include "base/AppSettings.h"
#include "session/loginwindow.h"

#include <cstdlib>

namespace {

QString setting(const char *key)
{
    return AppSettings::instance().value(QLatin1String(key));
}

} // namespace

QString qqLoginUrl()
{
    return setting("WebLogin/QQBase") +
           QStringLiteral("/oauth2.0/authorize?response_type=code&client_id=") +
           setting("WebLogin/QQClientId") + QStringLiteral("&redirect_uri=") +
           setting("WebLogin/PlatformSite") + QStringLiteral("/login/qqLogin&state=accessinapp");
}

QString wechatLoginUrl()
{
    return setting("WebLogin/WechatBase") + QStringLiteral("/connect/qrconnect?appid=") +
           setting("WebLogin/WechatClientId") + QStringLiteral("&redirect_uri=") +
           setting("WebLogin/PlatformSite") +
           QStringLiteral("/login/weixinLogin&response_type=code&scope=snsapi_login"
                          "&state=accessinapp#wechat_redirect");
}

QString weiboLoginUrl()
{
    return setting("WebLogin/WeiboBase") + QStringLiteral("/oauth2/authorize?client_id=") +
           setting("WebLogin/WeiboClientId") + QStringLiteral("&response_type=code&redirect_uri=") +
           setting("WebLogin/PlatformSite") + QStringLiteral("/login/weiboLogin&state=accessinapp");
}

void hexToBytes(const QByteArray &hex, std::string &out)
{
    // Steps by digit pairs: "4a4B7" gives the bytes 0x4a, 0x4b and 0x07, the last from mid()
    // returning the single digit that is left.
    for (int i = 0; i < hex.size(); i += 2) {
        const std::string pair = hex.mid(i, 2).toStdString();
        out.push_back(static_cast<char>(std::strtol(pair.c_str(), nullptr, 16) & 0xff));
    }
}

std::function<void(const char *)> makeBrowserCallback(loginwindow *window)
{
    // Made while the window exists; the callback passes the guard on without looking inside, and
    // onBrowserLoginData tests it later on the GUI thread.
    QPointer<loginwindow> guard(window);
    return [guard](const char *text) {
        loginwindow::onBrowserLoginData(guard, text);
    };
}
