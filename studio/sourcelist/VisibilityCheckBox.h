#pragma once

#include <QCheckBox>
#include <QPixmap>

// The eye of a source row: a mask picture (open or closed eye) painted in the colour of its own
// centre pixel, so that the eye follows the row's text colour set through the palette.
class VisibilityCheckBox : public QCheckBox
{
public:
    explicit VisibilityCheckBox(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap checkedImage;
    QPixmap uncheckedImage;
};
