#include "studio/overlay/BulletItem.h"
#include "studio/overlay/BulletScreen.h"
#include "studio/overlay/BulletSettings.h"
#include "support/ScreenGrab.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QtTest>

namespace {

BulletItem *rowItem(const BulletScreen &screen, int row)
{
    return qobject_cast<BulletItem *>(screen.itemWidget(screen.item(row)));
}

QStringList rowLines(const BulletScreen &screen)
{
    QStringList lines;
    for (int row = 0; row < screen.count(); ++row)
        lines << rowItem(screen, row)->line();
    return lines;
}

void addLines(BulletScreen &screen, int from, int to)
{
    for (int i = from; i <= to; ++i)
        screen.addBullet(QStringLiteral("line %1").arg(i));
}

// The overlay's status text: its one parentless plain label.
QLabel *statusLabel()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->metaObject() == &QLabel::staticMetaObject)
            return static_cast<QLabel *>(widget);
    }
    return nullptr;
}

QRect primaryScreen()
{
    return QGuiApplication::primaryScreen()->geometry();
}

// Pixels of the lines' default colour (yellow) anywhere on the screen, as the X server shows it.
int yellowPixels()
{
    const QImage screen = ScreenGrab::screen(primaryScreen());
    int count = 0;
    for (int y = 0; y < screen.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(screen.constScanLine(y));
        for (int x = 0; x < screen.width(); ++x)
            count += qRed(row[x]) > 200 && qGreen(row[x]) > 200 && qBlue(row[x]) < 80;
    }
    return count;
}

} // namespace

