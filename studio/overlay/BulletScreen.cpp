#include "studio/overlay/BulletScreen.h"

#include "studio/overlay/BulletItem.h"
#include "studio/overlay/BulletItemDelegate.h"
#include "studio/overlay/BulletSettings.h"
#include "widgets/WindowPlacement.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScreen>

namespace {

const Qt::WindowFlags overlayFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
const int maxRows = 8;
const int restHeight = 60;
const int edgeMargin = 10;

QRect primaryScreenGeometry()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

// x of a window of the given width on the overlay's side, a margin in from the screen's edge.
// On the right the whole window stays on the screen.
int sideX(const QRect &screen, int width)
{
    // QRect::right() is left + width - 1, hence the + 1: on a screen 1920 wide starting at 0, a
    // window 230 wide goes to 1920 - 230 - 10 = 1680.
    return bulletOnRight ? screen.right() + 1 - width - edgeMargin : screen.left() + edgeMargin;
}

int middleY(const QRect &screen)
{
    return screen.top() + screen.height() / 2;
}

int maxListHeight(const QRect &screen)
{
    // A screen 1080 high gives 540 - 100 = 440. As the list's bottom edge sits at the middle of
    // the screen, a full list begins 100 pixels below the top.
    return screen.height() / 2 - 100;
}

} // namespace

BulletScreen::BulletScreen(QWidget *parent)
    : QListWidget(parent)
    , placement(new WindowPlacement(this))
    , statusLabel(new QLabel(nullptr, overlayFlags))
    , statusPlacement(new WindowPlacement(statusLabel))
{
    setWindowFlags(overlayFlags);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setBackgroundRole(QPalette::NoRole);
    setAutoFillBackground(false);
    setStyleSheet(QStringList{
        QStringLiteral("QListWidget{border:none; background-color:transparent;}"),
        QStringLiteral("QListWidget::item:hover{border:none; background-color:transparent;}"),
        QStringLiteral(
            "QListWidget::item:disabled:hover{border:none; background-color:transparent;}"),
        QStringLiteral(
            "QListWidget::item:hover:!active{border:none; background-color:transparent;}"),
        QStringLiteral("QListWidget::item:selected{border:none; background-color:transparent;}")}
                      .join(QLatin1Char('\t')));
    setItemDelegate(new BulletItemDelegate(this));
    setFixedWidth(230);
    setFixedHeight(restHeight);

    statusLabel->setAttribute(Qt::WA_TranslucentBackground);
    statusLabel->setFocusPolicy(Qt::NoFocus);
    statusLabel->setMinimumHeight(80);
    statusLabel->setMinimumWidth(300);
    styleStatus();
    colourStatus();
    statusLabel->hide();

    statusFadeOut = new QPropertyAnimation(statusLabel, "windowOpacity", statusLabel);
    statusFadeOut->setDuration(500);
    statusFadeOut->setEndValue(0.0);
    // Window opacity needs a compositing manager on X11: a faded-out label is hidden as well.
    connect(statusFadeOut, &QAbstractAnimation::finished, statusLabel, &QWidget::hide);
    statusFadeIn = new QPropertyAnimation(statusLabel, "windowOpacity", statusLabel);
    statusFadeIn->setDuration(150);
    statusFadeIn->setStartValue(0.0);
    statusFadeIn->setEndValue(1.0);

    resizeTimer.setSingleShot(true);
    resizeTimer.setInterval(450);
    connect(&resizeTimer, &QTimer::timeout, this, &BulletScreen::applyResize);
    queueTimer.setSingleShot(true);
    queueTimer.setInterval(320);
    connect(&queueTimer, &QTimer::timeout, this, &BulletScreen::processQueue);
    resultTimer.setSingleShot(true);
    resultTimer.setInterval(500);
    connect(&resultTimer, &QTimer::timeout, this, &BulletScreen::fadeToResult);
    statusHoldTimer.setSingleShot(true);
    statusHoldTimer.setInterval(2000);
    connect(&statusHoldTimer, &QTimer::timeout, this, &BulletScreen::restartStatusFadeOut);

    moveToRest();
    hide();
    show();
}

BulletScreen::~BulletScreen()
{
    // The label has no parent, so it must be deleted here; its two animations are its children and
    // go with it.
    delete statusLabel;
}

BulletItem *BulletScreen::rowItem(int row) const
{
    return qobject_cast<BulletItem *>(itemWidget(item(row)));
}

void BulletScreen::addBullet(const QString &line)
{
    auto *bullet = new BulletItem(
        this, line, [this](BulletItem *item) { onItemFirstPainted(item); },
        [this](BulletItem *item) { onItemRemoved(item); });

    // A fade-out already running keeps its course: restarting it from full opacity made the
    // label flash back at every line.
    if (statusShown() && statusFadeOut->state() != QAbstractAnimation::Running)
        fadeStatusOut(nullptr);

    // The queue must be empty too, or the new line would overtake older ones still waiting.
    if (count() < maxRows && pendingBullets.isEmpty()) {
        placeRow(bullet);
    } else {
        // Lines wait hidden and unpainted, so the oldest can go at once.
        if (pendingBullets.size() >= maxWaitingLines)
            delete pendingBullets.dequeue();
        pendingBullets.enqueue(bullet);
        // Begins an exchange at once unless one is under way; then the queue timer tries again.
        processQueue();
    }
}

