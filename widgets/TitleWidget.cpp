/*
 * Moves the window by the pointer's offset from the press point; full screen is reached through
 * the FullScreenWindow interface, so other windows simply drag.
 */
#include "widgets/TitleWidget.h"

#include "widgets/FullScreenWindow.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>

TitleWidget::TitleWidget(QWidget *parent)
    : QWidget(parent)
{}

void TitleWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        pressPos = event->pos();
    QWidget::mousePressEvent(event);
}

void TitleWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton) {
        auto *main = dynamic_cast<FullScreenWindow *>(window());
        if (main && main->IsFullScreenMode()) {
            // Emitting the button's signal runs whatever is connected to it; the direct call
            // serves windows without such a button.
            if (auto *maxBtn = window()->findChild<QPushButton *>(QStringLiteral("maxBtn")))
                emit maxBtn->clicked(false);
            else
                main->on_maxBtn_clicked();
            return;
        }
        // The bar travels with the window, so pressPos stays valid: pressed at x = 40 and moved to
        // 45, the window shifts by 5 and the pointer is at 40 again.
        window()->move(window()->pos() + (event->pos() - pressPos));
    }
    QWidget::mouseMoveEvent(event);
}

void TitleWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (auto *main = dynamic_cast<FullScreenWindow *>(window()))
        main->on_maxBtn_clicked();
    QWidget::mouseDoubleClickEvent(event);
}

void TitleWidget::paintEvent(QPaintEvent *)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
