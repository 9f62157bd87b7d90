#include "base/MessageHandler.h"
#include "session/loginwindow.h"
#include "studio/mainwindow.h"
#include "studio/overlay/BulletScreen.h"
#include "studio/statistics/LiveArgs.h"
#include "support/HostPointer.h"
#include "support/MainWindowFixture.h"
#include "support/ObsManagerTestMain.h"
#include "support/PlatformServerProcess.h"
#include "support/TestConfigRoot.h"
#include "ui_mainwindow.h"
#include "update/UpdateDialog.h"
#include "widgets/alertdialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QX11Info>

#include <obs.hpp>

#include <functional>

namespace {

// How often each new window is opened: a new window's place is lost in a race with the window
// manager, which a single opening often wins.
constexpr int openings = 6;

QString describe(const QRect &r)
{
    return QStringLiteral("(%1, %2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The widget's rectangle on the screen as the X server has it.
QRect onServer(const QWidget *widget)
{
    return QRect(HostPointer::onServer(widget), widget->size());
}

// While `open` runs the host's action, which returns only once the window it brings up is
// closed: runs `inspect` on that window (what `find` returns) once it is exposed, then closes
// it. False when none came up.
bool whileUp(const std::function<void()> &open, const std::function<QWidget *()> &find,
             const std::function<void(QWidget *)> &inspect)
{
    bool seen = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *up = find();
        if (!up)
            return;
        poll.stop();
        if (QTest::qWaitForWindowExposed(up))
            inspect(up);
        seen = true;
        up->close();
    });
    poll.start();
    open();
    return QTest::qWaitFor([&] { return seen; }, 20000);
}

// Runs `inspect` on the dialog that `open` brings up modally, then closes it.
bool whileModal(const std::function<void()> &open, const std::function<void(QWidget *)> &inspect)
{
    return whileUp(
        open, [] { return QApplication::activeModalWidget(); }, inspect);
}

// Where the menu that `open` runs modally comes up on the X server; empty when none came up.
QRect menuOnServer(const std::function<void()> &open)
{
    QRect shown;
    whileUp(
        open, [] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); },
        [&shown](QWidget *menu) { shown = onServer(menu); });
    return shown;
}

// The window stands on the X server where Qt believes it stands: everything Qt places from it
// (lists, menus, child dialogs) goes there too. The window manager's answer may take a moment.
void checkWindowPlace(QWidget *window, const QString &name, QStringList &faults)
{
    const bool agree = QTest::qWaitFor(
        [window] { return HostPointer::onServer(window) == window->geometry().topLeft(); }, 3000);
    if (!agree)
        faults << QStringLiteral("%1 stands at %2, Qt has it at %3")
                      .arg(name, describe(onServer(window)), describe(window->geometry()));
}

// Opens the list of every combo box the dialog shows, as a host does (a click on its box), and
// notes each list that opens away from its box on the X server. Returns how many it opened.
int openEveryList(QWidget *dialog, const QString &name, QStringList &faults)
{
    int opened = 0;
    for (QComboBox *combo : dialog->findChildren<QComboBox *>()) {
        if (!combo->isVisible() || !combo->isEnabled() || combo->count() == 0)
            continue;
        const QString where = name + QLatin1Char('/') + combo->objectName();
        const QRect box = onServer(combo);
        // The press opens the list. The button is let go only once the list is closed again: a
        // release that a loaded machine delivers late would pick an item and close the list.
        HostPointer::moveTo(box.center());
        HostPointer::button(1, true);
        QWidget *list = combo->view()->window();
        const bool open = QTest::qWaitFor([list] { return list->isVisible(); }, 5000);
        const QRect shown = onServer(list);
        combo->hidePopup();
        HostPointer::button(1, false);
        if (!open) {
            faults << where + QStringLiteral(": the list did not open");
            continue;
        }
        ++opened;
        // Below, above or over its box, starting at its left edge.
        if (!box.adjusted(-4, -4, 4, 4).intersects(shown) || qAbs(shown.left() - box.left()) > 4)
            faults << QStringLiteral("%1: list at %2, box at %3")
                          .arg(where, describe(shown), describe(box));
        if (!QTest::qWaitFor([list] { return !list->isVisible(); }, 5000))
            faults << where + QStringLiteral(": the list did not close");
    }
    return opened;
}

