#pragma once

#include <QString>

// Plays the host in the source dialogs while it lives: a capture button's dialog (OBSDialog's exec
// hook) gets the file set by choose() from its file chooser and is confirmed; the picture dialog
// keeps its chroma-key filter, the media dialog its looping, the text dialog gets
// KnownScene::text() in the font a new text source has.
//
//   SourceDialogAnswers answers;
//   answers.choose(scene.picturePath());
//   QTest::mouseClick(pictureCaptureButton, Qt::LeftButton);    // the picture is added
class SourceDialogAnswers
{
public:
    SourceDialogAnswers();
    ~SourceDialogAnswers();
    SourceDialogAnswers(const SourceDialogAnswers &) = delete;
    SourceDialogAnswers &operator=(const SourceDialogAnswers &) = delete;

    void choose(const QString &file) { chosenFile_ = file; }

private:
    QString chosenFile_;
};
