#pragma once

#include <QStyledItemDelegate>

// Item delegate of the source list: after the usual row painting it hands the row's text colour
// and state to the row's widget, which has no other way to learn it.
class VisibilityItemDelegate : public QStyledItemDelegate
{
public:
    explicit VisibilityItemDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};
