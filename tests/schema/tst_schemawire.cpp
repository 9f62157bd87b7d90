/*
 * Feeds hand-written wire bytes to generated protobuf messages and compares what they accept, keep
 * and write back. A table of rows names a message type, its input, whether all required fields are
 * present, and the expected output. One test body then runs once per row and reaches the message
 * class by name through the generated descriptor pool and reflection, so a new message needs a new
 * row but no new code. Some rows also read a single field back, which shows a default or a sign
 * that the bytes alone would not reveal.
 */
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/stubs/logging.h>

#include <QtTest>

#include <memory>

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::MessageFactory;

// Byte vectors that tell a mistyped, mislabelled or misnumbered field apart from the right one.
// Each row parses the input into the generated class (a complete parse, which checks required
// fields), then parses it partially and serialises it again.
class tst_SchemaWire : public QObject
{
    Q_OBJECT

private slots:
    // A tag is the field number times 8 plus the wire type, 0 for a varint and 2 for
    // length-delimited data. So 08 is field 1 as a number, 12 is field 2 with a length, and
    // "120137" is field 2 holding the one character "7".
    void roundTrip_data()
    {
        // Column names and types have to match the QFETCH calls in roundTrip, which look them up
        // by name at run time.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QByteArray>("output");
        // "field=value": an integer or enum field read after the partial parse.
        QTest::addColumn<QString>("check");

        // The hex strings may hold spaces to set the fields apart, because fromHex skips
        // characters that are not hex digits. Without a check argument the row compares bytes
        // only.
        auto row = [](const char *name, const char *type, const char *in, bool complete,
                      const char *out, const char *check = "") {
            QTest::newRow(name) << QString::fromLatin1(type) << QByteArray::fromHex(in) << complete
                                << QByteArray::fromHex(out) << QString::fromLatin1(check);
        };

        // Required fields.
        row("gift reply without result", "gift_protos.GetGiftCfgRsp", "", false, "");
        row("gift reply with result only", "gift_protos.GetGiftCfgRsp", "0800", true, "0800");
        // The nested record 2001 holds only field 4. A complete parse also descends into
        // submessages, so the gap inside the record fails the whole reply although the reply's own
        // field 1 is there.
        row("gift record without gift_id fails the reply", "gift_protos.GetGiftCfgRsp",
            "0800 1202 2001", false, "0800 1202 2001");
        row("gift record with gift_id", "gift_protos.GetGiftCfgRsp", "0800 1203 120137", true,
            "0800 1203 120137");
        row("gift notice without sessid", "gift_protos.GiftNotyInfo",
            "0a0172 120137 1801 220161 2a0162 320163 3a0164 4000", false,
            "0a0172 120137 1801 220161 2a0162 320163 3a0164 4000");
        row("gift notice with sessid", "gift_protos.GiftNotyInfo",
            "0a0172 120137 1801 220161 2a0162 320163 3a0164 4000 4a0173", true,
            "0a0172 120137 1801 220161 2a0162 320163 3a0164 4000 4a0173");
        row("free-gift notice without roomid", "gift_protos.NotifyFreeGift",
            "0a0161 120162 1a0163 220164", false, "0a0161 120162 1a0163 220164");
        row("free-gift notice with roomid", "gift_protos.NotifyFreeGift",
            "0a0161 120162 1a0163 220164 2a0172", true, "0a0161 120162 1a0163 220164 2a0172");
        row("sign-in reply without result", "login_protos.GetTokenRsp", "", false, "");
        // 1200 is field 2 with length zero: the nested reply is present but empty, so its own
        // required field is missing. The next row puts 0800 into it and passes.
        row("token query with incomplete reply", "login_protos.QueryTokenRsp", "0800 1200", false,
            "0800 1200");
        row("token query with complete reply", "login_protos.QueryTokenRsp", "0800 1202 0800", true,
            "0800 1202 0800");
        row("chat notice without info", "chat_protos.PublicChatNotify", "0a0172 120175", false,
            "0a0172 120175");
        // An empty submessage counts as set. 2200 alone satisfies the required field 4, and it is
        // written back instead of being dropped as empty.
        row("chat notice with empty info", "chat_protos.PublicChatNotify", "0a0172 120175 2200",
            true, "0a0172 120175 2200");
        row("chat request numbers uuid 1 and roomid 3", "chat_protos.SendPublicChatReq",
            "0a0175 1a0172 2200", true, "0a0175 1a0172 2200");
        // The same bytes as in the row before, holding fields 1, 3 and 4. The request is complete
        // with them, while the notice still lacks its required field 2.
        row("chat notice numbers roomid 1 and uuid 2", "chat_protos.PublicChatNotify",
            "0a0175 1a0172 2200", false, "0a0175 1a0172 2200");
        row("popularity reply needs value", "persona_protos.GetArtistPopularityRsp", "0800", false,
            "0800");
        row("badge reply needs no error", "persona_protos.SetIntimacyBadgeRsp", "0800", true,
            "0800");
        row("intimacy list entry without intimacy", "persona_protos.GetIntimacyListRsp",
            "0800 1206 0a0161 120162", false, "0800 1206 0a0161 120162");
        row("room numbers", "persona_protos.GetROOMSUserNumRsp", "0800 1205 0a0137 1002", true,
            "0800 1205 0a0137 1002");
        row("privilege element without privilege", "privilege_protos.QueryUUIDPrivilegeRsp",
            "0800 1203 0a0173", false, "0800 1203 0a0173");
        // 28 is field 5 as a varint. The element passes without its field 1, which the row above
        // had sent on its own and which was not enough.
        row("privilege element with privilege only", "privilege_protos.QueryUUIDPrivilegeRsp",
            "0800 1202 2802", true, "0800 1202 2802");
        row("speech ban flag is field 5", "privilege_protos.ProhibitRelieveSpeakReq",
            "0a0161 120172 1a0162 2801", true, "0a0161 120172 1a0162 2801");
        // 20 is field 4 where the row above had 28, field 5. The required flag is therefore
        // missing, and the stray number is only carried along.
        row("speech ban has no field 4", "privilege_protos.ProhibitRelieveSpeakReq",
            "0a0161 120172 1a0162 2001", false, "0a0161 120172 1a0162 2001");
        row("privilege setting without room and type", "privilege_protos.SetUserPrivilegeReq",
            "0a0161 1a0162 2002", true, "0a0161 1a0162 2002");
        row("guild ban type is field 4", "privilege_protos.SociatyBannedReq", "0a0161 120173 2001",
            true, "0a0161 120173 2001");

        // Enum-typed fields accept only declared values; plain numbers accept any.
        row("RESULT_TYPE result 16", "privilege_protos.GetUserPrivilegeRsp", "0810", false, "0810");
        // 15 is the highest value these rows show as accepted. An undeclared enum number such as
        // 16 goes to the unknown fields, so the required result stays unset and the parse is
        // incomplete, yet 0810 is still written back.
        row("RESULT_TYPE result 15", "privilege_protos.InviteArtistLiveRsp", "080f", true, "080f",
            "result=15");
        row("black-list result 16", "privilege_protos.SetBlackListRsp", "0810", false, "0810");
        row("room ban result 16 is a plain number", "privilege_protos.RoomBannedRsp", "0810", true,
            "0810", "result=16");
        // 4 is kept as an unknown field and the enum field itself stays unset. Reading it
        // therefore gives the default 1, not 4.
        row("device type 4", "persona_protos.UploadDeviceInfoReq", "0a0161 120162 1804", false,
            "0a0161 120162 1804", "devicetype=1");
        row("REPLY_TYPE unset reads ACCEPT", "privilege_protos.NotifyInviteResult", "0a0161 120162",
            false, "0a0161 120162", "type=1");
        row("REPLY_TYPE 0 is not a value", "privilege_protos.NotifyInviteLiveResult",
            "0a0161 120162 1800", false, "0a0161 120162 1800", "type=1");
        // For a repeated scalar the last value normally wins. Here 1802 sets the field to 2 and
        // the undeclared 5 goes to the unknown fields, so 2 stays and 1805 is written after it.
        row("REPLY_TYPE keeps REJECT over 5", "privilege_protos.NotifyInviteResult",
            "0a0161 120162 1802 1805", true, "0a0161 120162 1802 1805", "type=2");

        // Repeated numbers are written unpacked, whichever form they arrive in.
        row("gift counts unpacked", "gift_protos.GiftConfInfo", "120131 3005 3006", true,
            "120131 3005 3006");
        // 32020506 is field 6 as one block of two bytes, 5 and 6. It comes out as 3005 3006, one
        // tag for each value, and the single packed 7 of field 7 becomes 3807.
        row("gift counts and prices packed", "gift_protos.GiftConfInfo", "120131 32020506 3a0107",
            true, "120131 3005 3006 3807");
        row("honours packed", "persona_protos.UserInfo", "0a0161 32020102", true,
            "0a0161 3001 3002");
        // Field 4 arrives three times, as "x", an empty element and "y". The empty one must keep
        // its place between the others.
        row("class names repeated bytes", "persona_protos.ArtistClassItem",
            "0801 120161 1a0162 220178 2200 220179 2a017a", true,
            "0801 120161 1a0162 220178 2200 220179 2a017a");

        // Unknown numbers, gaps included, survive after the declared fields.
        row("gift record field 1", "gift_protos.GiftConfInfo", "0a0178 120131", true,
            "120131 0a0178");
        // Field numbers from 16 up need a two-byte tag. 82 01 is 2 + 128 = 130, which is 16 * 8 +
        // 2, so field 16 with a length; a0 01 is 160, field 20 as a varint.
        row("gift record two-byte tags", "gift_protos.GiftConfInfo", "120131 82010161 a00102", true,
            "120131 82010161 a00102");
        row("free-gift reply field 2", "gift_protos.SendFreeGiftRsp", "0800 1005 1801", true,
            "0800 1801 1005");
        // 72 is field 14 with a length. It arrives first but leaves last, which shows that it is
        // unknown here, while fields 20 and 21 are declared and written in number order.
        row("game show gift fields 14, 20, 21", "gift_protos.SendGameShowGiftReq",
            "720161 a2010162 a80105", true, "a2010162 a80105 720161");
        row("token request fields 5 and 8", "login_protos.GetTokenReq",
            "0806 120161 1a0162 2807 420163", true, "0806 120161 1a0162 2807 420163");
        row("user field 4", "persona_protos.UserInfo", "0a0161 2007 3001", true,
            "0a0161 3001 2007");
        row("city and star field 1", "persona_protos.UserCityStarInfo", "0a0178 120163", true,
            "120163 0a0178");
        row("badge field 1", "persona_protos.IntimacyBadge", "0801 120161", true, "120161 0801");
        row("class item field 6", "persona_protos.ArtistClassItem",
            "0801 120161 1a0162 3009 3a0172", true, "0801 120161 1a0162 3a0172 3009");
        // 0a is field 1 with a length where a varint is expected. The parser keeps it as an
        // unknown field, so the required result remains unset.
        row("result with the wrong wire type", "persona_protos.IsArtistRsp", "0a00", false, "0a00");

        // int32 is sign-extended to ten bytes; uint32 and uint64 are not.
        row("game role level -1", "gift_protos.GameVoiceRoleAttributes",
            "10ffffffffffffffffff01 30feffffffffffffffff01", true,
            "10ffffffffffffffffff01 30feffffffffffffffff01", "level=-1");
        // All 64 bits of field 1 survive. A 32-bit field would be cut and written back in five
        // bytes, as the search flag at the end of the table is.
        row("game role guid is 64-bit", "gift_protos.GameVoiceRoleAttributes",
            "08ffffffffffffffffff01", true, "08ffffffffffffffffff01");
        row("intimacy rank -1", "persona_protos.IntimacyInfo",
            "0a0161 120162 1801 20ffffffffffffffffff01", true,
            "0a0161 120162 1801 20ffffffffffffffffff01", "rank=-1");
        row("in-room money -1", "persona_protos.GetUserInRoomInfoRsp",
            "0800 12016e 18ffffffffffffffffff01", true, "0800 12016e 18ffffffffffffffffff01",
            "money=-1");
        row("radio intimacy flag -1", "persona_protos.SetRadioIntimacyReq",
            "0a03616263 10ffffffffffffffffff01", true, "0a03616263 10ffffffffffffffffff01",
            "flag=-1");
        row("login info flag -1", "persona_protos.GetLoginInfoRsp", "0800 10ffffffffffffffffff01",
            true, "0800 10ffffffffffffffffff01", "flag=-1");
        // The ten-byte input is cut to its low 32 bits, 4294967295, which takes five bytes: four
        // of ff with 7 bits each and 0f for the last 4 bits.
        row("search flag is unsigned", "persona_protos.GetSearchReq", "08ffffffffffffffffff01",
            true, "08ffffffff0f");
    }

