// The gift catalogue: built-in names, rebuilding from a configuration, and the request on the
// chat connection against the real platform server.
#include "gift.pb.h"
#include "platform/socket/LoginService.h"
#include "platform/socket/SocketClient.h"
#include "platform/socket/SocketStatus.h"
#include "session/GiftConfigService.h"
#include "session/GiftNames.h"
#include "support/CallbackInbox.h"
#include "support/PlatformServerProcess.h"

#include <QtTest>

namespace {

// Builds a reply with result 0. Each pair becomes one repeated entry in the order given and
// duplicate ids are kept, so {"20","first"},{"20","second"} really reaches the rebuild as two
// gifts.
gift_protos::GetGiftCfgRsp
configuration(const std::vector<std::pair<std::string, std::string>> &gifts)
{
    gift_protos::GetGiftCfgRsp reply;
    reply.set_result(0);
    for (const auto &[id, name] : gifts) {
        auto *gift = reply.add_gifts();
        gift->set_gift_id(id);
        gift->set_gift_name(name);
    }
    return reply;
}

// The same id and name pairs in the JSON shape that the server's setGifts control operation takes.
// Ids stay strings here, as they are in the protobuf message.
QJsonArray giftsJson(const std::vector<std::pair<QString, QString>> &gifts)
{
    QJsonArray array;
    for (const auto &[id, name] : gifts)
        array.append(QJsonObject{{"giftId", id}, {"giftName", name}});
    return array;
}

} // namespace

class tst_GiftCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void builtInNamesBeforeAnyConfiguration();
    void rebuildKeepsBuiltInsAndLaterWins();
    void giftIdForms_data();
    void giftIdForms();
    void parseFailureLeavesTheTable();
    void configurationFromTheServer();

private:
    static int builtInCount();
};

// Counts the listed ids that have a non-empty name, so 14 means that no built-in entry was lost. A
// renamed entry still counts: after gift 1 becomes "红玫瑰" the result is still 14. Id 7 is left out
// of the list because it has no built-in name.
int tst_GiftCatalogue::builtInCount()
{
    int count = 0;
    for (int id : {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 10000})
        count += giftNameById(id).isEmpty() ? 0 : 1;
    return count;
}

// Must stay the first test slot. Qt Test runs slots in declaration order, and the name table
// outlives a test, so any earlier rebuild would change what is read here.
void tst_GiftCatalogue::builtInNamesBeforeAnyConfiguration()
{
    QCOMPARE(giftNameById(10000), QStringLiteral("Drisk"));
    QCOMPARE(giftNameById(7), QString());
    QCOMPARE(giftNameById(13), QStringLiteral("药丸"));
    QCOMPARE(giftNameById(1), QStringLiteral("玫瑰"));
    QCOMPARE(builtInCount(), 14);
}

void tst_GiftCatalogue::rebuildKeepsBuiltInsAndLaterWins()
{
    rebuildGiftNames(configuration({{"1", "红玫瑰"}, {"20", "first"}, {"20", "second"}}));
    QCOMPARE(giftNameById(1), QStringLiteral("红玫瑰"));
    QCOMPARE(giftNameById(20), QStringLiteral("second"));
    QCOMPARE(giftNameById(2), QStringLiteral("气球"));
    QCOMPARE(builtInCount(), 14);

    // A new configuration replaces the old one as a whole.
    rebuildGiftNames(configuration({}));
    QCOMPARE(giftNameById(1), QStringLiteral("玫瑰"));
    QCOMPARE(giftNameById(20), QString());
}

// Rows where valid is false carry 0 as a filler id, which giftIdForms does not compare.
void tst_GiftCatalogue::giftIdForms_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("id");
    QTest::newRow("plain") << QByteArray("42") << true << 42;
    QTest::newRow("leading blanks") << QByteArray(" \t42") << true << 42;
    QTest::newRow("trailing letters") << QByteArray("42abc") << true << 42;
    QTest::newRow("negative") << QByteArray("-3") << true << -3;
    QTest::newRow("plus sign") << QByteArray("+7") << true << 7;
    QTest::newRow("int maximum") << QByteArray("2147483647") << true << 2147483647;
    // The literal is a long long because 2147483648 does not fit an int before the minus is
    // applied. The cast then matches the declared int column, whose type Qt Test checks.
    QTest::newRow("int minimum") << QByteArray("-2147483648") << true << int(-2147483648LL);
    QTest::newRow("above int") << QByteArray("2147483648") << false << 0;
    QTest::newRow("far above int") << QByteArray("99999999999999999999999") << false << 0;
    QTest::newRow("letters only") << QByteArray("abc") << false << 0;
    QTest::newRow("sign only") << QByteArray("-") << false << 0;
    QTest::newRow("empty") << QByteArray() << false << 0;
}

void tst_GiftCatalogue::giftIdForms()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(int, id);
    // A start value that no row expects, so a parser that returned true without writing its result
    // would be caught.
    int parsed = 12345;
    QCOMPARE(giftIdFromText(text.toStdString(), parsed), valid);
    if (valid)
        QCOMPARE(parsed, id);

    // In a configuration: a usable id is stored under its number, an unusable one is skipped
    // and the rest still applies.
    rebuildGiftNames(configuration({{text.toStdString(), "named"}, {"500", "after"}}));
    if (valid)
        QCOMPARE(giftNameById(id), QStringLiteral("named"));
    QCOMPARE(giftNameById(500), QStringLiteral("after"));
    // No id in the rows is in the built-in list. Even "+7", which gives id 7 a name, leaves the
    // count at 14.
    QCOMPARE(builtInCount(), 14);
}

