#pragma once

#include <QLabel>

// A one-line label that fits any width: text wider than the label ends in "…" instead of
// being cut. text() stays the whole text.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(const QString &text, QWidget *parent = nullptr);

    // As tall as a label, but free to become narrower than its text.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
