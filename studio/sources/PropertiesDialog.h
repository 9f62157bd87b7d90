#pragma once

#include "studio/sources/OBSDialog.h"

#include <memory>

namespace Ui {
class Dialog;
}
class QComboBox;

// The device, window and monitor picker: one list property of a capture source in a combo box.
// On Linux these are "screen" of the X11 screen capture ("xshm_input"), "capture_window" of the
// window capture ("xcomposite_input") and "device_id" of the V4L2 camera ("v4l2_input"). The
// source counts as showing while the picker exists, so that the engine fills the device lists.
// The window list is read from the X server here (CaptureWindowList), never asked of the window
// capture itself; a new window capture's picker starts without a source (OBSDialog.h).
//
// The main window builds it on the heap and runs it modally (closing a picker still open first):
//   if (pickerDialog) pickerDialog->close();
//   pickerDialog = new PropertiesDialog(this, source, id, obs_source_update, label, editing);
//   pickerDialog->setModal(true);
//   pickerDialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
//   pickerDialog->setAttribute(Qt::WA_TranslucentBackground);
//   pickerDialog->setAttribute(Qt::WA_DeleteOnClose);
//   pickerDialog->exec();
// with label "显示器：", "窗口：" (editing: "窗口捕获：") or "摄像头：" in UTF-8.
class PropertiesDialog : public OBSDialog
{
    Q_OBJECT

public:
    PropertiesDialog(QWidget *parent, obs_source_t *source, const char *sourceId,
                     UpdateCallback updateCallback, const char *label, bool editing);
    ~PropertiesDialog() override;

    Ui::Dialog *Form() const { return form.get(); }

    // Appends item `index` of the list property to comboBox unless its name is empty or already
    // shown; a disabled item is shown but cannot be chosen.
    static void addListItem(QComboBox *comboBox, obs_property_t *property, obs_combo_format format,
                            size_t index);

public slots:
    void on_confirmButton_clicked();
    void on_cancelButton_clicked();

protected:
    obs_properties_t *CreateProperties() override;
    void BindProperty(obs_property_t *property) override;

private:
    void BindListProperty(obs_property_t *property);
    void StyleConfirmButton();

    std::unique_ptr<Ui::Dialog> form;
};