void BulletScreen::placeRow(BulletItem *item)
{
    // The layout comes first because the row's size hint is taken from the size it fixes.
    item->layoutDocument();
    auto *row = new QListWidgetItem(this);
    row->setSizeHint(item->size());
    setItemWidget(row, item);
    // The line is the timer's context object, so a line deleted within the 400 ms is not slid in.
    QTimer::singleShot(400, item, &BulletItem::slideIn);
}

// Goes from the bottom up, so that taking a row does not shift the rows still to be checked.
void BulletScreen::takeRowsOf(BulletItem *bullet)
{
    // The view lets go of the row's line with the row.
    for (int row = count() - 1; row >= 0; --row) {
        if (itemWidget(item(row)) == bullet)
            delete takeItem(row);
    }
}

void BulletScreen::onItemFirstPainted(BulletItem *item)
{
    scheduleResize(item);
    // The new line has been painted, so processQueue may replace the next top row.
    rowEntering = false;
}

void BulletScreen::onItemRemoved(BulletItem *item)
{
    takeRowsOf(item);
    processQueue();
}

// Ends an exchange. The queue is not processed here: lines still waiting are served by the queue
// timer, which was started when they were held back.
void BulletScreen::onTopRowGone(BulletItem *item)
{
    takeRowsOf(item);
    topRowLeaving = false;
}

void BulletScreen::processQueue()
{
    // Free rows take the waiting lines first, so that no line waits behind an emptied list.
    while (!pendingBullets.isEmpty() && count() < maxRows)
        placeRow(pendingBullets.dequeue());

    if (!pendingBullets.isEmpty() && count() > 0) {
        // One exchange at a time: the old top row must be gone and the new line painted before the
        // next begins. Until then the list holds one row more than maxRows.
        if (topRowLeaving || rowEntering) {
            // A running timer is left alone. Restarted at every new line, it would never fire
            // while lines arrive less than 320 ms apart.
            if (!queueTimer.isActive())
                queueTimer.start();
            return;
        }
        topRowLeaving = true;
        BulletItem *top = rowItem(0);
        // If the top line is already sliding out by itself, this function still runs at its end,
        // so topRowLeaving is cleared in that case too.
        top->slideOut([this, top] { onTopRowGone(top); });
        rowEntering = true;
        placeRow(pendingBullets.dequeue());
        // One retry timer serves all waiting lines.
        if (!pendingBullets.isEmpty() && !queueTimer.isActive())
            queueTimer.start();
    }

    if (count() == 0)
        moveToRest();
}

int BulletScreen::linesHeight() const
{
    int height = 0;
    // During an exchange there is a ninth row; it is left out so that it does not raise the height
    // for good.
    for (int row = 0; row < qMin(count(), maxRows); ++row) {
        if (const BulletItem *item = rowItem(row))
            height += item->height();
    }
    return height;
}

void BulletScreen::scheduleResize(BulletItem *item)
{
    // A lone line sets the height at once, without the wait for the resize timer.
    if (count() == 1)
        setFixedHeight(item->height());
    // At the limit there is nothing to gain: applyResize would cut a larger target back to it.
    if (listTarget >= maxListHeight(primaryScreenGeometry()))
        return;
    // The lines' own heights: the first line counts once, and lines not painted yet (below the
    // list's edge) get their room too.
    listTarget = qMax(listTarget, linesHeight());
    // The running timer is not restarted, so lines painted within the same 450 ms share one
    // resize.
    if (!resizeTimer.isActive())
        resizeTimer.start();
}

void BulletScreen::applyResize()
{
    if (count() == 0)
        return;
    const QRect screen = primaryScreenGeometry();
    const int height = qMin(listTarget, maxListHeight(screen));
    placement->moveTo(QPoint(sideX(screen, width()), middleY(screen) - height));
    setFixedHeight(height);
}

void BulletScreen::moveToRest()
{
    listTarget = 0;
    resizeTimer.stop();
    const QRect screen = primaryScreenGeometry();
    setFixedHeight(restHeight);
    placement->moveTo(QPoint(sideX(screen, width()), middleY(screen) - restHeight));
}

bool BulletScreen::statusShown() const
{
    return statusLabel->isVisible() && statusLabel->windowOpacity() > 0;
}

void BulletScreen::styleStatus()
{
    statusLabel->setStyleSheet(
        QStringLiteral("font-weight: bold; font-size:%1px").arg(bulletFontSize));
}

void BulletScreen::colourStatus()
{
    QPalette palette = statusLabel->palette();
    palette.setColor(statusLabel->backgroundRole(), Qt::transparent);
    palette.setColor(statusLabel->foregroundRole(), bulletTextColor());
    statusLabel->setPalette(palette);
}

