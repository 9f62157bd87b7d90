/*
 * Copies an account record field by field between its in-memory form and a JSON object, and tests
 * or resets it. The two conversions use the same member names, so a new saved field has to be
 * added to both or it is lost on a round trip. The reset empties each field that the emptiness
 * test looks at, so a reset record counts as empty.
 */
#include "session/AccountInfo.h"

#include "base/AppPaths.h"

#include <QJsonValue>

namespace {

std::string bytes(const QJsonObject &object, const char *name)
{
    return object.value(QLatin1String(name)).toString().toStdString();
}

QString text(const std::string &value)
{
    return QString::fromStdString(value);
}

} // namespace

bool AccountInfo::isEmpty() const
{
    return Username.empty() && Password.empty() && deviceid.empty() && uuid.empty() &&
           Nickname.empty() && token.empty() && AccessToken.empty() && !isautologin &&
           !isrememberpwd && !isdefaultaccount;
}

void AccountInfo::clear()
{
    // The assignment below resets the whole object, so these two are set aside first and put back;
    // a field added to the class is reset without a change here.
    const std::string keptHeadPic = HeadPic;
    const bool keptGuest = isguest;
    *this = AccountInfo();
    HeadPic = keptHeadPic;
    isguest = keptGuest;
}

void AccountInfo::fromJson(const QJsonObject &object)
{
    // A kind that is missing, a string or not a whole number reads as 0, not as the class default
    // 12.
    AccountType = object.value(QLatin1String("AccountType")).toInt(0);
    Username = bytes(object, "Username");
    Password = bytes(object, "Password");
    deviceid = bytes(object, "deviceid");
    isautologin = object.value(QLatin1String("isautologin")).toBool(false);
    isrememberpwd = object.value(QLatin1String("isrememberpwd")).toBool(false);
    uuid = bytes(object, "uuid");
    Nickname = bytes(object, "Nickname");
    token = bytes(object, "token");
    AccessToken = bytes(object, "AccessToken");
    isdefaultaccount = object.value(QLatin1String("isdefaultaccount")).toBool(false);
    HeadPic = bytes(object, "HeadPic");
}

void AccountInfo::toJson(QJsonObject &object) const
{
    object.insert(QLatin1String("AccountType"), AccountType);
    object.insert(QLatin1String("Username"), text(Username));
    object.insert(QLatin1String("Password"), text(Password));
    object.insert(QLatin1String("deviceid"), text(deviceid));
    object.insert(QLatin1String("isautologin"), isautologin);
    object.insert(QLatin1String("isrememberpwd"), isrememberpwd);
    object.insert(QLatin1String("uuid"), text(uuid));
    object.insert(QLatin1String("Nickname"), text(Nickname));
    object.insert(QLatin1String("token"), text(token));
    object.insert(QLatin1String("AccessToken"), text(AccessToken));
    object.insert(QLatin1String("isdefaultaccount"), isdefaultaccount);
    object.insert(QLatin1String("HeadPic"), text(HeadPic));
}

QString accountFilePath()
{
    return appDataDir() + QStringLiteral("/ua.byte");
}
