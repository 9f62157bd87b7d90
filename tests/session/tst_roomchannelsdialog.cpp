/*
 * Checks how the dialog turns the shared room variables into combo box entries, and what it
 * reports when it is closed. Each test sets roomList and, where needed, the ban list, own guild
 * and preferred room before it constructs the dialog, because filling happens during construction.
 * The dialog is then closed either through the exec hook, which replaces the modal loop, or inside
 * the real loop by a zero timer. cleanup() resets the variables and the hook after each data row,
 * so tests do not depend on their order.
 */
#include "session/RoomChannelsDialog.h"
#include "session/SessionData.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

RoomInfo room(const std::string &id, const std::string &guild, const std::string &guildName)
{
    RoomInfo info;
    info.roomid = id;
    info.room_name = "room " + id;
    info.sociatyid = guild;
    info.sociaty_name = guildName;
    info.privilege = 2;
    return info;
}

// Keeps the display order, so one comparison checks both which rooms are offered and how they are
// sorted.
QStringList offered(const RoomChannelsDialog &dialog)
{
    QStringList texts;
    for (int i = 0; i < dialog.comboBox()->count(); ++i)
        texts << dialog.comboBox()->itemText(i);
    return texts;
}

// Closes the dialog's real modal run like a host would, once it is up.
void whenModal(std::function<void(RoomChannelsDialog *)> act)
{
    // The timer fires only once an event loop runs, so this is called before exec(), which then
    // spins that loop.
    QTimer::singleShot(0, [act] {
        auto *dialog = qobject_cast<RoomChannelsDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            // No modal dialog of this type is up yet, so the check is queued again for the next
            // pass of the loop.
            whenModal(act);
            return;
        }
        act(dialog);
    });
}

} // namespace

Q_DECLARE_METATYPE(std::vector<RoomInfo>)
Q_DECLARE_METATYPE(std::vector<int>)

class TestRoomChannelsDialog : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        RoomChannelsDialog::setExecHook({});
        roomList.clear();
        bannedRoomIds.clear();
        artistRoom.clear();
        preferredRoomId.clear();
    }

    // Own guild first (stable), the preferred room on top and current, banned ids hidden.
    void filling_data()
    {
        QTest::addColumn<std::vector<RoomInfo>>("rooms");
        QTest::addColumn<std::vector<int>>("banned");
        QTest::addColumn<QString>("preferred");
        QTest::addColumn<QStringList>("expected");

        const RoomInfo r1 = room("11", "X", "Guild X");
        const RoomInfo r2 = room("22", "Y", "Guild Y");
        const RoomInfo r3 = room("33", "X", "Guild X");
        const std::vector<RoomInfo> three{r1, r2, r3};
        QTest::newRow("guild first")
            << three << std::vector<int>{} << QString()
            << QStringList{"Guild X(ID: 11)", "Guild X(ID: 33)", "Guild Y(ID: 22)"};
        // Moving 33 to the top leaves the others in guild order: 11 of guild X, then 22.
        QTest::newRow("preferred on top")
            << three << std::vector<int>{} << "33"
            << QStringList{"Guild X(ID: 33)", "Guild X(ID: 11)", "Guild Y(ID: 22)"};
        // A ban wins over the preference: 33 is both and does not appear.
        QTest::newRow("banned preferred hidden")
            << three << std::vector<int>{33} << "33"
            << QStringList{"Guild X(ID: 11)", "Guild Y(ID: 22)"};
        QTest::newRow("letters are 0, shown")
            << std::vector<RoomInfo>{room("abc", "Y", "G"), room(" 7x", "Y", "G")}
            << std::vector<int>{} << QString() << QStringList{"G(ID: abc)", "G(ID:  7x)"};
        // Bans compare numbers while ids are text: "abc" counts as 0 and " 7x" as 7, so both are
        // hidden here.
        QTest::newRow("letters are 0, banned")
            << std::vector<RoomInfo>{room("abc", "Y", "G"), room(" 7x", "Y", "G")}
            << std::vector<int>{0, 7} << QString() << QStringList{};
        // Each match is moved to the top in turn: A first, then B above it.
        QTest::newRow("two preferred: the later ends first")
            << std::vector<RoomInfo>{room("5", "Y", "A"), room("5", "Y", "B")} << std::vector<int>{}
            << "5" << QStringList{"B(ID: 5)", "A(ID: 5)"};
    }
    void filling()
    {
        QFETCH(std::vector<RoomInfo>, rooms);
        QFETCH(std::vector<int>, banned);
        QFETCH(QString, preferred);
        QFETCH(QStringList, expected);
        roomList = rooms;
        bannedRoomIds = banned;
        artistRoom = "X";
        preferredRoomId = preferred.toStdString();

        RoomChannelsDialog dialog;
        QCOMPARE(offered(dialog), expected);
        // An empty combo box has index -1; otherwise the top entry is current.
        QCOMPARE(dialog.comboBox()->currentIndex(), expected.isEmpty() ? -1 : 0);
        QVERIFY(dialog.chosenRoomId.empty());
    }

    // The seam answers like a host: the room picked is the one confirmed; cancel and an empty list
    // give no room.
    void choosing_data()
    {
        QTest::addColumn<bool>("withRooms");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("confirm the second") << true << true << 1 << "22";
        QTest::newRow("cancel") << true << false << 0 << "";
        // The result is 1 even without a room, so a caller must also look at chosenRoomId.
        QTest::newRow("empty list, confirm") << false << true << 1 << "";
    }
    void choosing()
    {
        QFETCH(bool, withRooms);
        QFETCH(bool, confirm);
        QFETCH(int, result);
        QFETCH(QString, chosen);
        if (withRooms)
            roomList = {room("11", "X", "G"), room("22", "X", "G")};
        RoomChannelsDialog::setExecHook([confirm](RoomChannelsDialog *dialog) {
            // On an empty list there is no index 1, and the combo box stays without a current
            // entry.
            dialog->comboBox()->setCurrentIndex(1);
            (confirm ? dialog->confirmButton() : dialog->cancelButton())->click();
        });
        RoomChannelsDialog dialog;
        QCOMPARE(dialog.exec(), result);
        // In the cancel row the second room was selected too, yet the id stays empty: only
        // confirming stores it.
        QCOMPARE(QString::fromStdString(dialog.chosenRoomId), chosen);
    }

    // Without the seam the dialog runs its own modal loop, as the going-live code runs it.
    void realModalRun()
    {
        roomList = {room("1001", "X", "一号公会")};
        RoomChannelsDialog dialog;
        dialog.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        dialog.setAttribute(Qt::WA_TranslucentBackground);
        QString shown;
        whenModal([&shown](RoomChannelsDialog *d) {
            // Read before the click, since the click ends the modal run.
            shown = d->comboBox()->currentText();
            d->confirmButton()->click();
        });
        QCOMPARE(dialog.exec(), 1);
        QCOMPARE(shown, QStringLiteral("一号公会(ID: 1001)"));
        QCOMPARE(dialog.chosenRoomId, std::string("1001"));
    }
};

QTEST_MAIN(TestRoomChannelsDialog)
#include "tst_roomchannelsdialog.moc"
