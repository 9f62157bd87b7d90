#pragma once

#include "studio/sources/OBSDialog.h"

#include <memory>

namespace Ui {
class PictureDialog;
}

// The picture source's dialog ("image_source"): the picture file, and the opacity of a chroma-key
// filter that it finds on the source, or adds once, by the filter type's display name. The filter
// stays on the source whatever the result; cancelling puts its settings back.
//
// The main window builds it on its stack and runs it modally:
//   PictureDialog dialog(this, source, "image_source", obs_source_update, editing);
//   dialog.exec();
class PictureDialog : public OBSDialog
{
    Q_OBJECT

public:
    // The filter type the dialog puts on picture sources.
    static const char *const chromaKeyFilterId;

    PictureDialog(QWidget *parent, obs_source_t *source, const char *sourceId,
                  UpdateCallback updateCallback, bool editing);
    ~PictureDialog() override;

    obs_source_t *ChromaKeyFilter() const { return chromaKeyFilter; }
    Ui::PictureDialog *Form() const { return form.get(); }

public slots:
    void on_transparencySlider_valueChanged(int value);
    void on_confirmButton_clicked();
    void on_cancelButton_clicked();

protected:
    void BindProperty(obs_property_t *property) override;

private:
    void SetUpChromaKeyFilter();

    std::unique_ptr<Ui::PictureDialog> form;
    obs_source_t *chromaKeyFilter = nullptr;
    obs_properties_t *filterProperties = nullptr;
    obs_property_t *opacityProperty = nullptr;
    obs_data_t *filterInitialSettings = nullptr;
    obs_data_t *filterSettings = nullptr;
};
