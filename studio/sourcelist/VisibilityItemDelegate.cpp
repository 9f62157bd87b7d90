/*
 * Paints a list row as usual, then looks up the widget set on that row and passes it a palette
 * colour with the row's active and selected state.
 */
#include "studio/sourcelist/VisibilityItemDelegate.h"

#include "studio/sourcelist/VisibilityItemWidget.h"

#include <QListWidget>

VisibilityItemDelegate::VisibilityItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{}

void VisibilityItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);

    // The list is reached through the delegate's parent, so the parent must be the QListWidget
    // itself; with another parent just the usual painting happens.
    auto *list = qobject_cast<QListWidget *>(parent());
    if (!list)
        return;
    auto *widget = qobject_cast<VisibilityItemWidget *>(list->itemWidget(list->item(index.row())));
    if (!widget)
        return;

    const bool active = option.state.testFlag(QStyle::State_Active);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QPalette::ColorGroup group = active ? QPalette::Active : QPalette::Inactive;
    widget->ApplyRowColour(list->palette().color(group, QPalette::WindowText), active, selected);
}
