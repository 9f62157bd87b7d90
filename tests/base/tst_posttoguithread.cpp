/*
 * Checks that work posted to the GUI thread runs there later, in order and with its own copies of
 * what it captured. Posted work needs a running event loop, which the QTRY macros provide while
 * they wait, or a nested QEventLoop in the last test.
 */
#include "base/PostToGuiThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <thread>
#include <vector>

class TestPostToGuiThread : public QObject
{
    Q_OBJECT

private slots:
    void runsLaterWhenPostedFromGuiThread()
    {
        bool ran = false;
        postToGuiThread([&] { ran = true; });
        QVERIFY(!ran); // never inside the post
        QTRY_VERIFY(ran);
    }

    void keepsOrderAndLandsOnGuiThreadFromForeignThread()
    {
        // A thread Qt did not create, like the socket library's.
        std::vector<int> seen;
        // Neither this flag nor the vector needs a lock: the posted lambdas run on the GUI thread,
        // which is also where they are read.
        bool allOnGui = true;
        QThread *gui = QThread::currentThread();
        std::thread poster([&] {
            for (int i = 0; i < 500; ++i) {
                // i is captured by value because the loop has moved on, or ended, by the time the
                // lambda runs.
                postToGuiThread([&, i] {
                    allOnGui = allOnGui && QThread::currentThread() == gui;
                    seen.push_back(i);
                });
            }
        });
        poster.join();
        QTRY_COMPARE(int(seen.size()), 500);
        QVERIFY(allOnGui);
        for (int i = 0; i < 500; ++i)
            QCOMPARE(seen[size_t(i)], i);
    }

    void ownsItsCopies()
    {
        QString result;
        {
            QString text = QStringLiteral("line");
            // text is copied into the lambda. The original is changed and then destroyed before
            // the event loop gets a chance to run it.
            postToGuiThread([&result, text] { result = text; });
            text = QStringLiteral("changed after posting");
        }
        QTRY_COMPARE(result, QStringLiteral("line"));
    }

    void runsInsideANestedModalLoop()
    {
        // A result arriving while an alert's own loop runs is delivered there.
        QEventLoop nested;
        bool ran = false;
        std::thread poster([&] {
            postToGuiThread([&] {
                ran = true;
                nested.quit();
            });
        });
        // Ends the nested loop after ten seconds if the post never arrives, so the test fails at
        // the last check instead of hanging.
        QTimer::singleShot(10000, &nested, &QEventLoop::quit);
        nested.exec();
        poster.join();
        QVERIFY(ran);
    }
};

QTEST_MAIN(TestPostToGuiThread)
#include "tst_posttoguithread.moc"
