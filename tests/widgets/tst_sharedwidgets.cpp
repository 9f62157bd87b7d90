/*
 * Checks small custom widgets by their arithmetic, their reaction to mouse events and the pixels
 * they paint. Each test builds its own widgets, so none depends on another having run. Where
 * painting or positions matter, the widget is shown and waited for until it is exposed, then
 * either grabbed into an image or sent hand-made mouse events. Animations are driven tick by tick
 * or polled, so no test relies on a fixed sleep.
 */
#include "widgets/CentralWidget.h"
#include "widgets/ElidedLabel.h"
#include "widgets/ItemDelegate.h"
#include "widgets/QToggleSwitch.h"
#include "widgets/QtWaitingSpinner.h"
#include "widgets/RoundedLabel.h"
#include "widgets/SourceListWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

class TestSharedWidgets : public QObject
{
    Q_OBJECT

private slots:
    void spinnerTiming_data()
    {
        QTest::addColumn<int>("spokes");
        QTest::addColumn<double>("turns");
        QTest::addColumn<int>("interval");
        // The interval is 1000 divided by spokes times turns, cut to whole milliseconds: 1000 /
        // (20 * 1.5708) is 31.8 and gives 31, 1000 / 24 is 41.7 and gives 41, and 1000 / 8 is
        // exactly 125.
        QTest::newRow("defaults") << 20 << 1.5707963267948966 << 31;
        QTest::newRow("12 spokes, 2 turns") << 12 << 2.0 << 41;
        QTest::newRow("8 spokes, 1 turn") << 8 << 1.0 << 125;
    }
    void spinnerTiming()
    {
        QFETCH(int, spokes);
        QFETCH(double, turns);
        QFETCH(int, interval);
        QtWaitingSpinner spinner;
        spinner.setSpokeCount(spokes);
        spinner.setTurnsPerSecond(turns);
        QCOMPARE(spinner.tickInterval(), interval);
    }

    void spinnerTrail_data()
    {
        QTest::addColumn<int>("spokes");
        QTest::addColumn<double>("fade");
        QTest::addColumn<int>("distance");
        QTest::addColumn<double>("alpha");
        // The faintest alpha a spoke may have, about 0.031.
        const double minAlpha = 3.141592653589793 / 100;
        QTest::newRow("highlight") << 20 << 80.0 << 0 << 1.0;
        // Alpha falls from 1 in equal steps of (1 - minAlpha) / (threshold + 1). With threshold 16
        // a step is about 0.057, so one behind has 0.943 and distance 16 still has 0.088, just
        // above the minimum.
        QTest::newRow("one behind") << 20 << 80.0 << 1 << 1.0 - (1.0 - minAlpha) / 17;
        QTest::newRow("at threshold 16") << 20 << 80.0 << 16 << 1.0 - 16 * (1.0 - minAlpha) / 17;
        QTest::newRow("past threshold") << 20 << 80.0 << 17 << minAlpha;
        // Here the threshold is 8, so the divisor is 9: distance 8 has alpha 0.139 and distance 9
        // is the first at the minimum.
        QTest::newRow("12 spokes fade 70: 8 fades")
            << 12 << 70.0 << 8 << 1.0 - 8 * (1.0 - minAlpha) / 9;
        QTest::newRow("12 spokes fade 70: 9 is minimum") << 12 << 70.0 << 9 << minAlpha;
        QTest::newRow("12 spokes fade 70: 11 is minimum") << 12 << 70.0 << 11 << minAlpha;
    }
    void spinnerTrail()
    {
        QFETCH(int, spokes);
        QFETCH(double, fade);
        QFETCH(int, distance);
        QFETCH(double, alpha);
        QtWaitingSpinner spinner;
        spinner.setSpokeCount(spokes);
        spinner.setTrailFadePercent(fade);
        // QColor keeps its channels as integers, so the value is compared within one step of an
        // 8-bit alpha instead of exactly.
        QVERIFY(std::abs(spinner.trailColor(distance).alphaF() - alpha) < 1.0 / 255);
    }

