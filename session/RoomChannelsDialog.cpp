/*
 * Fills the room list once, in the constructor, from copies of the session data, and afterwards
 * only reports the host's pick. Each combo box item carries its whole RoomInfo, from which the
 * confirm slot takes the id. The session data must be complete before the dialog is created, since
 * later changes do not reach it.
 */
#include "session/RoomChannelsDialog.h"

#include "session/SessionData.h"

#include "ui_roomchannelsdialog.h"

#include <QVariant>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

RoomChannelsDialog::ExecHook execHook;

} // namespace

RoomChannelsDialog::RoomChannelsDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::RoomChannelsDialog)
{
    qRegisterMetaType<RoomInfo>("RoomInfo");
    ui->setupUi(this);

    std::vector<RoomInfo> rooms = roomList;
    const std::vector<int> banned = bannedRoomIds;
    const std::string guild = artistRoom;
    // Stable, so the platform's order is kept within both groups.
    std::stable_partition(rooms.begin(), rooms.end(),
                          [&guild](const RoomInfo &room) { return room.sociatyid == guild; });

    for (const RoomInfo &room : rooms) {
        // The leading decimal number, as the platform's ban list counts rooms (letters give 0).
        const int id = int(std::strtol(room.roomid.c_str(), nullptr, 10));
        if (std::find(banned.begin(), banned.end(), id) != banned.end())
            continue;
        const QString text = QStringLiteral("%1(ID: %2)")
                                 .arg(QString::fromUtf8(room.sociaty_name.c_str()),
                                      QString::fromUtf8(room.roomid.c_str()));
        // Rooms A, B, C with B preferred come out as B, A, C. The index is set because an item
        // inserted above the selected one moves the selection down with it.
        if (room.roomid == preferredRoomId) {
            ui->comboBox->insertItem(0, text, QVariant::fromValue(room));
            ui->comboBox->setCurrentIndex(0);
        } else {
            ui->comboBox->addItem(text, QVariant::fromValue(room));
        }
    }
}

// Defined here because unique_ptr needs the complete Ui type to delete it.
RoomChannelsDialog::~RoomChannelsDialog() = default;

int RoomChannelsDialog::exec()
{
    if (!execHook)
        return QDialog::exec();
    // Reset first, so a hook that clicks nothing reads as a cancel.
    setResult(QDialog::Rejected);
    execHook(this);
    return result();
}

void RoomChannelsDialog::setExecHook(ExecHook hook)
{
    execHook = std::move(hook);
}

QComboBox *RoomChannelsDialog::comboBox() const
{
    return ui->comboBox;
}

QPushButton *RoomChannelsDialog::confirmButton() const
{
    return ui->confirmBtn;
}

QPushButton *RoomChannelsDialog::cancelButton() const
{
    return ui->cancelBtn;
}

void RoomChannelsDialog::on_confirmBtn_clicked()
{
    // An empty list gives an invalid variant that does not convert: chosenRoomId stays as it was
    // although the dialog still ends with 1.
    const QVariant data = ui->comboBox->currentData();
    if (data.canConvert<RoomInfo>())
        chosenRoomId = data.value<RoomInfo>().roomid;
    done(1);
}

void RoomChannelsDialog::on_cancelBtn_clicked()
{
    done(0);
}
