/*
 * Answers the source dialogs without a person: the constructor installs a path chooser and an exec
 * hook through static setters, the hook clicks through the dialog it is handed, and the destructor
 * puts empty ones back.
 */
#include "support/SourceDialogAnswers.h"

#include "studio/sources/MovieDialog.h"
#include "studio/sources/OBSDialog.h"
#include "studio/sources/PictureDialog.h"
#include "studio/sources/TextDialog.h"
#include "studio/sources/WidgetInfo.h"
#include "support/KnownScene.h"

#include "ui_MovieDialog.h"
#include "ui_PictureDialog.h"
#include "ui_TextDialog.h"

SourceDialogAnswers::SourceDialogAnswers()
{
    WidgetInfo::Choosers choosers;
    // Captures this and reads chosenFile_ at each call, so choose() may change the file between
    // dialogs but has to come before the chooser is asked.
    choosers.path = [this](QWidget *, const QString &, const QString &, const QString &,
                           obs_path_type) {
        return chosenFile_;
    };
    WidgetInfo::setChoosers(choosers);
    OBSDialog::setExecHook([](OBSDialog *dialog) {
        if (auto *picture = qobject_cast<PictureDialog *>(dialog)) {
            picture->Form()->selectPictureButton->click();
            picture->Form()->confirmButton->click();
        } else if (auto *movie = qobject_cast<MovieDialog *>(dialog)) {
            movie->Form()->addMovieButton->click();
            movie->Form()->movieConfirmButton->click();
        } else if (auto *text = qobject_cast<TextDialog *>(dialog)) {
            // The font stays the one a new text source gets.
            text->Form()->textLineEdit->setText(KnownScene::text());
            text->Form()->textConfirmButton->click();
        }
    });
}

SourceDialogAnswers::~SourceDialogAnswers()
{
    OBSDialog::setExecHook({});
    // The chooser holds a pointer to this object, so it must not stay installed beyond it.
    WidgetInfo::setChoosers({});
}
