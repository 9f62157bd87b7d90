/*
 * Paints highlighted rows entirely by itself and leaves the others to the standard delegate, minus
 * the focus mark.
 */
#include "widgets/ItemDelegate.h"

#include <QPainter>

ItemDelegate::ItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{}

void ItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                         const QModelIndex &index) const
{
    QStyleOptionViewItem copy(option);
    // Clearing the flag on a copy keeps the focus rectangle off ordinary rows.
    copy.state &= ~QStyle::State_HasFocus;
    if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
        // The view reuses this painter for further rows, so font and pen must be restored.
        painter->save();
        painter->fillRect(option.rect, QColor(120, 68, 208));
        QFont font = painter->font();
        font.setFamily(QStringLiteral("Microsoft YaHei"));
        font.setPointSize(11);
        painter->setFont(font);
        painter->setPen(QColor(243, 243, 243));
        painter->drawText(option.rect, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
        painter->restore();
        return;
    }
    QStyledItemDelegate::paint(painter, copy, index);
}
