/*
 * Lays four labels out as a small tool window that takes no focus and has no background, and
 * passes texts to and from them. Both methods use the order live time, bitrate, frame rate,
 * dropped frames.
 */
#include "studio/statistics/LiveArgs.h"

#include "ui_liveargs.h"
#include "widgets/WindowPlacement.h"

LiveArgs::LiveArgs(QWidget *parent)
    : QWidget(parent)
    , form(new Ui::liveargs)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setBackgroundRole(QPalette::NoRole);
    setAutoFillBackground(false);
    form->setupUi(this);
    // Set after setupUi, so that this geometry wins over one from the form.
    setGeometry(5, 5, 375, 23);
    // There at every show, whatever place a window manager gave it before.
    new WindowPlacement(this);

    for (QLabel *label :
         {form->sessionTimeLabel, form->kbpsLabel, form->fpsLabel, form->droppedFramesLabel}) {
        label->setAttribute(Qt::WA_TranslucentBackground);
        label->setFocusPolicy(Qt::NoFocus);
    }
}

// Defined here because the header only declares Ui::liveargs, and unique_ptr needs the complete
// type to delete it.
LiveArgs::~LiveArgs() = default;

void LiveArgs::setTexts(const QString &liveTime, const QString &bitrate, const QString &frameRate,
                        const QString &droppedFrames)
{
    form->sessionTimeLabel->setText(liveTime);
    form->kbpsLabel->setText(bitrate);
    form->fpsLabel->setText(frameRate);
    form->droppedFramesLabel->setText(droppedFrames);
}

QStringList LiveArgs::texts() const
{
    return {form->sessionTimeLabel->text(), form->kbpsLabel->text(), form->fpsLabel->text(),
            form->droppedFramesLabel->text()};
}
