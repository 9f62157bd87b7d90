/*
 * Lets the user resize the top-level window by dragging its rim. Moves without a left press
 * classify the pointer into a region and set the matching cursor; a left press freezes that
 * region, and moves until the release stretch the window from it. Hover moves reach a widget only
 * while its mouse tracking is on, which Qt leaves off by default.
 */
#include "widgets/CentralWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

CentralWidget::CentralWidget(QWidget *window)
    : QWidget(window)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void CentralWidget::updateRegion(const QPoint &globalPos)
{
    // The far corner uses width and height minus one, so it names the last pixel inside. A window
    // 800 pixels wide at x = 100 has its left band at 100 to 101 and its right band at 898 to 899.
    const QWidget *w = window();
    const QPoint tl = w->mapToGlobal(QPoint(0, 0));
    const QPoint br = w->mapToGlobal(QPoint(w->width() - 1, w->height() - 1));
    const int x = globalPos.x();
    const int y = globalPos.y();
    const bool left = x >= tl.x() && x <= tl.x() + 1;
    const bool right = x >= br.x() - 1 && x <= br.x();
    const bool top = y >= tl.y() && y <= tl.y() + 1;
    const bool bottom = y >= br.y() - 1 && y <= br.y();

    // Corners go first: a pointer there also satisfies two edge tests, so an earlier edge test
    // would hide the corner.
    if (left && top) {
        region_ = TopLeft;
        setCursor(Qt::SizeFDiagCursor);
    } else if (right && bottom) {
        region_ = BottomRight;
        setCursor(Qt::SizeFDiagCursor);
    } else if (left && bottom) {
        region_ = BottomLeft;
        setCursor(Qt::SizeBDiagCursor);
    } else if (right && top) {
        region_ = TopRight;
        setCursor(Qt::SizeBDiagCursor);
    } else if (left) {
        region_ = Left;
        setCursor(Qt::SizeHorCursor);
    } else if (right) {
        region_ = Right;
        setCursor(Qt::SizeHorCursor);
    } else if (top) {
        region_ = Top;
        setCursor(Qt::SizeVerCursor);
    } else if (bottom) {
        region_ = Bottom;
        setCursor(Qt::SizeVerCursor);
    } else {
        region_ = None;
        setCursor(Qt::ArrowCursor);
    }
}

void CentralWidget::resizeWindow(const QPoint &globalPos)
{
    QWidget *w = window();
    const QPoint tl = w->mapToGlobal(QPoint(0, 0));
    const QPoint br = w->mapToGlobal(QPoint(w->width() - 1, w->height() - 1));
    QRect rect(tl, br);
    const int x = globalPos.x();
    const int y = globalPos.y();
    const int minWidth = minimumWidth();
    const int minHeight = minimumHeight();

    // The opposite edge stays put and the limit is this widget's own minimum. With br.y() = 599
    // and a minimum of 400, y = 198 is taken (401 > 400), while y = 199 leaves the top unchanged.
    auto moveTop = [&] {
        if (br.y() - y > minHeight)
            rect.setTop(y);
    };
    auto moveLeft = [&] {
        if (br.x() - x > minWidth)
            rect.setLeft(x);
    };
    switch (region_) {
    case Top:
        moveTop();
        break;
    case Bottom:
        rect.setHeight(y - tl.y());
        break;
    case Left:
        moveLeft();
        break;
    case Right:
        rect.setWidth(x - tl.x());
        break;
    case TopLeft:
        moveLeft();
        moveTop();
        break;
    case BottomLeft:
        rect.setLeft(x);
        rect.setHeight(y - tl.y());
        break;
    case BottomRight:
        rect.setWidth(x - tl.x());
        rect.setHeight(y - tl.y());
        break;
    case TopRight:
        rect.setWidth(x - tl.x());
        rect.setTop(y);
        break;
    case None:
        return;
    }
    w->setGeometry(rect);
}

void CentralWidget::mouseMoveEvent(QMouseEvent *event)
{
    // The region is not recomputed during a drag, so a pointer that outruns the edge keeps
    // resizing the same side.
    if (!pressed_)
        updateRegion(event->globalPos());
    else if (region_ != None)
        resizeWindow(event->globalPos());
    QWidget::mouseMoveEvent(event);
}

void CentralWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The base handler is skipped for a left press because it would ignore the event and let it
    // travel on to the parent.
    pressed_ = true;
    emit leftPressed();
}

void CentralWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && pressed_) {
        pressed_ = false;
        if (region_ != None)
            setCursor(Qt::ArrowCursor);
    }
    QWidget::mouseReleaseEvent(event);
}

void CentralWidget::paintEvent(QPaintEvent *)
{
    // A plain QWidget subclass has to draw PE_Widget itself for a style sheet background to
    // appear.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
