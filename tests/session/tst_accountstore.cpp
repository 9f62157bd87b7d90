// The account record's JSON form and the saved-account file "ua.byte".
#include "base/AppSettings.h"
#include "platform/security/SecurityUtil.h"
#include "session/AccountStore.h"
#include "session/loginwindow.h"
#include "support/FileSizeLimit.h"
#include "support/TestConfigRoot.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRadioButton>
#include <QtTest>

namespace {

// Shared by the stores under test and the two helpers below, so a test can read and plant the file
// without going through AccountStore.
const std::string key = "Kv7pQ2zA";

// The password is derived from the user name, so account(8, "host01") has "pw-host01", which later
// checks rely on.
AccountInfo account(int type, const std::string &user, bool rememberPassword = false)
{
    AccountInfo record;
    record.AccountType = type;
    record.Username = user;
    record.Password = "pw-" + user;
    record.isrememberpwd = rememberPassword;
    return record;
}

// A file that is missing or cannot be opened reads as empty, so the tests check for existence
// separately where it matters.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY returns from the function it stands in, which is why this helper is void. On failure the
// test is marked as failed, but its body goes on after the call.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The file's content as JSON, decrypted with the key.
QJsonArray fileArray(const QString &path)
{
    // Text that does not parse as JSON gives an empty array, so a bad file shows up as a wrong
    // size and not as a crash.
    const std::string plain = SecurityUtil::DesDecrypt(readFile(path).toStdString(), key);
    return QJsonDocument::fromJson(QByteArray::fromStdString(plain)).array();
}

// Plants contents in the store's own encrypted form that a normal save would not be asked for,
// such as a bare number among the objects or a record without its type.
void writeArray(const QString &path, const QJsonArray &array)
{
    const QByteArray json = QJsonDocument(array).toJson();
    writeFile(path, QByteArray::fromStdString(SecurityUtil::DesEncrypt(json.toStdString(), key)));
}

// Reaches the login window's two store members.
class StoreWindow : public loginwindow
{
public:
    StoreWindow()
        : loginwindow(false)
    {
        // The buttons carry the object names that checked() looks up. Radio buttons with the same
        // parent normally uncheck each other; with that switched off, a second button checked by
        // mistake stays visible to the test. The window owns them as their parent.
        for (const char *name : {"mobileAccount", "telvarAccount", "quellinAccount"}) {
            auto *button = new QRadioButton(this);
            button->setObjectName(QLatin1String(name));
            button->setAutoExclusive(false);
        }
    }
    using loginwindow::accountMap;
    using loginwindow::loadAccounts;
    using loginwindow::saveAccount;
    // The name must be one of the three created above, because the result of findChild is used
    // without a null check.
    bool checked(const char *name) const
    {
        return findChild<QRadioButton *>(QLatin1String(name))->isChecked();
    }
};

} // namespace

class tst_AccountStore : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before each test function and each data row, so every one starts with a
    // fresh directory and no account file.
    void init();
    void jsonForm();
    void clearKeepsHeadPicAndIsEmpty();
    void saveEmptyChangesNothing();
    void saveKeepsOneDefaultAndDropsEmptyRecords();
    void loadTakesTheLaterObjectAndMissingTypeAsZero();
    void wrongKeyLoadsNothingAndNextSaveOverwrites();
    void fullDiskKeepsTheSavedAccounts();
    void corruptFileLoadsNothing_data();
    void corruptFileLoadsNothing();
    void noKeyNeitherReadsNorWrites();
    void loginWindowMembersUseTheSettingAndRadioButtons();

private:
    std::unique_ptr<TestConfigRoot> root_;
    QString path_;
};

void tst_AccountStore::init()
{
    root_.reset(); // restores the variable before the next root sets it
    root_ = std::make_unique<TestConfigRoot>();
    // The path depends on the configuration root, so it is taken only after the new root is in
    // place. The checks below make sure that the tests write inside that root.
    path_ = accountFilePath();
    QVERIFY(path_.startsWith(root_->appDataDir() + "/"));
    QVERIFY(path_.endsWith("/ua.byte"));
}

