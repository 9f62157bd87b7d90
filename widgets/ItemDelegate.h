#pragma once

#include <QStyledItemDelegate>

// Row painter of the settings dialog's page list: selected or hovered rows are purple with light,
// centred text, also when the list has no focus.
class ItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ItemDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};