void BulletScreen::moveToStatusPosition()
{
    const QRect screen = primaryScreenGeometry();
    statusLabel->adjustSize();
    const int y = placement->position().y();
    statusPlacement->moveTo(QPoint(sideX(screen, statusLabel->width()), y));
    placement->moveTo(QPoint(sideX(screen, width()), y));
}

void BulletScreen::setStatusText(const QString &text)
{
    statusLabel->setText(text);
    colourStatus();
    moveToStatusPosition();
}

void BulletScreen::stopStatus()
{
    statusFadeIn->stop();
    statusFadeOut->stop();
    // Drops only the follow-up slots of this object. The connection that hides the label has the
    // label as receiver and stays.
    statusFadeOut->disconnect(this);
    resultTimer.stop();
    statusHoldTimer.stop();
}

// Fades the label out and then runs the given slot, or nothing when it is null. A follow-up set
// earlier is replaced. A fade-out already running is not restarted, it only gets the new
// follow-up; otherwise it starts at the current opacity, so a fade-in cut short does not jump.
void BulletScreen::fadeStatusOut(void (BulletScreen::*then)())
{
    statusFadeIn->stop();
    statusFadeOut->disconnect(this);
    if (then)
        connect(statusFadeOut, &QAbstractAnimation::finished, this, then);
    if (statusFadeOut->state() != QAbstractAnimation::Running) {
        statusFadeOut->setStartValue(statusLabel->windowOpacity());
        statusFadeOut->start();
    }
}

void BulletScreen::fadeStatusIn()
{
    statusFadeOut->stop();
    // Opacity goes to 0 before the label is shown, or the new text would flash up ahead of its
    // fade-in.
    statusLabel->setWindowOpacity(0);
    statusLabel->show();
    statusFadeIn->start();
}

void BulletScreen::showWelcome()
{
    // Cancels fades, follow-ups and timers first, as a connection text still due would replace the
    // welcome.
    stopStatus();
    show();
    setStatusText(QStringLiteral("欢迎使用Kuvo弹幕助手"));
    statusLabel->setWindowOpacity(1);
    statusLabel->show();
}

void BulletScreen::hideScreen()
{
    stopStatus();
    statusLabel->hide();
    hide();
}

void BulletScreen::showConnecting()
{
    if (!bulletsEnabled)
        return;
    // A result, or the end of its display, left from an earlier attempt must not cut into the
    // connecting text.
    resultTimer.stop();
    statusHoldTimer.stop();
    // A visible text fades out first and the slot runs at its end; with nothing visible the slot
    // is called directly.
    if (statusShown()) {
        fadeStatusOut(&BulletScreen::onWelcomeFadeOutFinished);
    } else {
        stopStatus();
        onWelcomeFadeOutFinished();
    }
}

void BulletScreen::onWelcomeFadeOutFinished()
{
    disconnect(statusFadeOut, &QAbstractAnimation::finished, this,
               &BulletScreen::onWelcomeFadeOutFinished);
    setStatusText(QStringLiteral("正在连接弹幕服务器..."));
    fadeStatusIn();
}

void BulletScreen::showConnectionResult(bool connected)
{
    if (!bulletsEnabled)
        return;
    statusHoldTimer.stop();
    resultConnected = connected;
    // Each call restarts the 500 ms, so of two results in quick succession only the later one is
    // shown.
    resultTimer.start();
}

void BulletScreen::fadeToResult()
{
    // The fade runs even when the label is already gone, because the result text is set only at
    // its end.
    fadeStatusOut(resultConnected ? &BulletScreen::onFadeOutFinishedWithSucceed
                                  : &BulletScreen::onFadeOutFinishedWithFailed);
}

void BulletScreen::onFadeOutFinishedWithSucceed()
{
    showResultText(QStringLiteral("连接弹幕服务器成功..."));
}

void BulletScreen::onFadeOutFinishedWithFailed()
{
    showResultText(QStringLiteral("连接弹幕服务器失败..."));
}

void BulletScreen::showResultText(const QString &text)
{
    statusFadeOut->disconnect(this);
    setStatusText(text);
    fadeStatusIn();
    // The two seconds count from the start of the 150 ms fade-in.
    statusHoldTimer.start();
}

void BulletScreen::restartStatusFadeOut()
{
    // A text that a line has faded already stays gone.
    if (statusShown())
        fadeStatusOut(&BulletScreen::onFadeOutFinished);
}

void BulletScreen::onFadeOutFinished()
{
    disconnect(statusFadeOut, &QAbstractAnimation::finished, this,
               &BulletScreen::onFadeOutFinished);
}

void BulletScreen::restyle()
{
    styleStatus();
    colourStatus();
    moveToStatusPosition();
    for (int row = 0; row < count(); ++row) {
        if (BulletItem *item = rowItem(row))
            item->update();
    }
}
