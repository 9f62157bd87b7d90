/*
 * Runs alertdialog in two ways. Some tests let its real modal loop start and use whenModal to find
 * the open dialog and click, press a key or reject it. Others create an AlertResponder first,
 * which supplies the answer and records the texts shown. The show calls block until the alert is
 * answered, so lambdas may capture locals by reference and the checks after the call see the final
 * counts.
 */
#include "support/AlertResponder.h"
#include "support/PlainTextLabel.h"
#include "widgets/alertdialog.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Acts on the real modal run, as a host would, once the dialog's own loop is up.
void whenModal(std::function<void(alertdialog *)> act)
{
    // The timer needs a running event loop, so whenModal must be called before the blocking show
    // call. The lambda copies act because this function has returned by the time it fires.
    QTimer::singleShot(0, [act] {
        auto *dialog = qobject_cast<alertdialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            whenModal(act); // not up yet
            return;
        }
        act(dialog);
    });
}

} // namespace

// QTest runs each private slot as a test; a slot with a _data partner runs once per row, with
// fresh locals each time.
class TestAlertDialog : public QObject
{
    Q_OBJECT

private slots:
    // The real modal loop: buttons, Esc, and the function running after the close.
    void modalRun_data()
    {
        QTest::addColumn<bool>("showCancel");
        QTest::addColumn<int>("answer"); // 0 confirm, 1 cancel, 2 Esc
        QTest::addColumn<int>("confirmRuns");
        QTest::addColumn<int>("cancelRuns");
        QTest::newRow("one button, confirm") << false << 0 << 1 << 0;
        QTest::newRow("two buttons, cancel") << true << 1 << 0 << 1;
        // Esc runs neither function, which sets it apart from a click on the cancel button.
        QTest::newRow("two buttons, Esc") << true << 2 << 0 << 0;
        QTest::newRow("one button, Esc") << false << 2 << 0 << 0;
    }
    void modalRun()
    {
        QFETCH(bool, showCancel);
        QFETCH(int, answer);
        QFETCH(int, confirmRuns);
        QFETCH(int, cancelRuns);
        QWidget parent;
        alertdialog dialog(&parent);
        int confirmed = 0;
        int cancelled = 0;
        // Starts true and is only ever and-ed, so rows in which no function runs still pass the
        // check.
        bool hiddenWhenRun = true;
        bool cancelVisible = false;
        whenModal([&](alertdialog *d) {
            // Read while the dialog is open; after the close a child button reports itself as not
            // visible.
            cancelVisible = d->cancelButton()->isVisible();
            if (answer == 0)
                QTest::mouseClick(d->confirmButton(), Qt::LeftButton);
            else if (answer == 1)
                QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
            else
                QTest::keyClick(d, Qt::Key_Escape);
        });
        dialog.showAlertWithButton(
            QStringLiteral("消息"),
            [&] {
                ++confirmed;
                hiddenWhenRun = hiddenWhenRun && !dialog.isVisible();
            },
            [&] {
                ++cancelled;
                hiddenWhenRun = hiddenWhenRun && !dialog.isVisible();
            },
            showCancel, QString());
        QCOMPARE(confirmed, confirmRuns);
        QCOMPARE(cancelled, cancelRuns);
        QVERIFY(hiddenWhenRun);
        QVERIFY(cancelVisible); // a fresh dialog shown directly keeps both buttons
        QVERIFY(!dialog.isVisible());
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(dialog.testAttribute(Qt::WA_TranslucentBackground));
    }