    void roundTrip()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, input);
        QFETCH(bool, complete);
        QFETCH(QByteArray, output);
        QFETCH(QString, check);

        // The pool returns null for a name it does not know, so a misspelt or unlinked type fails
        // here with its name.
        const Descriptor *descriptor =
            DescriptorPool::generated_pool()->FindMessageTypeByName(type.toStdString());
        QVERIFY2(descriptor, qPrintable(type));
        // The prototype belongs to the factory and must not be changed or deleted. New() makes a
        // separate message of the same type, which the caller owns.
        std::unique_ptr<Message> message(
            MessageFactory::generated_factory()->GetPrototype(descriptor)->New());
        const std::string bytes = input.toStdString();
        // Failed complete parses are expected here; keep the runtime from logging each one.
        google::protobuf::LogSilencer quiet;

        QCOMPARE(message->ParseFromString(bytes), complete);
        // Parsing clears the message first, so the second pass does not double the repeated
        // fields. The partial form skips the required-field check, which lets incomplete rows go
        // on to the serialising step.
        QVERIFY(message->ParsePartialFromString(bytes));
        std::string written;
        QVERIFY(message->SerializePartialToString(&written));
        // Comparing spaced hex text makes a failed row print readable bytes.
        QCOMPARE(QByteArray::fromStdString(written).toHex(' '), output.toHex(' '));

        if (check.isEmpty())
            return;
        const QStringList parts = check.split(QLatin1Char('='));
        const FieldDescriptor *field = descriptor->FindFieldByName(parts.at(0).toStdString());
        QVERIFY(field);
        const auto *reflection = message->GetReflection();
        // 64 bits hold both -1 from an int32 field and 4294967295 from a uint32 field without
        // changing either.
        qint64 value = 0;
        switch (field->cpp_type()) {
        case FieldDescriptor::CPPTYPE_ENUM:
            // Returns the number of the value, or the default when the field is unset, which the
            // REPLY_TYPE rows count on.
            value = reflection->GetEnumValue(*message, field);
            break;
        case FieldDescriptor::CPPTYPE_INT32:
            value = reflection->GetInt32(*message, field);
            break;
        case FieldDescriptor::CPPTYPE_UINT32:
            value = reflection->GetUInt32(*message, field);
            break;
        default:
            QFAIL("check names a field that is not a 32-bit number or enum");
        }
        QCOMPARE(value, parts.at(1).toLongLong());
    }
};

QTEST_GUILESS_MAIN(tst_SchemaWire)
#include "tst_schemawire.moc"
