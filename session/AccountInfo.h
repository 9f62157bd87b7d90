#pragma once

#include <QJsonObject>
#include <QString>

#include <string>

// One platform account: what the host typed, what the platform returned at sign-in, and the
// flags of the saved-account list. A plain value; copies are independent and may cross threads.
// Byte strings hold UTF-8 text where they hold text.
class AccountInfo
{
public:
    // A login_protos::LoginType: 6 phone and SMS code, 8 Telvar passport, 11 Quellin passport;
    // 12 means that no kind was chosen.
    int AccountType = 12;
    std::string Username;       // account name, or the phone number for kind 6
    std::string Password;       // password, or the SMS code for kind 6
    std::string deviceid;       // carried and saved, never set by the program
    bool isautologin = false;   // sign in with the saved ticket at program start
    bool isrememberpwd = false; // keep the password after sign-in
    bool isguest = false;       // the chat server's guest sign-in; never saved
    std::string uuid;           // the platform's user id
    std::string Nickname;
    std::string token;             // session token
    std::string AccessToken;       // the ticket: signs in without password, authorises going live
    bool isdefaultaccount = false; // the record the login window shows first
    std::string HeadPic;           // avatar picture address

    // True when the seven strings but HeadPic are empty and the three saved flags are false;
    // AccountType, isguest and HeadPic are not looked at.
    bool isEmpty() const;
    // Back to kind 12 with what isEmpty looks at emptied; HeadPic and isguest are kept.
    void clear();

    // Overwrites the twelve saved fields from the object; a missing or mistyped member reads as
    // 0 (AccountType), "" or false. isguest is left as it is.
    void fromJson(const QJsonObject &object);
    // Sets the twelve saved members in the object (isguest has none); other members stay.
    void toJson(QJsonObject &object) const;

    std::string getUsername() const { return Username; }
    std::string getPassword() const { return Password; }
    std::string getUuid() const { return uuid; }
    std::string getAccessToken() const { return AccessToken; }
};

// The saved-account file "ua.byte" in appDataDir().
QString accountFilePath();