void tst_GiftCatalogue::parseFailureLeavesTheTable()
{
    rebuildGiftNames(configuration({{"600", "kept"}}));
    // A gift without its required gift_id makes the whole reply fail to parse.
    gift_protos::GetGiftCfgRsp broken = configuration({{"601", "lost"}});
    // With a required field cleared, only the partial serializer may be used. The ordinary one
    // expects a complete message.
    broken.mutable_gifts(0)->clear_gift_id();
    BaseResponse response;
    // Parsing returns 0 even for unreadable bytes. The failure shows only in the missing data,
    // which handleGiftConfigResponse then turns into a non-zero status and a message.
    QCOMPARE(parseGiftConfigResponse(broken.SerializePartialAsString(), response), 0);
    QVERIFY(!response.GetData());

    CallbackInbox<std::pair<int, std::string>> results;
    // The inbox is captured by value, yet what is pushed into the copy is read through the outer
    // object, so the copies share their contents.
    handleGiftConfigResponse(response, [results](const int &status, const std::string &message) {
        results.push({status, message});
    });
    QVERIFY(results.waitFor(1));
    QVERIFY(results.at(0).first != 0);
    QCOMPARE(results.at(0).second, std::string("获取礼物配置失败"));
    QCOMPARE(giftNameById(600), QStringLiteral("kept"));
}

// Connects, logs in and then sends four requests over the one connection, waiting for each
// callback before the next step. The results build up in one inbox, so the index in results.at()
// is the number of the request.
void tst_GiftCatalogue::configurationFromTheServer()
{
    PlatformServerProcess server;
    QVERIFY(server.start());
    CallbackInbox<bool> connected;
    SocketClient::Connect("127.0.0.1", server.port(), [connected] { connected.push(true); });
    QVERIFY(connected.waitFor(1));
    CallbackInbox<BaseResponse> login;
    LoginService().Login("youke", "888888", 8, true,
                         [login](const BaseResponse &response) { login.push(response); });
    QVERIFY(login.waitFor(1));

    GiftConfigService service;
    CallbackInbox<std::pair<int, std::string>> results;
    auto request = [&] {
        // Counted before sending: the reply may arrive before this thread looks again.
        const std::size_t expected = results.size() + 1;
        service.getGiftConfig("90001", [results](const BaseResponse &response) {
            handleGiftConfigResponse(response, [results](const int &status, const std::string &m) {
                results.push({status, m});
            });
        });
        return results.waitFor(expected);
    };

    // A valid configuration.
    QVERIFY(
        server
            .control({{"op", "setGifts"}, {"gifts", giftsJson({{"1", "玫瑰花"}, {"77", "跑车"}})}})
            .value("ok")
            .toBool());
    QVERIFY(request());
    QCOMPARE(results.at(0), std::make_pair(0, std::string()));
    QCOMPARE(giftNameById(1), QStringLiteral("玫瑰花"));
    QCOMPARE(giftNameById(77), QStringLiteral("跑车"));
    QVERIFY(server.waitForLog("giftConfig uuid=90001 clientType=0"));
    QCOMPARE(service.uuid(), std::string("90001"));

    // A reply whose gift lacks its required id keeps the table.
    gift_protos::GetGiftCfgRsp broken = configuration({{"88", "lost"}});
    broken.mutable_gifts(0)->clear_gift_id();
    const std::string bytes = broken.SerializePartialAsString();
    // The length is passed explicitly because serialized protobuf may contain zero bytes.
    QVERIFY(server.setRawReply("giftConfig", QByteArray(bytes.data(), int(bytes.size()))));
    QVERIFY(request());
    QCOMPARE(results.at(1).first, SocketStatus::BadReply);
    QCOMPARE(giftNameById(77), QStringLiteral("跑车"));

    // A refusal keeps it too.
    QVERIFY(server.clearReply("giftConfig"));
    // The raw reply of the previous step is cleared first, so this request is answered with code
    // 5. The handler passes that code on as the status, with its own fixed message.
    QVERIFY(server.setReplyCode("giftConfig", 5));
    QVERIFY(request());
    QCOMPARE(results.at(2), std::make_pair(5, std::string("获取礼物配置失败")));
    QCOMPARE(giftNameById(77), QStringLiteral("跑车"));

    // An empty configuration leaves exactly the built-in names.
    QVERIFY(server.clearReply("giftConfig"));
    QVERIFY(server.control({{"op", "setGifts"}, {"gifts", QJsonArray()}}).value("ok").toBool());
    QVERIFY(request());
    QCOMPARE(results.at(3).first, 0);
    // Gift 77 survived the two failed requests and goes only now, so a successful but empty reply
    // does replace the table.
    QCOMPARE(giftNameById(77), QString());
    QCOMPARE(giftNameById(1), QStringLiteral("玫瑰"));
    QCOMPARE(builtInCount(), 14);
    // The connection belongs to SocketClient's static interface and not to a local object, so it
    // is closed explicitly.
    SocketClient::Close();
}

QTEST_GUILESS_MAIN(tst_GiftCatalogue)
#include "tst_giftcatalogue.moc"