void tst_AccountStore::jsonForm()
{
    AccountInfo full = account(11, "名字");
    full.deviceid = "dev";
    full.isautologin = true;
    full.uuid = "10001";
    full.Nickname = "主播";
    full.token = "tok";
    full.AccessToken = "tick";
    full.isdefaultaccount = true;
    full.HeadPic = "http://127.0.0.1/a.png";
    full.isguest = true;

    // The target object is not empty beforehand: toJson has to overwrite Username and leave the
    // member it does not know alone.
    QJsonObject object{{"other", 1}, {"Username", "replaced"}};
    full.toJson(object);
    QCOMPARE(object.size(), 13); // twelve members and the foreign one
    QVERIFY(!object.contains("isguest"));
    QCOMPARE(object.value("AccountType").toInt(), 11);
    QCOMPARE(object.value("Username").toString(), QStringLiteral("名字"));
    QVERIFY(object.value("isautologin").isBool());

    AccountInfo read;
    read.fromJson(object);
    // The guest flag is not part of the JSON, so a fresh record keeps its initial false even
    // though the source record had it set.
    QVERIFY(!read.isguest);
    QCOMPARE(read.Username, full.Username);
    QCOMPARE(read.Nickname, full.Nickname);
    QCOMPARE(read.AccessToken, full.AccessToken);
    QCOMPARE(read.HeadPic, full.HeadPic);
    QVERIFY(read.isautologin && read.isdefaultaccount && !read.isrememberpwd);

    // Missing and mistyped members: type 0 (not 12), empty strings, false.
    AccountInfo fallback = full;
    // Starts from a fully filled record, which proves that fromJson resets members the object
    // lacks: the type goes from 11 to 0. The number 5 is not converted to text, and "yes" does not
    // count as true.
    fallback.fromJson(QJsonObject{{"Username", 5}, {"isautologin", "yes"}});
    QCOMPARE(fallback.AccountType, 0);
    QVERIFY(fallback.Username.empty() && fallback.HeadPic.empty());
    QVERIFY(!fallback.isautologin);
    QVERIFY(fallback.isguest); // left as it was
}

void tst_AccountStore::clearKeepsHeadPicAndIsEmpty()
{
    AccountInfo record = account(8, "host01", true);
    record.HeadPic = "pic";
    record.isguest = true;
    QVERIFY(!record.isEmpty());
    record.clear();
    // 12 is the type a cleared record has, unlike the 0 that fromJson gives for a missing type.
    // The picture and the guest flag survive clear() and do not keep the record from being empty.
    QCOMPARE(record.AccountType, 12);
    QCOMPARE(record.HeadPic, std::string("pic"));
    QVERIFY(record.isguest);
    QVERIFY(record.isEmpty());
    QVERIFY(AccountInfo().isEmpty());
    // A single flag is enough to make a record count as filled, even without a name or password.
    AccountInfo flagOnly;
    flagOnly.isautologin = true;
    QVERIFY(!flagOnly.isEmpty());
}

void tst_AccountStore::saveEmptyChangesNothing()
{
    const AccountStore store(path_, key);
    AccountStore::AccountMap accounts;
    store.save(accounts, account(6, "13800000000"));
    const QByteArray before = readFile(path_);

    // Only the type and picture are set, neither of which counts as content. Without the early
    // exit, kind 8 would be added and would take the default mark from kind 6.
    AccountInfo empty;
    empty.AccountType = 8;
    empty.HeadPic = "only a picture";
    store.save(accounts, empty);
    QCOMPARE(accounts.size(), 1);
    QVERIFY(accounts.value(6).isdefaultaccount);
    QCOMPARE(readFile(path_), before);
}

