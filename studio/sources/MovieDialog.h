#pragma once

#include "studio/sources/OBSDialog.h"

#include <memory>

namespace Ui {
class MovieDialog;
}

// The media source's dialog ("ffmpeg_source"): the media file, which plays in a loop. The media
// source defers its updates, so the file reaches the source on confirmation.
//
// The main window builds it on its stack and runs it modally:
//   MovieDialog dialog(this, source, "ffmpeg_source", obs_source_update, editing);
//   dialog.exec();
class MovieDialog : public OBSDialog
{
    Q_OBJECT

public:
    MovieDialog(QWidget *parent, obs_source_t *source, const char *sourceId,
                UpdateCallback updateCallback, bool editing);
    ~MovieDialog() override;

    Ui::MovieDialog *Form() const { return form.get(); }

public slots:
    void on_movieConfirmButton_clicked();
    void on_movieCancelButton_clicked();

protected:
    void BindProperty(obs_property_t *property) override;

private:
    std::unique_ptr<Ui::MovieDialog> form;
};