    void spinnerLifecycle()
    {
        QWidget parent;
        parent.resize(200, 100);
        parent.show();
        QtWaitingSpinner spinner(&parent, true, true);
        QCOMPARE(spinner.size(), QSize(40, 40));
        QVERIFY(!spinner.isVisible());
        // Values outside 0 to 100 are clamped to the nearer end, not rejected.
        spinner.setCornerRoundness(150);
        QCOMPARE(spinner.cornerRoundness(), 100.0);
        spinner.setCornerRoundness(-5);
        QCOMPARE(spinner.cornerRoundness(), 0.0);

        spinner.start();
        QVERIFY(spinner.isVisible());
        QVERIFY(!parent.isEnabled());
        // Centred in the 200 by 100 parent: (200 - 40) / 2 is 80 and (100 - 40) / 2 is 30.
        QCOMPARE(spinner.pos(), QPoint(80, 30));
        // The macro keeps processing events while it waits, which the spinner's timer needs in
        // order to fire.
        QTRY_VERIFY(spinner.currentSpoke() >= 2); // the highlight advances per tick
        // Changing the spoke count while spinning restarts the highlight at 0 and recomputes the
        // interval: 1000 / (12 * 1.5708) is 53.05, so 53. Both are read before the event loop runs
        // again, so no tick can intervene.
        spinner.setSpokeCount(12);
        QCOMPARE(spinner.currentSpoke(), 0);
        QCOMPARE(spinner.tickInterval(), 53);
        // Stopping must undo what start did to the parent as well, or the parent would stay
        // disabled.
        spinner.stop();
        QVERIFY(!spinner.isVisible());
        QVERIFY(parent.isEnabled());
        QVERIFY(!spinner.isSpinning());
        spinner.setInnerRadius(5);
        spinner.setSpokeLength(7);
        // The side is twice the inner radius plus spoke length: 2 * (5 + 7) is 24.
        QCOMPARE(spinner.size(), QSize(24, 24));
    }

