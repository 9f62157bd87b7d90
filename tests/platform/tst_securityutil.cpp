// DES on Nettle: what the saved-account file and the web sign-in rely on.
#include "platform/security/SecurityUtil.h"

#include <QtTest>

#include <memory>

namespace {
// Eight characters, the key length of DES. refusesBadKeys shows that five or nine are refused.
const std::string key = "Kv7pQ2zA";
}

class tst_SecurityUtil : public QObject
{
    Q_OBJECT

private slots:
    void roundTripForEveryLength();
    void cipherIsFreshEachTime();
    void refusesBadKeys();
    void malformedOrForeignCipherGivesNothing();
    void bufferOverload();
};

void tst_SecurityUtil::roundTripForEveryLength()
{
    // Every length around the block size, with zero and high bytes inside.
    for (size_t length = 0; length <= 33; ++length) {
        std::string plain;
        // Length 4, for example, gives the bytes 00 F1 F2 00, so code that stops at a zero or
        // mishandles signed char would fail the round trip.
        for (size_t i = 0; i < length; ++i)
            plain.push_back(char(i % 3 == 0 ? 0 : 0xF0 + i % 16));
        const std::string cipher = SecurityUtil::DesEncrypt(plain, key);
        QCOMPARE(cipher.size() % 8, size_t(0));
        // Even an empty plain text gives two blocks, which is why a single block can be refused as
        // malformed further down.
        QVERIFY(cipher.size() >= 16);
        QCOMPARE(SecurityUtil::DesDecrypt(cipher, key), plain);
    }
}

void tst_SecurityUtil::cipherIsFreshEachTime()
{
    const std::string plain = "[{\"Username\": \"host01\"}]";
    const std::string first = SecurityUtil::DesEncrypt(plain, key);
    const std::string second = SecurityUtil::DesEncrypt(plain, key);
    // Same text and same key, yet different bytes: equal contents cannot be recognised from their
    // ciphers. Tests must therefore compare decrypted text, not cipher text.
    QVERIFY(first != second);
    QVERIFY(first.find("host01") == std::string::npos);
    QCOMPARE(SecurityUtil::DesDecrypt(second, key), plain);
}

void tst_SecurityUtil::refusesBadKeys()
{
    // Empty, too short, too long, and last a key of the right length that is one of the known weak
    // DES keys, so a length check alone would not pass this test.
    for (const std::string &bad : {std::string(), std::string("short"), std::string("ninechars"),
                                   std::string("\x01\x01\x01\x01\x01\x01\x01\x01", 8)}) {
        QVERIFY(!SecurityUtil::IsUsableKey(bad));
        QVERIFY(SecurityUtil::DesEncrypt("secret", bad).empty());
    }
    QVERIFY(SecurityUtil::IsUsableKey(key));
}

void tst_SecurityUtil::malformedOrForeignCipherGivesNothing()
{
    const std::string plain(40, 'x');
    const std::string cipher = SecurityUtil::DesEncrypt(plain, key);
    // A wrong key usually fails the padding check; it never gives the plain text back.
    QVERIFY(SecurityUtil::DesDecrypt(cipher, "Other123") != plain);
    // Three bytes less leaves a length that is no multiple of 8.
    QVERIFY(SecurityUtil::DesDecrypt(cipher.substr(0, cipher.size() - 3), key).empty());
    QVERIFY(SecurityUtil::DesDecrypt(cipher.substr(0, 8), key).empty());
    QVERIFY(SecurityUtil::DesDecrypt(std::string(), key).empty());
    // Whole blocks this time, so the refusal has to come from the decrypted content and not from
    // the length.
    QVERIFY(SecurityUtil::DesDecrypt(std::string(24, '\0'), key).empty());
}

void tst_SecurityUtil::bufferOverload()
{
    // The length is given because the text holds a zero: 7 + 1 + 9 = 17 bytes. Without it the
    // string would end after 7.
    const std::string plain("payload\0with zero", 17);
    char *out = nullptr;
    QCOMPARE(SecurityUtil::DesDecrypt(SecurityUtil::DesEncrypt(plain, key), out, key), 17);
    // The buffer belongs to the caller and is released with delete[]. Taking it over here keeps a
    // failing check below from leaking it.
    std::unique_ptr<char[]> owned(out);
    QCOMPARE(std::string(out, 17), plain);
    // The terminator lies behind the 17 counted bytes and is not part of the returned length.
    QCOMPARE(out[17], '\0');

    // An empty text is a success: length 0 and a real, terminated buffer. A failure gives -1 and
    // null, so callers can tell the two apart.
    char *empty = nullptr;
    QCOMPARE(SecurityUtil::DesDecrypt(SecurityUtil::DesEncrypt("", key), empty, key), 0);
    std::unique_ptr<char[]> ownedEmpty(empty);
    QVERIFY(empty && empty[0] == '\0');

    // A non-null marker that is never dereferenced. Ending as null proves that a failed call
    // resets the pointer.
    char *failed = reinterpret_cast<char *>(1);
    QCOMPARE(SecurityUtil::DesDecrypt(std::string(24, 'z'), failed, key), -1);
    QVERIFY(failed == nullptr);
}

QTEST_APPLESS_MAIN(tst_SecurityUtil)
#include "tst_securityutil.moc"
