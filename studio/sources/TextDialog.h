#pragma once

#include "studio/sources/OBSDialog.h"

#include <obs.hpp>

#include <memory>

namespace Ui {
class TextDialog;
}

// The FreeType text source's dialog: text, font, two gradient colours, outline and drop shadow,
// with a live preview (TextPreviewWidget) that follows the controls.
//
// The main window builds it on its stack and runs it modally, with the source's own id:
//   TextDialog dialog(this, source, obs_source_get_id(source), obs_source_update, editing);
//   dialog.exec();
class TextDialog : public OBSDialog
{
    Q_OBJECT

public:
    TextDialog(QWidget *parent, obs_source_t *source, const char *sourceId,
               UpdateCallback updateCallback, bool editing);
    ~TextDialog() override;

    Ui::TextDialog *Form() const { return form.get(); }

public slots:
    void on_textConfirmButton_clicked();
    void on_textCancelButton_clicked();
    void on_fontLineEdit_textChanged(QString text);
    void on_color1LineEdit_textChanged(QString text);
    void on_color2LineEdit_textChanged(QString text);
    void on_outlineCheckBox_stateChanged(int state);
    void on_dropShadowCheckBox_stateChanged(int state);
    void on_textLineEdit_textChanged(QString text);

protected:
    void BindProperty(obs_property_t *property) override;

private:
    static void onUpdateProperties(void *data, calldata_t *callData);

    std::unique_ptr<Ui::TextDialog> form;
    OBSSignal updatePropertiesConnection;
};
