/*
 * Hands mouse moves to QWidget's handler, bypassing the list and item-view handlers.
 */
#include "widgets/SourceListWidget.h"

SourceListWidget::SourceListWidget(QWidget *parent)
    : QListWidget(parent)
{
    setMouseTracking(true);
}

void SourceListWidget::mouseMoveEvent(QMouseEvent *event)
{
    QWidget::mouseMoveEvent(event);
}