class tst_BulletScreen : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        loadBulletSettings(nullptr);
        setBulletsEnabled(true);
    }

    void ninthLineWaitsWhileTheTopRowLeaves()
    {
        BulletScreen screen;
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        addLines(screen, 1, 8);
        QCOMPARE(screen.count(), 8);
        QPointer<BulletItem> first = rowItem(screen, 0);

        // The ninth line takes a row at the bottom at once; the top row slides out for it.
        screen.addBullet(QStringLiteral("line 9"));
        QCOMPARE(screen.count(), 9);
        QVERIFY(first->isLeaving());
        QCOMPARE(rowItem(screen, 8)->line(), QStringLiteral("line 9"));

        // A tenth line within that swap waits until it is done.
        screen.addBullet(QStringLiteral("line 10"));
        QCOMPARE(screen.count(), 9);
        QVERIFY(!rowLines(screen).contains(QStringLiteral("line 10")));

        QTRY_VERIFY(first.isNull());
        QStringList expected;
        for (int i = 3; i <= 10; ++i)
            expected << QStringLiteral("line %1").arg(i);
        QTRY_COMPARE(rowLines(screen), expected);
    }

    // The top row may already be sliding out on its own stay time-out when a waiting line needs
    // its room: the swap still ends, and later lines do not stay blocked.
    void swapWithATopRowLeavingOnItsOwn()
    {
        BulletScreen screen;
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        addLines(screen, 1, 8);
        QPointer<BulletItem> first = rowItem(screen, 0);
        QVERIFY(QMetaObject::invokeMethod(first, "stayTimeout"));
        QVERIFY(first->isLeaving());

        screen.addBullet(QStringLiteral("line 9"));
        QTRY_VERIFY(first.isNull());
        screen.addBullet(QStringLiteral("line 10"));
        QTRY_VERIFY(rowLines(screen).contains(QStringLiteral("line 10")));
        QCOMPARE(screen.count(), 9);
    }

    // A chat flood: lines arrive far faster than rows can take them. The waiting lines stay
    // bounded (the oldest go first), no more lines live than rows and waiting places, and the
    // newest line reaches a row soon after the flood.
    void floodKeepsTheOverlayCurrent()
    {
        BulletScreen screen;
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        const int lines = 5000;
        int mostLiving = 0;
        for (int i = 1; i <= lines; ++i) {
            screen.addBullet(QStringLiteral("line %1").arg(i));
            QVERIFY(screen.waitingCount() <= BulletScreen::maxWaitingLines);
            // The lines arrive over time, as the hand-overs from the chat connection do.
            if (i % 25 == 0) {
                QTest::qWait(5);
                mostLiving = qMax(mostLiving, screen.findChildren<BulletItem *>().size());
            }
        }
        // Rows shown, a top row leaving, and the waiting lines.
        QVERIFY2(mostLiving <= 8 + 1 + BulletScreen::maxWaitingLines,
                 qPrintable(QString::number(mostLiving)));
        QTRY_VERIFY_WITH_TIMEOUT(rowLines(screen).contains(QStringLiteral("line %1").arg(lines)),
                                 20000);
        QCOMPARE(screen.waitingCount(), 0);
    }

    // A line stays five seconds once it has slid in, in real time and on the screen: still shown
    // about 4.5 s after it slid in, on its way out at about 5 s, then gone from the screen.
    // Its leaving is compared with a five-second timer of the test's own, started as the line
    // came to rest: on a loaded machine both run late alike.
    void lineStaysFiveSecondsAfterSlidingIn()
    {
        BulletScreen screen;
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QCOMPARE(yellowPixels(), 0);
        screen.addBullet(QStringLiteral("主播好 主播好 主播好"));
        QPointer<BulletItem> line = rowItem(screen, 0);
        // At rest once its slide-in has ended: the last step before the end already rounds to 0.
        const auto slidIn = [&] {
            const auto *slide = line ? line->findChild<QPropertyAnimation *>() : nullptr;
            return slide && slide->state() == QAbstractAnimation::Stopped && line->x() == 0;
        };
        QVERIFY(QTest::qWaitFor(slidIn, 5000));
        QElapsedTimer sinceSlidIn;
        sinceSlidIn.start();
        qint64 fiveSecondsAt = -1;
        QTimer::singleShot(5000, Qt::PreciseTimer, &screen,
                           [&] { fiveSecondsAt = sinceSlidIn.elapsed(); });
        QTRY_VERIFY(yellowPixels() > 20);

        QTest::qWait(int(4500 - sinceSlidIn.elapsed()));
        const qint64 lookedAt = sinceSlidIn.elapsed();
        QVERIFY2(line && !line->isLeaving(),
                 qPrintable(QStringLiteral("left before %1 ms").arg(lookedAt)));
        QVERIFY2(yellowPixels() > 20, qPrintable(QStringLiteral("gone at %1 ms").arg(lookedAt)));

        // Read from the line itself, which costs nothing, unlike a grab of the screen.
        QVERIFY(QTest::qWaitFor([&] { return !line || line->isLeaving(); }, 4000));
        const qint64 leftAt = sinceSlidIn.elapsed();
        QVERIFY(QTest::qWaitFor([&] { return fiveSecondsAt >= 0; }, 4000));
        QVERIFY2(qAbs(leftAt - fiveSecondsAt) < 300,
                 qPrintable(QStringLiteral("began to leave at %1 ms, five seconds were up at %2 ms")
                                .arg(leftAt)
                                .arg(fiveSecondsAt)));
        QTRY_COMPARE(yellowPixels(), 0);
        QTRY_VERIFY(line.isNull());
    }

    void burstOfLinesGetsRoomForEveryRow()
    {
        BulletScreen screen;
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        addLines(screen, 1, 8);
        int height = 0;
        for (int row = 0; row < 8; ++row)
            height += rowItem(screen, row)->height();
        const int maxHeight = primaryScreen().height() / 2 - 100;
        QTRY_COMPARE(screen.height(), qMin(height, maxHeight));
        QCOMPARE(screen.y() + screen.height(), primaryScreen().height() / 2);
    }

    void staysOnTheScreenOnEitherSide()
    {
        BulletScreen screen;
        screen.showWelcome();
        QLabel *label = statusLabel();
        QVERIFY(label);
        const QRect desktop = primaryScreen();
        QCOMPARE(screen.x(), desktop.left() + 10);
        QCOMPARE(label->x(), desktop.left() + 10);

        bulletOnRight = true;
        screen.restyle();
        QVERIFY(desktop.contains(screen.geometry()));
        QVERIFY(desktop.contains(label->geometry()));
        QCOMPARE(screen.geometry().right(), desktop.right() - 10);

        // One line: the list is that line's height, and it stays on the screen.
        screen.addBullet(QStringLiteral("line 1"));
        BulletItem *line = rowItem(screen, 0);
        QTRY_COMPARE(screen.y(), desktop.height() / 2 - line->height());
        QCOMPARE(screen.height(), line->height());
        QVERIFY(desktop.contains(screen.geometry()));

        // When the last row has left, the overlay rests at height 60 above the middle.
        QVERIFY(QMetaObject::invokeMethod(line, "stayTimeout"));
        QTRY_COMPARE(screen.count(), 0);
        QCOMPARE(screen.height(), 60);
        QCOMPARE(screen.y() + screen.height(), desktop.height() / 2);
        QVERIFY(desktop.contains(screen.geometry()));
    }

    void linesFadeTheStatusWithoutBringingItBack()
    {
        BulletScreen screen;
        screen.showWelcome();
        QLabel *label = statusLabel();
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(), QStringLiteral("欢迎使用Kuvo弹幕助手"));
        QCOMPARE(label->windowOpacity(), 1.0);

        // Lines keep coming while the text fades: it only ever grows fainter, then it is gone.
        int lines = 0;
        qreal last = label->windowOpacity();
        QDeadlineTimer guard(10000);
        while (label->isVisible() && !guard.hasExpired()) {
            if (lines < 6)
                screen.addBullet(QStringLiteral("line %1").arg(++lines));
            QTest::qWait(40);
            QVERIFY2(label->windowOpacity() <= last, "the status text came back");
            last = label->windowOpacity();
        }
        QVERIFY(!label->isVisible());

        screen.addBullet(QStringLiteral("one more"));
        QVERIFY(!label->isVisible());
    }

    void connectionStatusTexts()
    {
        BulletScreen screen;
        screen.showWelcome();
        QLabel *label = statusLabel();

        screen.showConnecting();
        QTRY_COMPARE(label->text(), QStringLiteral("正在连接弹幕服务器..."));
        QVERIFY(label->isVisible());
        QTRY_COMPARE(label->windowOpacity(), 1.0);

        screen.showConnectionResult(false);
        QTRY_COMPARE(label->text(), QStringLiteral("连接弹幕服务器失败..."));
        QVERIFY(label->isVisible());
        // The result fades out by itself.
        QTRY_VERIFY_WITH_TIMEOUT(!label->isVisible(), 15000);

        // A result comes through after a line has faded the connecting text, too.
        screen.showConnecting();
        QTRY_COMPARE(label->text(), QStringLiteral("正在连接弹幕服务器..."));
        screen.addBullet(QStringLiteral("line 1"));
        screen.showConnectionResult(true);
        QTRY_COMPARE(label->text(), QStringLiteral("连接弹幕服务器成功..."));
        QVERIFY(label->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!label->isVisible(), 15000);
    }

    void switchedOffTheConnectionStatesChangeNothing()
    {
        BulletScreen screen;
        screen.showWelcome();
        QLabel *label = statusLabel();
        setBulletsEnabled(false);
        screen.showConnecting();
        screen.showConnectionResult(true);
        QTest::qWait(1500);
        QCOMPARE(label->text(), QStringLiteral("欢迎使用Kuvo弹幕助手"));
        QCOMPARE(label->windowOpacity(), 1.0);

        screen.hideScreen();
        QVERIFY(!label->isVisible());
        QVERIFY(!screen.isVisible());
    }
};

QTEST_MAIN(tst_BulletScreen)
#include "tst_bulletscreen.moc"
