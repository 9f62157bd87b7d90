#pragma once

#include "session/AccountInfo.h"

#include <QMap>
#include <QString>

#include <string>

// The saved-account file "ua.byte": one record per account kind, kept as an indented JSON array
// enciphered as a whole with SecurityUtil's DES. The login window owns the per-kind map; this
// store reads it from and writes it to the file, on the GUI thread.
//
// Without a usable key (the setting Security/AccountFileKey: exactly 8 characters, not a weak DES
// key) the store neither reads nor writes the file: it never falls back to clear text. The file
// is written with mode 0600.
class AccountStore
{
public:
    using AccountMap = QMap<int, AccountInfo>;

    // The program's file and key: accountFilePath() and the setting.
    AccountStore();
    AccountStore(QString path, std::string key);

    bool hasUsableKey() const;

    // Fills the map from the file, a later object of one kind replacing an earlier one. Returns
    // the kind (6, 8 or 11) of the last default object of those kinds, whose radio button the
    // login window checks, or 0 when there is none. A missing, unreadable, foreign-key or corrupt
    // file loads nothing.
    int load(AccountMap &accounts) const;

    // Stores the record as the new default of its kind, drops records that have become empty and
    // rewrites the file (a new file renamed over the old one, so a failed write leaves the old
    // file whole). An empty record changes nothing. A failed write is ignored (logged);
    // the map keeps the new state.
    void save(AccountMap &accounts, AccountInfo account) const;

private:
    bool write(const QByteArray &bytes) const;

    QString path_;
    std::string key_;
};
