/*
 * Keeps the saved accounts in one enciphered file. Loading deciphers the bytes, parses the JSON
 * array and merges its records into the caller's map; saving updates that map first and then
 * enciphers and writes all of it. Both directions check the key before touching the file, so
 * without a usable key the map still works for the running program but nothing is kept.
 */
#include "session/AccountStore.h"

#include "base/AppSettings.h"
#include "base/FileUtil.h"
#include "platform/security/SecurityUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtDebug>

// The key is copied here, so a later change of the setting does not reach this object.
AccountStore::AccountStore()
    : AccountStore(
          accountFilePath(),
          AppSettings::instance().value(QStringLiteral("Security/AccountFileKey")).toStdString())
{}

AccountStore::AccountStore(QString path, std::string key)
    : path_(std::move(path))
    , key_(std::move(key))
{}

bool AccountStore::hasUsableKey() const
{
    return SecurityUtil::IsUsableKey(key_);
}

int AccountStore::load(AccountMap &accounts) const
{
    if (!hasUsableKey()) {
        qWarning() << "saved accounts: no usable key configured (Security/AccountFileKey); "
                      "the saved-account file is not read";
        return 0;
    }
    QByteArray cipher;
    readWholeFile(path_, cipher);
    const std::string plain = SecurityUtil::DesDecrypt(cipher.toStdString(), key_);
    // Text that is not JSON gives a null document and so an empty array: the loop does not run and
    // the result is 0.
    const QJsonArray array = QJsonDocument::fromJson(QByteArray::fromStdString(plain)).array();

    int defaultKind = 0;
    for (const QJsonValue &element : array) {
        AccountInfo account;
        account.fromJson(element.toObject());
        accounts.insert(account.AccountType, account);
        // With defaults of kinds 6 and 11 in that order the result is 11; a default of kind 12 is
        // stored but not reported.
        if (account.isdefaultaccount &&
            (account.AccountType == 6 || account.AccountType == 8 || account.AccountType == 11))
            defaultKind = account.AccountType;
    }
    return defaultKind;
}

void AccountStore::save(AccountMap &accounts, AccountInfo account) const
{
    if (account.isEmpty())
        return;
    for (auto it = accounts.begin(); it != accounts.end();) {
        if (it->isEmpty()) {
            it = accounts.erase(it);
        } else {
            // The flag is cleared for every kind, not just the saved one, so the record inserted
            // below ends as the map's single default.
            it->isdefaultaccount = false;
            ++it;
        }
    }
    account.isdefaultaccount = true;
    accounts.insert(account.AccountType, account);

    if (!hasUsableKey()) {
        qWarning() << "saved accounts: no usable key configured (Security/AccountFileKey); "
                      "the saved-account file is not written";
        return;
    }
    QJsonArray array;
    // One object serves all records because toJson sets the same twelve members each time, leaving
    // nothing of the previous record.
    QJsonObject object;
    for (const AccountInfo &record : qAsConst(accounts)) {
        record.toJson(object);
        array.append(object);
    }
    const QByteArray json = QJsonDocument(array).toJson(QJsonDocument::Indented);
    const std::string cipher = SecurityUtil::DesEncrypt(json.toStdString(), key_);
    if (!write(QByteArray::fromStdString(cipher)))
        qWarning() << "saved accounts: cannot write" << path_;
}

bool AccountStore::write(const QByteArray &bytes) const
{
    // A failed write (a full disk) leaves the saved accounts as they were. The file holds
    // tickets: the new one is owner-only before any byte of it is written.
    return replaceFileContent(path_, bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