    void showAlertShapes_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("showCancel");
        QTest::addColumn<bool>("withFunction");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("cancelShown");
        QTest::addColumn<int>("runs");
        QTest::newRow("notice with function")
            << "确认退出？" << false << true << int(AlertResponder::Confirm) << false << 1;
        // Confirming with an empty function must simply close the alert, so the expected number of
        // runs is 0.
        QTest::newRow("empty function, two buttons, confirm")
            << "您确定要注销么？" << true << false << int(AlertResponder::Confirm) << true << 0;
        QTest::newRow("empty function, two buttons, cancel")
            << "您确定要注销么？" << true << false << int(AlertResponder::Cancel) << true << 0;
        QTest::newRow("function, cancel")
            << "x" << true << true << int(AlertResponder::Cancel) << true << 0;
        QTest::newRow("empty message")
            << "" << false << true << int(AlertResponder::Confirm) << false << 1;
    }
    void showAlertShapes()
    {
        QFETCH(QString, message);
        QFETCH(bool, showCancel);
        QFETCH(bool, withFunction);
        QFETCH(int, answer);
        QFETCH(bool, cancelShown);
        QFETCH(int, runs);
        // The column holds a plain int, so the value is cast back to the enum here. The responder
        // must exist before showAlert is called.
        AlertResponder alerts{AlertResponder::Answer(answer)};
        int ran = 0;
        alertdialog dialog;
        // Naming the type lets both branches of the conditional agree: nullptr becomes an empty
        // Function.
        dialog.showAlert(message, withFunction ? alertdialog::Function([&] { ++ran; }) : nullptr,
                         showCancel);
        QCOMPARE(ran, runs);
        QCOMPARE(alerts.count(), 1);
        QCOMPARE(alerts.last().message, message);
        QCOMPARE(alerts.last().confirmText, QStringLiteral("确认"));
        QCOMPARE(alerts.last().cancelText, QStringLiteral("取消"));
        QCOMPARE(alerts.last().cancelShown, cancelShown);
    }

    void confirmTextAndCancelFunction()
    {
        AlertResponder alerts(AlertResponder::Cancel);
        // One queued Confirm and the constructor's Cancel make the two passes end differently, so
        // both counters finish at 1.
        alerts.queue(AlertResponder::Confirm);
        int reconnects = 0;
        int cancels = 0;
        for (int i = 0; i < 2; ++i) {
            alertdialog dialog;
            dialog.showAlertWithButton(
                QStringLiteral("连接弹幕服务器失败，请重连！"), [&] { ++reconnects; },
                [&] { ++cancels; }, true, QStringLiteral("重连"));
        }
        QCOMPARE(alerts.count(), 2);
        QCOMPARE(alerts.alerts()[0].confirmText, QStringLiteral("重连"));
        QVERIFY(alerts.alerts()[0].cancelShown);
        QCOMPARE(reconnects, 1);
        QCOMPARE(cancels, 1);
    }

    void aFunctionMayOpenAnotherAlert()
    {
        AlertResponder alerts;
        bool firstHidden = false;
        bool secondRan = false;
        alertdialog first;
        first.showAlert(
            QStringLiteral("first"),
            [&] {
                firstHidden = !first.isVisible();
                // The second alert opens and closes inside the first one's function, so it is
                // finished before first.showAlert returns.
                alertdialog second;
                second.showAlert(
                    QStringLiteral("second"), [&] { secondRan = true; }, false);
            },
            false);
        QVERIFY(firstHidden);
        QVERIFY(secondRan);
        QCOMPARE(alerts.count(), 2);
        QCOMPARE(alerts.alerts()[1].message, QStringLiteral("second"));
    }

    void longMessageWrapsWithoutGrowing()
    {
        alertdialog dialog;
        QString text;
        // Forty copies of seven characters give 280 characters without a space, far more than one
        // 300 pixel line holds.
        for (int i = 0; i < 40; ++i)
            text += QStringLiteral("很长的消息文字");
        // Without this reject nothing would answer the alert and showAlert would not return.
        whenModal([](alertdialog *d) { d->reject(); });
        dialog.showAlert(text, nullptr, false);
        QCOMPARE(dialog.size(), QSize(350, 190));
        auto *label = dialog.findChild<QLabel *>(QStringLiteral("label"));
        QVERIFY(label->wordWrap());
        QCOMPARE(label->width(), 300);
    }

    // Messages carry platform texts: markup in them is shown as it stands.
    void messageIsPlainText()
    {
        alertdialog dialog;
        bool plain = false;
        whenModal([&plain](alertdialog *d) {
            plain = showsPlainText(d->findChild<QLabel *>(QStringLiteral("label")));
            d->reject();
        });
        // QLabel's default automatic format would take this string for rich text, so the check
        // fails if the label is left at that default.
        dialog.showAlert(QStringLiteral("<h1>BIG"), nullptr, false);
        QVERIFY(plain);
    }

    void escapeOnTheSeamLikeOnTheDialog()
    {
        AlertResponder alerts(AlertResponder::Escape);
        int ran = 0;
        alertdialog dialog;
        // Both functions raise the same counter, so a single 0 proves that neither ran.
        dialog.showAlertWithButton(
            QStringLiteral("x"), [&] { ++ran; }, [&] { ++ran; }, true, QString());
        QCOMPARE(ran, 0);
        QCOMPARE(alerts.last().answer, AlertResponder::Escape);
    }
};

// The macro supplies main with a QApplication; the moc include is needed because the Q_OBJECT
// class is defined in a source file.
QTEST_MAIN(TestAlertDialog)
#include "tst_alertdialog.moc"
