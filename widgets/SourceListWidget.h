#pragma once

#include <QListWidget>

// The main window's list of source rows. Mouse moves are not the list's business: no drag
// selection, no drag start, no auto-scroll while the mouse moves over it.
class SourceListWidget : public QListWidget
{
    Q_OBJECT

public:
    explicit SourceListWidget(QWidget *parent = nullptr);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
};
