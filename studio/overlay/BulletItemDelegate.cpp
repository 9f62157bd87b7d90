/*
 * Paints a row as usual, then corrects its size hint to that of the widget placed in it.
 */
#include "studio/overlay/BulletItemDelegate.h"

#include <QListWidget>

BulletItemDelegate::BulletItemDelegate(QListWidget *list)
    : QStyledItemDelegate(list)
    , list(list)
{}

void BulletItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    QListWidgetItem *row = list->item(index.row());
    QWidget *line = row ? list->itemWidget(row) : nullptr;
    // Only on a difference, since a new hint causes another layout and paint.
    if (line && row->sizeHint() != line->size())
        row->setSizeHint(line->size());
}