    void toggleSizeAndGlide()
    {
        QToggleSwitch toggle;
        QCOMPARE(toggle.sizeHint(), QSize(42, 24));
        toggle.resize(50, 25);
        toggle.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toggle));
        QCOMPARE(toggle.knobX(), 9.0);

        QSignalSpy toggled(&toggle, &QToggleSwitch::toggled);
        QTest::mouseClick(&toggle, Qt::LeftButton);
        QCOMPARE(toggled.count(), 1); // at once, before the glide
        QCOMPARE(toggled.last().at(0).toBool(), true);
        int ticks = 0;
        // Calling onTimeout by hand, without returning to the event loop, makes the number of
        // ticks exact. The limit of 100 ends the loop if the animation never finishes.
        while (toggle.isAnimating() && ticks < 100) {
            toggle.onTimeout();
            ++ticks;
        }
        // The knob moves one pixel per tick, from 9 to 32, which takes 23 ticks.
        QCOMPARE(ticks, 23);
        QCOMPARE(toggle.knobX(), 32.0);

        // Clicking mid-way reverses from where the knob is.
        toggle.setChecked(true);
        for (int i = 0; i < 5; ++i)
            toggle.onTimeout();
        toggle.setChecked(false);
        // The three signals are the click and the two setChecked calls, including the one that
        // repeated the state true.
        QCOMPARE(toggled.count(), 3);
        const double from = toggle.knobX();
        toggle.onTimeout();
        // The first tick moves one pixel from the knob's present place, so a change of direction
        // causes no jump.
        QCOMPARE(toggle.knobX(), from - 1);

        // The same state still emits; a resize puts the knob back to the left.
        toggle.setChecked(false);
        QCOMPARE(toggled.count(), 4);
        toggle.resize(60, 25);
        // Waits until the new width is in place before the knob is read.
        QTRY_COMPARE(toggle.width(), 60);
        QCOMPARE(toggle.knobX(), 9.0);
    }

    void disabledToggleIgnoresClicksAndTurnsGrey()
    {
        QToggleSwitch toggle;
        toggle.resize(50, 25);
        toggle.setEnabled(false);
        toggle.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toggle));
        QSignalSpy toggled(&toggle, &QToggleSwitch::toggled);
        QTest::mouseClick(&toggle, Qt::LeftButton);
        QCOMPARE(toggled.count(), 0);
        const QImage image = toggle.grab().toImage();
        // The knob rests at the left, so x = 12 samples the knob and x = 25, the middle of the
        // widget, samples the track.
        QCOMPARE(image.pixelColor(25, 12).rgb(), QColor(183, 183, 183).rgb()); // grey track
        QCOMPARE(image.pixelColor(12, 12).rgb(), QColor(190, 190, 190).rgb()); // grey knob
    }

    void roundedLabelShowsACircle()
    {
        RoundedLabel label;
        label.resize(30, 30);
        QPixmap red(30, 30);
        red.fill(Qt::red);
        label.setPixmap(red);
        QImage image(30, 30, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // Leaving out the DrawWindowBackground flag, which render sets by default, keeps the area
        // outside the circle transparent in the image.
        label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        QCOMPARE(image.pixelColor(15, 15).red(), 255);
        // The corner pixels lie about 20 pixels from the centre, outside the circle's radius of
        // 15.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(image.pixelColor(29, 29).alpha(), 0);
    }

    void selectedSettingsRowIsPurpleWithoutFocus()
    {
        QListWidget list;
        // A view does not take ownership of its delegate; giving it the list as parent is what
        // deletes it.
        list.setItemDelegate(new ItemDelegate(&list));
        list.addItem(QStringLiteral("视频"));
        list.addItem(QStringLiteral("音频"));
        list.resize(120, 80);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        list.setCurrentRow(0);
        // Many styles paint a selection differently once the view loses focus, so the colour is
        // checked in that state.
        list.clearFocus();
        const QRect row = list.visualItemRect(list.item(0));
        // visualItemRect returns viewport coordinates, so the viewport is grabbed and not the list
        // with its frame.
        const QImage image = list.viewport()->grab().toImage();
        QCOMPARE(image.pixelColor(row.left() + 2, row.top() + 2).rgb(), QColor(120, 68, 208).rgb());
        const QRect other = list.visualItemRect(list.item(1));
        QVERIFY(image.pixelColor(other.left() + 2, other.top() + 2).rgb() !=
                QColor(120, 68, 208).rgb());
    }

    void sourceListIgnoresDragSelection()
    {
        SourceListWidget list;
        QVERIFY(list.hasMouseTracking());
        for (int i = 0; i < 5; ++i)
            list.addItem(QString::number(i));
        list.resize(100, 200);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        const QPoint first = list.visualItemRect(list.item(0)).center();
        const QPoint last = list.visualItemRect(list.item(4)).center();
        QTest::mousePress(list.viewport(), Qt::LeftButton, {}, first);
        // A drag is a move in which no button changes, NoButton, while the left one is held. An
        // ordinary QListWidget would carry the selection along to the last row.
        QMouseEvent move(QEvent::MouseMove, last, list.viewport()->mapToGlobal(last), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &move);
        QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, last);
        QCOMPARE(list.selectedItems().size(), 1);
        QCOMPARE(list.currentRow(), 0);
    }

    void centralWidgetEdgesResize_data()
    {
        QTest::addColumn<QPoint>("at"); // window coordinates
        // Regions and cursor shapes travel as int, which needs no metatype registration for the
        // enums.
        QTest::addColumn<int>("region");
        QTest::addColumn<int>("cursor");
        QTest::newRow("left edge")
            << QPoint(0, 100) << int(CentralWidget::Left) << int(Qt::SizeHorCursor);
        // The band is two pixels wide: x = 0 and x = 1 count as the left edge and x = 2 does not.
        // In the 300 by 200 window the opposite bands are x = 298 to 299 and y = 198 to 199.
        QTest::newRow("left, second column")
            << QPoint(1, 100) << int(CentralWidget::Left) << int(Qt::SizeHorCursor);
        QTest::newRow("one pixel further in")
            << QPoint(2, 100) << int(CentralWidget::None) << int(Qt::ArrowCursor);
        QTest::newRow("top-left") << QPoint(1, 0) << int(CentralWidget::TopLeft)
                                  << int(Qt::SizeFDiagCursor);
        QTest::newRow("bottom-right")
            << QPoint(299, 199) << int(CentralWidget::BottomRight) << int(Qt::SizeFDiagCursor);
        QTest::newRow("bottom-left")
            << QPoint(0, 198) << int(CentralWidget::BottomLeft) << int(Qt::SizeBDiagCursor);
        QTest::newRow("top-right")
            << QPoint(298, 1) << int(CentralWidget::TopRight) << int(Qt::SizeBDiagCursor);
        QTest::newRow("bottom") << QPoint(100, 199) << int(CentralWidget::Bottom)
                                << int(Qt::SizeVerCursor);
    }
    void centralWidgetEdgesResize()
    {
        QFETCH(QPoint, at);
        QFETCH(int, region);
        QFETCH(int, cursor);
        QMainWindow window;
        window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        auto *central = new CentralWidget(&window);
        central->setMouseTracking(true); // the main window tracks its whole tree
        window.setCentralWidget(central);
        window.setGeometry(200, 200, 300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The table gives window coordinates, so the point goes through global coordinates to
        // reach the central widget's own.
        const QPoint global = window.mapToGlobal(at);
        QMouseEvent move(QEvent::MouseMove, central->mapFromGlobal(global), global, Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(central, &move);
        // A move with no button held is enough to update both the region and the cursor.
        QCOMPARE(int(central->region()), region);
        QCOMPARE(int(central->cursor().shape()), cursor);
    }

    void draggingTheRightEdgeResizes()
    {
        QMainWindow window;
        window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        auto *central = new CentralWidget(&window);
        central->setMouseTracking(true); // the main window tracks its whole tree
        window.setCentralWidget(central);
        window.setGeometry(200, 200, 300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect before = window.geometry();
        // button is the one that changed and buttons are those held afterwards. The local position
        // is worked out anew for each event because the window's geometry may change between them.
        auto send = [&](QEvent::Type type, const QPoint &global, Qt::MouseButton button,
                        Qt::MouseButtons buttons) {
            QMouseEvent event(type, central->mapFromGlobal(global), global, button, buttons,
                              Qt::NoModifier);
            QApplication::sendEvent(central, &event);
        };
        const QPoint edge = window.mapToGlobal(QPoint(299, 100));
        // The hover comes before the press, as with a real pointer, so the region under it is
        // known when the button goes down.
        send(QEvent::MouseMove, edge, Qt::NoButton, Qt::NoButton);
        send(QEvent::MouseButtonPress, edge, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, edge + QPoint(40, 0), Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, edge + QPoint(40, 0), Qt::LeftButton, Qt::NoButton);
        // The pointer ends 299 + 40 = 339 pixels from the left edge, and that becomes the width:
        // 300 + 40 - 1. The check polls because the window system may apply the new geometry
        // later.
        QTRY_COMPARE(window.geometry().width(), before.width() + 40 - 1);
        QCOMPARE(window.geometry().left(), before.left());
        QCOMPARE(central->cursor().shape(), Qt::ArrowCursor);
    }

    void elidedLabel_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("long name ends in an ellipsis")
            << QStringLiteral("一个名字很长很长很长的文字来源，列表里放不下");
        QTest::newRow("short name whole") << QStringLiteral("背景色");
    }
    // In a row narrower than its text the label takes the room there is and draws the text
    // elided at its right end, pixel for pixel as a label showing that elided text.
    void elidedLabel()
    {
        QFETCH(QString, text);
        QWidget row;
        // After the margins and the 16 pixel box at most 124 pixels remain for the label, less the
        // layout's spacing.
        row.setFixedWidth(150);
        auto *layout = new QHBoxLayout(&row);
        layout->setContentsMargins(5, 2, 5, 2);
        auto *box = new QWidget;
        box->setFixedSize(16, 16);
        layout->addWidget(box);
        auto *label = new ElidedLabel(text);
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        label->setStyleSheet(QStringLiteral("color: #252525;"));
        layout->addWidget(label);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        // The label must stay inside the right margin of 5 pixels and not push past the row.
        QVERIFY(label->geometry().right() < row.width() - 5);
        // Eliding affects painting only; text() still returns the whole string.
        QCOMPARE(label->text(), text);

        const QString elided =
            label->fontMetrics().elidedText(text, Qt::ElideRight, label->contentsRect().width());
        // Ties the ellipsis to the text really being too wide, so both rows test the case they are
        // named for.
        QCOMPARE(elided.endsWith(QChar(0x2026)),
                 label->fontMetrics().horizontalAdvance(text) > label->contentsRect().width());
        // A plain QLabel with the same style sheet and size serves as the expected picture.
        QLabel reference(elided);
        reference.setStyleSheet(label->styleSheet());
        reference.resize(label->size());
        // Both images get the same format first, so a difference in format alone cannot fail the
        // comparison.
        QCOMPARE(label->grab().toImage().convertToFormat(QImage::Format_RGB32),
                 reference.grab().toImage().convertToFormat(QImage::Format_RGB32));
    }
};

QTEST_MAIN(TestSharedWidgets)
#include "tst_sharedwidgets.moc"
