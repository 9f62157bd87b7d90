#pragma once

#include <QStyledItemDelegate>

class QListWidget;

// Gives each overlay row the size of the line placed in it.
class BulletItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit BulletItemDelegate(QListWidget *list);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    QListWidget *list;
};
