#pragma once

#include <QLabel>

// A label that shows its pixmap inside a rounded rectangle (a circle when it is 30 x 30).
class RoundedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit RoundedLabel(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
