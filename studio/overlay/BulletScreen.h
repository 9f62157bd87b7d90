#pragma once

#include <QListWidget>
#include <QQueue>
#include <QTimer>

class BulletItem;
class QLabel;
class QPropertyAnimation;
class WindowPlacement;

// The bullet-message overlay: a parentless, frameless, always-on-top, translucent tool window on
// the left or right side of the primary screen, whose rows are chat lines and gift notices, with
// a status text about the chat connection above them. At most 8 rows are shown; further lines wait
// and take the place of the top row one by one. Created once by the main window and kept for the
// life of the process. GUI thread only.
class BulletScreen : public QListWidget
{
    Q_OBJECT

public:
    // At most this many lines wait for a row; a newer line pushes the oldest waiting one out, so
    // that what is shown stays current (and memory flat) however fast the chat runs.
    static constexpr int maxWaitingLines = 8;

    explicit BulletScreen(QWidget *parent = nullptr);
    ~BulletScreen() override;

    // The overlay switch was turned on: show the overlay with the welcome text.
    void showWelcome();
    // The switch was turned off: hide the overlay and the status text; lines carry on unseen.
    void hideScreen();
    // Connection states of the chat session; nothing while the overlay switch is off.
    void showConnecting();
    void showConnectionResult(bool connected);
    // A new line (chat or gift); emoji codes become animated pictures.
    void addBullet(const QString &line);
    // The overlay settings changed (loadBulletSettings ran): apply them to the status text and the
    // side of the screen; lines take them at their next paint.
    void restyle();
    int waitingCount() const { return pendingBullets.size(); }

private slots:
    void onFadeOutFinishedWithSucceed();
    void onFadeOutFinishedWithFailed();
    void onFadeOutFinished();
    void onWelcomeFadeOutFinished();

private:
    BulletItem *rowItem(int row) const;
    void placeRow(BulletItem *item);
    void takeRowsOf(BulletItem *item);
    void onItemFirstPainted(BulletItem *item);
    void onItemRemoved(BulletItem *item);
    void onTopRowGone(BulletItem *item);
    void processQueue();
    void scheduleResize(BulletItem *item);
    void applyResize();
    void moveToRest();
    int linesHeight() const;

    bool statusShown() const;
    void styleStatus();
    void colourStatus();
    void moveToStatusPosition();
    void setStatusText(const QString &text);
    void stopStatus();
    void fadeStatusOut(void (BulletScreen::*then)());
    void fadeStatusIn();
    void fadeToResult();
    // A connection result: fades in and, two seconds later, out again.
    void showResultText(const QString &text);
    void restartStatusFadeOut();

    bool topRowLeaving = false;
    bool rowEntering = false;
    QQueue<BulletItem *> pendingBullets;
    // The height the list grows to; it never shrinks while the list has rows.
    int listTarget = 0;
    QTimer resizeTimer;
    QTimer queueTimer;

    // Where the overlay and its status text stand: the program's places, not a window manager's.
    WindowPlacement *placement;
    QLabel *statusLabel;
    WindowPlacement *statusPlacement;
    QPropertyAnimation *statusFadeOut;
    QPropertyAnimation *statusFadeIn;
    bool resultConnected = false;
    QTimer resultTimer;
    QTimer statusHoldTimer;
};