void tst_AccountStore::saveKeepsOneDefaultAndDropsEmptyRecords()
{
    const AccountStore store(path_, key);
    AccountStore::AccountMap accounts;
    // Each save makes the saved record the default, and the map holds one record per type. The
    // last save of type 8 therefore replaces "old-telvar", takes the mark over from type 11 and
    // leaves types 6 and 8.
    store.save(accounts, account(8, "old-telvar"));
    store.save(accounts, account(6, "13800000000"));
    store.save(accounts, account(11, "quellin"));
    accounts[11].clear(); // became empty: dropped at the next save
    store.save(accounts, account(8, "host01"));

    QCOMPARE(accounts.keys(), (QList<int>{6, 8}));
    QVERIFY(!accounts.value(6).isdefaultaccount);
    QVERIFY(accounts.value(8).isdefaultaccount);
    QCOMPARE(accounts.value(8).Username, std::string("host01"));

    // Reads the file directly, so the result does not depend on load() undoing a mistake made by
    // save(). The records stand in ascending order of type.
    const QJsonArray saved = fileArray(path_);
    QCOMPARE(saved.size(), 2);
    QCOMPARE(saved.at(0).toObject().value("AccountType").toInt(), 6);
    QCOMPARE(saved.at(1).toObject().value("Username").toString(), QStringLiteral("host01"));
    int defaults = 0;
    for (const QJsonValue &value : saved)
        defaults += value.toObject().value("isdefaultaccount").toBool() ? 1 : 0;
    QCOMPARE(defaults, 1);

    // Only the owner may read and write. Qt reports the rights of the current user as well as
    // those of the owner, so the same two rights appear twice when both are one person.
    QCOMPARE(QFile::permissions(path_), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadUser | QFileDevice::WriteUser);
    QVERIFY(!readFile(path_).contains("host01"));
}

void tst_AccountStore::loadTakesTheLaterObjectAndMissingTypeAsZero()
{
    QJsonObject first, second, untyped;
    account(8, "first").toJson(first);
    // The first record of type 8 has the default mark and is then replaced by the second, which
    // has none. load() still returns 8, so the mark counts even when its record is overwritten.
    first.insert("isdefaultaccount", true);
    account(8, "second").toJson(second);
    account(6, "untyped").toJson(untyped);
    untyped.remove("AccountType");
    // A non-object element reads as an empty object: kind 0, replaced by the later one.
    writeArray(path_, {QJsonValue(42), first, second, untyped});

    AccountStore::AccountMap accounts;
    QCOMPARE(AccountStore(path_, key).load(accounts), 8);
    QCOMPARE(accounts.keys(), (QList<int>{0, 8}));
    QCOMPARE(accounts.value(8).Username, std::string("second"));
    QCOMPARE(accounts.value(0).Username, std::string("untyped"));
    QVERIFY(!accounts.value(8).isguest);
}

void tst_AccountStore::wrongKeyLoadsNothingAndNextSaveOverwrites()
{
    // This store uses another key of the same length, so the file is well formed but cannot be
    // read with the test's own key.
    AccountStore::AccountMap foreign;
    AccountStore(path_, "Other123").save(foreign, account(8, "foreign"));

    const AccountStore store(path_, key);
    AccountStore::AccountMap accounts;
    QCOMPARE(store.load(accounts), 0);
    QVERIFY(accounts.isEmpty());

    store.save(accounts, account(11, "mine"));
    // Exactly one record remains: the unreadable content is neither merged nor kept.
    const QJsonArray saved = fileArray(path_);
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.at(0).toObject().value("Username").toString(), QStringLiteral("mine"));
}

// A save that cannot be written whole leaves the old file, byte for byte, and no stray file.
void tst_AccountStore::fullDiskKeepsTheSavedAccounts()
{
    const AccountStore store(path_, key);
    AccountStore::AccountMap accounts;
    store.save(accounts, account(6, "13800000000"));
    store.save(accounts, account(8, "host01", true));
    const QByteArray before = readFile(path_);
    // The old file has to be larger than the limit below. Otherwise a save that wrote over it
    // directly and was cut at 512 bytes would be harder to tell from an untouched file.
    QVERIFY(before.size() > 512);

    // The 4096-character name alone, repeated in the password, takes the new content far past 512
    // bytes.
    AccountInfo longer = account(11, std::string(4096, 'q'));
    {
        // The limit applies only inside these braces. It must be gone before the final save, which
        // needs the room.
        FileSizeLimit fullDisk(512);
        store.save(accounts, longer);
    }
    QCOMPARE(readFile(path_), before);
    // Hidden files are listed too, so a temporary file left beside the real one would be found.
    QCOMPARE(QDir(QFileInfo(path_).absolutePath()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"ua.byte"});
    AccountStore::AccountMap loaded;
    QCOMPARE(store.load(loaded), 8);
    QCOMPARE(loaded.keys(), (QList<int>{6, 8}));
    QCOMPARE(loaded.value(8).Password, std::string("pw-host01"));

    // With room again, the next save writes everything.
    store.save(accounts, longer);
    // The failed save left the long record in the map, so the retry writes types 6, 8 and 11.
    QCOMPARE(fileArray(path_).size(), 3);
}