QByteArray warningLog()
{
    QFile file(logDir() + QStringLiteral("/warning.log"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The host's action that brings a dialog up.
using Opener = std::function<void(mainwindow *)>;
Q_DECLARE_METATYPE(std::function<QWidget *(mainwindow *)>)
Q_DECLARE_METATYPE(Opener)

// The windows under a real window manager (openbox, started by CTest on the test's own X server):
// every window stands where Qt believes it stands, and every list and menu opens at its widget.
// Positions are read from the X server, never from Qt, whose own belief is what goes wrong.
class TestWindowPlacement : public QObject
{
    Q_OBJECT

    TestConfigRoot root;
    PlatformServerProcess server;
    MainWindowFixture fixture;
    mainwindow *window = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY2(QX11Info::isPlatformX11(), "the window tests need X11");
        // As the program does: warnings go to warning.log.
        qInstallMessageHandler(messageHandler);
        window = fixture.openSignedIn(server);
        QVERIFY(window);
        // A source for the source list's menu.
        OBSSourceAutoRelease colour = obs_source_create("color_source", "背景色", nullptr, nullptr);
        obs_scene_add(window->CurrentScene(), colour);
        QTRY_COMPARE(window->form->sources->count(), 1);
    }

    void cleanupTestCase()
    {
        fixture.close();
        qInstallMessageHandler(nullptr);
    }

    // Each new top-level window the program shows, opened again and again.
    void windowsStandWhereQtHasThem_data()
    {
        QTest::addColumn<std::function<QWidget *(mainwindow *)>>("make");
        QTest::newRow("login window") << std::function<QWidget *(mainwindow *)>(
            [](mainwindow *) { return new loginwindow(false); });
        QTest::newRow("alert") << std::function<QWidget *(mainwindow *)>(
            [](mainwindow *main) { return new alertdialog(main); });
        QTest::newRow("update dialog")
            << std::function<QWidget *(mainwindow *)>([](mainwindow *main) {
                   return new UpdateDialog(QString::fromLatin1(CASTREL_VERSION), false, main);
               });
        QTest::newRow("desktop strip") << std::function<QWidget *(mainwindow *)>(
            [](mainwindow *) { return new LiveArgs(nullptr); });
        QTest::newRow("overlay") << std::function<QWidget *(mainwindow *)>(
            [](mainwindow *) { return new BulletScreen(nullptr); });
    }

    void windowsStandWhereQtHasThem()
    {
        QFETCH(std::function<QWidget *(mainwindow *)>, make);
        QStringList faults;
        checkWindowPlace(window, QStringLiteral("main window"), faults);
        for (int i = 0; i < openings; ++i) {
            QScopedPointer<QWidget> shown(make(window));
            shown->show();
            QVERIFY(QTest::qWaitForWindowExposed(shown.data()));
            checkWindowPlace(shown.data(), QStringLiteral("opening %1").arg(i + 1), faults);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // The settings dialog, opened by its button again and again: on every page, every list.
    void settingsDialogLists()
    {
        QStringList faults;
        for (int i = 0; i < openings; ++i) {
            const bool opened = whileModal(
                [this] { QTest::mouseClick(window->form->settingBtn, Qt::LeftButton); },
                [&](QWidget *dialog) {
                    const QString name = QStringLiteral("settings %1").arg(i + 1);
                    checkWindowPlace(dialog, name, faults);
                    auto *pages = dialog->findChild<QListWidget *>("sources");
                    QVERIFY(pages);
                    int lists = 0;
                    for (int row = 0; row < pages->count(); ++row) {
                        pages->setCurrentRow(row);
                        QTest::qWait(50);
                        lists += openEveryList(
                            dialog, name + QStringLiteral(" page %1").arg(row + 1), faults);
                    }
                    // The video page's resolution, frame rate and bitrate, the overlay page's
                    // transparency and font (the audio devices' lists are empty without a
                    // sound server).
                    QVERIFY2(lists >= 5, qPrintable(QString::number(lists)));
                });
            QVERIFY(opened);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // The source pickers (monitor and window capture), each new from the add-source row, and the
    // room chooser, from the start button on the way to going live: one list each.
    void dialogLists_data()
    {
        QTest::addColumn<Opener>("open");
        QTest::newRow("monitor picker")
            << Opener([](mainwindow *main) { main->on_screenCaptureBtnPop_clicked(); });
        QTest::newRow("window picker")
            << Opener([](mainwindow *main) { main->on_windowCaptureBtnPop_clicked(); });
        QTest::newRow("room chooser") << Opener(
            [](mainwindow *main) { QTest::mouseClick(main->form->startLiveBtn, Qt::LeftButton); });
    }

    void dialogLists()
    {
        QFETCH(Opener, open);
        QStringList faults;
        for (int i = 0; i < openings; ++i) {
            const bool opened = whileModal([&] { open(window); },
                                           [&](QWidget *dialog) {
                                               const QString name =
                                                   QStringLiteral("opening %1").arg(i + 1);
                                               checkWindowPlace(dialog, name, faults);
                                               QCOMPARE(openEveryList(dialog, name, faults), 1);
                                           });
            QVERIFY(opened);
        }
        QVERIFY(!window->IsStreamActive());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // A window capture of a window of the test's own either shows that window at its size or,
    // where the renderer cannot capture windows (EGL on Mesa's software rasteriser), says so once
    // in warning.log: the item is never empty without a word.
    void windowCaptureShowsTheWindowOrSaysWhy()
    {
        QWidget target(nullptr, Qt::Window);
        target.setWindowTitle(QStringLiteral("captured-by-the-test"));
        target.setGeometry(100, 100, 320, 240);
        target.show();
        QVERIFY(QTest::qWaitForWindowExposed(&target));

        QString chosen;
        {
            OBSSourceAutoRelease probe =
                obs_source_create("xcomposite_input", "probe", nullptr, nullptr);
            obs_properties_t *properties = obs_source_properties(probe);
            obs_property_t *windows = obs_properties_get(properties, "capture_window");
            for (size_t i = 0; windows && i < obs_property_list_item_count(windows); ++i) {
                if (QString::fromUtf8(obs_property_list_item_name(windows, i))
                        .contains(target.windowTitle()))
                    chosen = QString::fromUtf8(obs_property_list_item_string(windows, i));
            }
            obs_properties_destroy(properties);
        }
        QVERIFY2(!chosen.isEmpty(), "the window list lacks the test's window");
        OBSDataAutoRelease settings = obs_data_create();
        obs_data_set_string(settings, "capture_window", chosen.toUtf8().constData());
        OBSSourceAutoRelease source =
            obs_source_create("xcomposite_input", "获取窗口", settings, nullptr);
        OBSSceneItem item = obs_scene_add(window->CurrentScene(), source);
        const auto removeItem = qScopeGuard([item] { obs_sceneitem_remove(item); });

        auto saidWhy = [] {
            return warningLog().count("window capture shows nothing") == 1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(obs_source_get_width(source) > 0 || saidWhy(), 10000);
        if (saidWhy()) {
            QCOMPARE(obs_source_get_width(source), 0u);
            return;
        }
        QCOMPARE(obs_source_get_width(source), 320u);
        QCOMPARE(obs_source_get_height(source), 240u);
    }

    // The account menu opens 10 px right of the avatar's left edge and 5 px below its bottom; a
    // source row's menu at the pointer.
    void menus()
    {
        QLabel *avatar = window->form->userhead;
        const QPoint expected =
            HostPointer::onServer(avatar) + QPoint(avatar->x(), avatar->y() + avatar->height());
        QWidget *row = window->form->sources->itemWidget(window->form->sources->item(0));
        QVERIFY(row);
        for (int i = 0; i < openings; ++i) {
            const QRect account = menuOnServer([&] {
                HostPointer::click(HostPointer::onServer(window->form->leftTopButton) +
                                   QPoint(20, 20));
            });
            QCOMPARE(account.topLeft(), expected);

            const QPoint at = onServer(row).center();
            const QRect sourceMenu = menuOnServer([&] { HostPointer::click(at, 3); });
            QCOMPARE(sourceMenu.topLeft(), at);
        }
    }
};

CASTREL_TEST_MAIN(TestWindowPlacement)

#include "tst_windowplacement.moc"
