/*
 * Draws a check box as one of two mask pictures, recoloured off-screen at each paint to a single
 * opaque colour sampled near the picture's centre.
 */
#include "studio/sourcelist/VisibilityCheckBox.h"

#include <QImage>
#include <QPainter>

VisibilityCheckBox::VisibilityCheckBox(QWidget *parent)
    : QCheckBox(parent)
    , checkedImage(QStringLiteral(":/CastrelForKuvo/Resources/images/MainPage/visible_mask.png"))
    , uncheckedImage(
          QStringLiteral(":/CastrelForKuvo/Resources/images/MainPage/invisible_mask.png"))
{
    setMinimumSize(16, 16);
    setStyleSheet(QStringLiteral("outline: none;"));
}

void VisibilityCheckBox::paintEvent(QPaintEvent *)
{
    const QPixmap &pixmap = isChecked() ? checkedImage : uncheckedImage;
    QImage image(pixmap.size(), QImage::Format_ARGB32);
    {
        QPainter painter(&image);
        // A new QImage holds uninitialised pixels; Source mode overwrites them, alpha included,
        // instead of blending with them.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawPixmap(0, 0, pixmap);
        QColor colour = image.pixelColor(image.width() / 2 - 1, image.height() / 2 - 1);
        colour.setAlpha(255);
        // SourceIn keeps the alpha already drawn, so the fill changes the colour but not the eye's
        // outline.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), colour);
    }
    QPainter painter(this);
    painter.drawImage(0, 0, image);
}
