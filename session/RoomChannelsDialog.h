#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

namespace Ui {
class RoomChannelsDialog;
}
class QComboBox;
class QPushButton;

// The room chooser: the rooms of the signed-in host less the banned ones, the host's own guild
// first and the preferred room on top and selected. The caller runs it modally (exec) and then
// reads chosenRoomId: empty means that no room was chosen.
//
// Test seam: while an exec hook is installed, exec() calls the hook with the filled dialog instead
// of running the modal loop, and returns the dialog's result. The hook picks a room like a host
// would: comboBox()->setCurrentIndex(i) and then confirmButton()->click(), or
// cancelButton()->click(); a hook that does neither leaves the dialog as if closed by Esc.
class RoomChannelsDialog : public QDialog
{
    Q_OBJECT

public:
    using ExecHook = std::function<void(RoomChannelsDialog *)>;

    explicit RoomChannelsDialog(QWidget *parent = nullptr);
    ~RoomChannelsDialog() override;

    // Set by the confirm button to the current item's room id.
    std::string chosenRoomId;

    int exec() override;
    // GUI thread only; an empty hook restores the real modal run.
    static void setExecHook(ExecHook hook);

    QComboBox *comboBox() const;
    QPushButton *confirmButton() const;
    QPushButton *cancelButton() const;

public slots:
    void on_confirmBtn_clicked();
    void on_cancelBtn_clicked();

private:
    std::unique_ptr<Ui::RoomChannelsDialog> ui;
};