void tst_AccountStore::corruptFileLoadsNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    const std::string good =
        SecurityUtil::DesEncrypt("[{\"AccountType\": 8, \"Username\": \"a\"}]", key);
    QTest::newRow("missing") << QByteArray();
    // Taking 5 bytes off changes how the length divides by the 8-byte DES block. Taking 8 off, as
    // in the next row, does not, so a check of the length alone would miss that one.
    QTest::newRow("truncated") << QByteArray::fromStdString(good.substr(0, good.size() - 5));
    QTest::newRow("one block short") << QByteArray::fromStdString(good.substr(0, good.size() - 8));
    QTest::newRow("clear text") << QByteArray("[{\"AccountType\": 8, \"Username\": \"a\"}]");
    QTest::newRow("garbage") << QByteArray(64, '\x7f');
    // Decrypts and parses without trouble, but the top level is an object, which must not be taken
    // for a list with one account.
    QTest::newRow("not an array") << QByteArray::fromStdString(
        SecurityUtil::DesEncrypt("{\"AccountType\": 8}", key));
}

void tst_AccountStore::corruptFileLoadsNothing()
{
    QFETCH(QByteArray, content);
    // The "missing" row has no content and leaves the file uncreated, so load() is also tried
    // without any file.
    if (!content.isEmpty())
        writeFile(path_, content);
    AccountStore::AccountMap accounts;
    QCOMPARE(AccountStore(path_, key).load(accounts), 0);
    QVERIFY(accounts.isEmpty());
}

void tst_AccountStore::noKeyNeitherReadsNorWrites()
{
    writeArray(path_, {QJsonObject{{"AccountType", 8}, {"Username", "kept"}}});
    const QByteArray before = readFile(path_);
    // The loop covers keys the store must refuse; "7chars!" is one character shorter than the key
    // used elsewhere. Loading gives nothing although a readable file is there, and saving leaves
    // that file alone.
    for (const std::string &unusable : {std::string(), std::string("7chars!")}) {
        const AccountStore store(path_, unusable);
        QVERIFY(!store.hasUsableKey());
        AccountStore::AccountMap accounts;
        QCOMPARE(store.load(accounts), 0);
        QVERIFY(accounts.isEmpty());
        store.save(accounts, account(8, "host01"));
        QCOMPARE(readFile(path_), before); // no clear-text fallback
    }
    QFile::remove(path_);
    AccountStore::AccountMap accounts;
    // Now without an existing file: the refused save must not create one either.
    AccountStore(path_, std::string()).save(accounts, account(8, "host01"));
    QVERIFY(!QFile::exists(path_));
}

void tst_AccountStore::loginWindowMembersUseTheSettingAndRadioButtons()
{
    // The window takes its key from the settings, so this has to come before the accounts are
    // loaded.
    AppSettings::instance().setValue("Security/AccountFileKey", QString::fromStdString(key));
    QJsonObject mobile, telvar, other;
    account(6, "13800000000").toJson(mobile);
    mobile.insert("isdefaultaccount", true);
    account(8, "host01").toJson(telvar);
    account(3, "other").toJson(other);
    // Two records now carry the default mark, types 6 and 3. The mobile button must be the one
    // checked all the same.
    other.insert("isdefaultaccount", true); // kind 3 has no radio button
    writeArray(path_, {telvar, mobile, other});

    StoreWindow window;
    window.loadAccounts();
    QCOMPARE(window.accountMap.size(), 3);
    QVERIFY(window.checked("mobileAccount"));
    QVERIFY(!window.checked("telvarAccount"));

    window.saveAccount(account(11, "quellin"));
    QCOMPARE(fileArray(path_).size(), 4);
    // A second window starts with an empty map, so what it shows comes from the file and not from
    // the first window's memory.
    StoreWindow reopened;
    reopened.loadAccounts();
    QVERIFY(reopened.checked("quellinAccount"));
    QVERIFY(reopened.accountMap.value(11).isdefaultaccount);
}

QTEST_MAIN(tst_AccountStore)
#include "tst_accountstore.moc"
