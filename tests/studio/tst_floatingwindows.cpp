#include "studio/overlay/BulletScreen.h"
#include "studio/overlay/BulletSettings.h"
#include "studio/statistics/LiveArgs.h"
#include "support/ServerWindow.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QX11Info>

namespace {

// How often each window is shown again: each show used to take it further.
constexpr int shows = 4;

QString describe(const QRect &r)
{
    return QStringLiteral("(%1, %2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Waits until the shown window stands at `expected` on the X server; notes where it stands
// instead.
void checkStandsAt(QWidget *window, const QRect &expected, const QString &name, QStringList &faults)
{
    if (!QTest::qWaitFor([window] { return ServerWindow::wmState(window) == 1; }, 5000)) {
        faults << name + QStringLiteral(" was not shown");
        return;
    }
    if (!QTest::qWaitFor([&] { return ServerWindow::geometry(window) == expected; }, 3000))
        faults << QStringLiteral("%1 stands at %2, not %3")
                      .arg(name, describe(ServerWindow::geometry(window)), describe(expected));
}

// Each hide at a host's pace: the window manager has let the window go before it is shown again.
bool waitUntilWithdrawn(const QWidget *window)
{
    return QTest::qWaitFor([window] { return ServerWindow::wmState(window) == 0; }, 5000);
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

} // namespace

// The desktop strip and the overlay under a tiling window manager (i3, started by CTest on the
// test's own X server, with a rule that floats every window): each time they are shown they stand
// where the program places them, as the X server has them.
class TestFloatingWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(QX11Info::isPlatformX11(), "the window tests need X11"); }

    // The strip shows at each go-live in the top-left corner, 375 x 23.
    void stripAtEveryGoLive()
    {
        LiveArgs strip(nullptr);
        strip.hide();
        QStringList faults;
        for (int i = 0; i < shows; ++i) {
            strip.show();
            checkStandsAt(&strip, QRect(5, 5, 375, 23), QStringLiteral("show %1").arg(i + 1),
                          faults);
            strip.hide();
            QVERIFY(waitUntilWithdrawn(&strip));
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // The overlay, switched off and on again and again, comes back with its welcome text at its
    // resting place on the left: 10 px in from the edge, its 60 px above the screen's middle.
    void overlayAtEverySwitchOn()
    {
        loadBulletSettings(nullptr);
        setBulletsEnabled(true);
        BulletScreen overlay(nullptr);
        QLabel *status = statusLabel();
        QVERIFY(status);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QPoint place(screen.left() + 10, screen.top() + screen.height() / 2 - 60);
        QStringList faults;
        for (int i = 0; i < shows; ++i) {
            overlay.showWelcome();
            const QString name = QStringLiteral("switch-on %1").arg(i + 1);
            checkStandsAt(&overlay, QRect(place, overlay.size()), name, faults);
            checkStandsAt(status, QRect(place, status->size()), name + QStringLiteral(" text"),
                          faults);
            overlay.hideScreen();
            QVERIFY(waitUntilWithdrawn(&overlay) && waitUntilWithdrawn(status));
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }
};

QTEST_MAIN(TestFloatingWindows)

#include "tst_floatingwindows.moc"
