#include "platform/browser/ShowBrowser.h"
#include "support/CallbackInbox.h"
#include "support/HostPointer.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <string>

namespace {

struct Delivery
{
    std::string text;
    bool onGuiThread = false;
};

} // namespace

class TestBrowser : public QObject
{
    Q_OBJECT

private:
    // A local page with this script; no network is touched.
    QString page(const QByteArray &script, const QByteArray &bodyStyle = QByteArray())
    {
        const QString path = dir.filePath(QStringLiteral("page%1.html").arg(++pages));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write("<html><body style=\"" + bodyStyle + "\">sign-in<script>" + script +
                   "</script></body></html>");
        return QUrl::fromLocalFile(path).toString();
    }

    // The browser window lies in a module of its own: found by its object name.
    QPointer<QWidget> show(QWidget &parent, const QString &url,
                           const CallbackInbox<Delivery> &inbox)
    {
        const QString title = QStringLiteral("QQ登录");
        ShowBrowser(parent.winId(), reinterpret_cast<const char16_t *>(title.utf16()),
                    reinterpret_cast<const char16_t *>(url.utf16()), [inbox](const char *text) {
                        inbox.push({text, QThread::currentThread() == qApp->thread()});
                    });
        return parent.findChild<QWidget *>(QStringLiteral("browserWindow"));
    }

    QTemporaryDir dir;
    int pages = 0;

    static bool webEngineLoaded()
    {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt5WebEngine");
    }

private slots:
    // Qt WebEngine comes with the first browser window, not with the program.
    void initTestCase()
    {
#ifndef CASTREL_WEBENGINE_LINKED
        QVERIFY(!webEngineLoaded());
#endif
    }

    // The page's navigation to the result address delivers its query once, off the GUI thread,
    // and the window goes away; a second navigation delivers nothing more.
    void resultDeliveredOnce()
    {
        QWidget parent;
        parent.show();
        CallbackInbox<Delivery> inbox;
        QPointer<QWidget> window =
            show(parent,
                 page("location.href = 'morvane://login?data=0A1b%3D2';"
                      "setTimeout(function () { location.href = 'morvane://login?data=FF'; }, 0);"),
                 inbox);
        QVERIFY(window);
        QVERIFY(webEngineLoaded());
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowModality(), Qt::ApplicationModal);
        QCOMPARE(window->windowTitle(), QStringLiteral("QQ登录"));

        // The page needs the event loop, so wait with it running.
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 10000);
        QVERIFY(inbox.waitFor(1));
        QCoreApplication::processEvents();
        QCOMPARE(inbox.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(inbox.at(0).text), QStringLiteral("data=0A1b%3D2"));
        QVERIFY(!inbox.at(0).onGuiThread);
    }

    // The host sees the provider's page in the window.
    void pageIsShown()
    {
        QWidget parent;
        parent.show();
        CallbackInbox<Delivery> inbox;
        QPointer<QWidget> window = show(parent, page("", "background:#00ff00"), inbox);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto greenInTheMiddle = [&window] {
            const QPoint middle = window->mapToGlobal(window->rect().center());
            const QColor c = window->screen()
                                 ->grabWindow(0, middle.x(), middle.y(), 1, 1)
                                 .toImage()
                                 .pixelColor(0, 0);
            return c.green() > 200 && c.red() < 60 && c.blue() < 60;
        };
        QTRY_VERIFY_WITH_TIMEOUT(greenInTheMiddle(), 10000);
        window->close();
        QTRY_VERIFY(window.isNull());
    }

    // The window stands centred over the window that opened it, as far as the screen allows;
    // both places are read from the X server.
    void standsOverItsParent_data()
    {
        QTest::addColumn<QPoint>("parentAt");
        QTest::addColumn<QPoint>("expectedAt");
        // The window is 800 x 600, the parent (a login window) 400 x 300, the screen 1920 x 1080.
        QTest::newRow("middle") << QPoint(700, 300) << QPoint(500, 150);
        QTest::newRow("near the corner") << QPoint(1500, 770) << QPoint(1120, 480);
    }

    void standsOverItsParent()
    {
        QFETCH(QPoint, parentAt);
        QFETCH(QPoint, expectedAt);
        QWidget parent(nullptr, Qt::Window | Qt::FramelessWindowHint);
        parent.setGeometry(QRect(parentAt, QSize(400, 300)));
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        QCOMPARE(HostPointer::onServer(&parent), parentAt);
        CallbackInbox<Delivery> inbox;
        QPointer<QWidget> window = show(parent, page(""), inbox);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->size(), QSize(800, 600));
        QTRY_COMPARE(HostPointer::onServer(window), expectedAt);
        window->close();
        QTRY_VERIFY(window.isNull());
    }

    // Closing the window, or losing its parent, before a result means no callback at all.
    void noResultNoCallback_data()
    {
        QTest::addColumn<bool>("deleteParent");
        QTest::newRow("window closed") << false;
        QTest::newRow("parent deleted") << true;
    }
    void noResultNoCallback()
    {
        QFETCH(bool, deleteParent);
        auto *parent = new QWidget;
        parent->show();
        CallbackInbox<Delivery> inbox;
        QPointer<QWidget> window = show(*parent, page("document.title = 'waiting';"), inbox);
        QVERIFY(window);
        if (deleteParent)
            delete parent;
        else
            window->close();
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 10000);
        QVERIFY(!inbox.waitFor(1, std::chrono::milliseconds(200)));
        if (!deleteParent)
            delete parent;
    }
};

int main(int argc, char *argv[])
{
    prepareBrowserEnvironment();
    QApplication app(argc, argv);
    // As the program's application object: its windows are pure raster, the browser's is not.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    TestBrowser test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_browser.moc"
