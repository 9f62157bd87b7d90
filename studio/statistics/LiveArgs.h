#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class liveargs;
}

// The desktop statistics strip: a frameless, always-on-top, translucent line in the top-left
// corner of the screen. It only shows the texts the status bar gives it.
class LiveArgs : public QWidget
{
    Q_OBJECT

public:
    explicit LiveArgs(QWidget *parent = nullptr);
    ~LiveArgs() override;

    void setTexts(const QString &liveTime, const QString &bitrate, const QString &frameRate,
                  const QString &droppedFrames);
    QStringList texts() const;

private:
    std::unique_ptr<Ui::liveargs> form;
};
