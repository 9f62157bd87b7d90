/*
 * Checks what the application object does before a main window is opened: the folder tree it
 * builds or migrates, the paths it derives, how it contains exceptions from event handlers, and
 * its single login window. Tests that need files on disk create a TestConfigRoot first, lay out
 * the old or broken state with touch(), and then call InitApplication(), because the start reacts
 * to what it finds at that moment. App() is shared by the test slots, so the object outlives a
 * single test while the configuration folder does not. The remaining tests compare platform
 * helpers with what Qt reports.
 */
#include "app/ObsManager.h"
#include "base/AppPaths.h"
#include "base/MessageHandler.h"
#include "base/PlatformUtil.h"
#include "session/loginwindow.h"
#include "support/ObsManagerTestMain.h"
#include "support/TestConfigRoot.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <memory>
#include <stdexcept>

namespace {

// An object whose event handling throws what it is given.
class Thrower : public QObject
{
public:
    // Must be set before the object receives an event: calling an empty std::function throws
    // std::bad_function_call instead of the intended value.
    std::function<void()> toThrow;
    bool event(QEvent *) override
    {
        toThrow();
        // Reached only when toThrow returns normally, so a true result from sendEvent() has to
        // come from the code that caught the exception.
        return false;
    }
};

// Lists everything below root as relative paths, a folder before its contents. The recursive call
// returns paths relative to the subfolder, so they get its name in front: "profiles" inside
// "basic" becomes "basic/profiles". Hidden entries are left out, and a missing root gives an empty
// list.
QStringList tree(const QString &root)
{
    QStringList found;
    QDir dir(root);
    for (const QString &d : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        found << d;
        for (const QString &sub : tree(root + "/" + d))
            found << d + "/" + sub;
    }
    return found;
}

// Creates the missing parent folders first, since QFile::open() does not. The content is flushed
// when file goes out of scope, so the caller can start the program code right away. A failed
// QVERIFY marks the test as failed but returns from this helper alone, and the caller goes on.
void touch(const QString &path, const QByteArray &content = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

class TestObsManager : public QObject
{
    Q_OBJECT

private slots:
    void firstStartBuildsTheFolderTree()
    {
        TestConfigRoot root;
        App()->InitApplication();
        QStringList expected{"basic",        "basic/profiles", "basic/profiles/Untitled",
                             "basic/scenes", "crashes",        "global.ini",
                             "logs",         "plugin_config"};
        QStringList found = tree(root.appDataDir());
        // Both lists are sorted so that the order of the directory walk does not matter. The
        // comparison is exact, so an extra file or folder fails the test just as a missing one
        // does.
        found.sort();
        expected.sort();
        QCOMPARE(found, expected);
        // Defaults live in memory only.
        QCOMPARE(QFileInfo(root.appDataDir() + "/global.ini").size(), 0);
        config_t *global = App()->GetGlobalConfig();
        QCOMPARE(QString(config_get_string(global, "Basic", "ProfileDir")), QString("Untitled"));
        QCOMPARE(QString(config_get_string(global, "Basic", "SceneCollectionFile")),
                 QString("Default"));
        QCOMPARE(config_get_double(global, "BasicWindow", "SnapDistance"), 10.0);
        QVERIFY(config_get_bool(global, "BasicWindow", "PreviewEnabled"));
        QVERIFY(!config_get_bool(global, "BasicWindow", "CenterSnapping"));
    }

    void olderLayoutsMigrate()
    {
        TestConfigRoot root;
        const QString basic = root.appDataDir() + "/basic";
        // The older layout keeps its files directly in basic, with no profiles folder beside them.
        // They must be there before InitApplication() runs.
        touch(basic + "/basic.ini", "[General]\nName=Old\n");
        touch(basic + "/service.json", "{}");
        touch(basic + "/Scenes.JSON", "{\"name\":\"old\"}");
        App()->InitApplication();
        QFile moved(basic + "/profiles/Untitled/basic.ini");
        QVERIFY(moved.open(QIODevice::ReadOnly));
        // Comparing the content tells a moved file from a newly created one of the same name.
        QCOMPARE(moved.readAll(), QByteArray("[General]\nName=Old\n"));
        QVERIFY(QFile::exists(basic + "/profiles/Untitled/service.json"));
        // The profile move skips the scene file in any letter case; the collection move then
        // takes only the exact name.
        QVERIFY(!QFile::exists(basic + "/profiles/Untitled/Scenes.JSON"));
        QVERIFY(QFile::exists(basic + "/Scenes.JSON"));
    }

    void sceneFileMovesToCollections()
    {
        TestConfigRoot root;
        const QString basic = root.appDataDir() + "/basic";
        touch(basic + "/scenes.json", "{\"name\":\"old\"}");
        App()->InitApplication();
        // Both ends are checked: a copy would also create Untitled.json but leave the old file
        // behind.
        QVERIFY(!QFile::exists(basic + "/scenes.json"));
        QVERIFY(QFile::exists(basic + "/scenes/Untitled.json"));
    }

    void existingProfilesAreLeftAlone()
    {
        TestConfigRoot root;
        const QString basic = root.appDataDir() + "/basic";
        // One profile of any name is enough to stop the migration: stray.ini stays in basic, and
        // no Untitled folder appears beside Mine.
        touch(basic + "/profiles/Mine/basic.ini");
        touch(basic + "/stray.ini");
        App()->InitApplication();
        QVERIFY(QFile::exists(basic + "/stray.ini"));
        QVERIFY(!QDir(basic + "/profiles/Untitled").exists());
    }

    void unusableRootFailsWithItsMessage()
    {
        TestConfigRoot root;
        touch(root.root() + "/MorvaneCastrel"); // a file where the folder should be
        try {
            App()->InitApplication();
            QFAIL("no exception");
        } catch (const char *text) {
            // The failure is thrown as a plain string literal, so the handler has to catch const
            // char *; a std::exception would pass it by.
            QCOMPARE(QString(text), QString("Failed to create required user directories"));
        }
    }

    void onePathRootForEverything_data()
    {
        QTest::addColumn<QByteArray>("xdg");
        QTest::addColumn<QByteArray>("home");
        QTest::addColumn<QString>("expected");
        QTest::newRow("xdg") << QByteArray("/tmp/xdgroot") << QByteArray("/tmp/h")
                             << "/tmp/xdgroot/MorvaneCastrel";
        QTest::newRow("empty xdg")
            << QByteArray("") << QByteArray("/tmp/h") << "/tmp/h/.config/MorvaneCastrel";
        // A relative XDG_CONFIG_HOME counts as unset, so "rel" gives the same folder under HOME as
        // the empty value does.
        QTest::newRow("relative xdg")
            << QByteArray("rel") << QByteArray("/tmp/h") << "/tmp/h/.config/MorvaneCastrel";
        // With neither variable usable there is no root at all; the empty expected value selects
        // the failure branch in the test.
        QTest::newRow("nothing") << QByteArray("") << QByteArray("") << QString();
    }
    void onePathRootForEverything()
    {
        QFETCH(QByteArray, xdg);
        QFETCH(QByteArray, home);
        QFETCH(QString, expected);
        const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("XDG_CONFIG_HOME", xdg);
        qputenv("HOME", home);
        char buffer[512];
        // All results are collected while the changed environment is in force and compared after
        // it is restored. A failing QCOMPARE returns at once, so an earlier check could leave the
        // false roots in place for the following tests.
        const int length = get_app_config_path(buffer, sizeof(buffer), "MorvaneCastrel");
        const QString dir = appDataDir();
        const QString logs = logDir();
        qputenv("XDG_CONFIG_HOME", oldXdg);
        qputenv("HOME", oldHome);

        QCOMPARE(dir, expected);
        if (expected.isEmpty()) {
            QVERIFY(length < 1);
            QVERIFY(logs.isEmpty()); // never "/logs"
        } else {
            // The length counts UTF-8 bytes without the terminating zero:
            // "/tmp/xdgroot/MorvaneCastrel" gives 27.
            QCOMPARE(length, expected.toUtf8().size());
            QCOMPARE(QString::fromUtf8(buffer), expected);
            QCOMPARE(logs, expected + "/logs");
        }
    }

    void tooSmallBufferFails()
    {
        TestConfigRoot root;
        // The relative name alone has 25 characters, so 8 bytes are too few whatever the root is.
        // The call must report failure and not a shortened path.
        char small[8];
        QVERIFY(get_app_config_path(small, sizeof(small), "MorvaneCastrel/global.ini") < 1);
    }

    void linuxEngineNames()
    {
        QCOMPARE(QString(App()->RenderModuleName()), QString("libobs-opengl"));
        QCOMPARE(QString(ObsManager::InputAudioSourceId()), QString("pulse_input_capture"));
        QCOMPARE(QString(ObsManager::OutputAudioSourceId()), QString("pulse_output_capture"));
    }

    void exceptionsInEventsAreContained_data()
    {
        // kind selects the thrown type in the switch below. An empty logged value means that
        // debug.log must not even be created.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("logged");
        QTest::newRow("message text") << 0 << QString();
        // The percent sequences must reach the log unchanged, which shows that the text is not
        // used as a format string.
        QTest::newRow("std::exception") << 1 << "boom %s %n";
        QTest::newRow("std::string") << 2 << "text %d";
        QTest::newRow("anything else") << 3 << QString();
    }
    void exceptionsInEventsAreContained()
    {
        QFETCH(int, kind);
        QFETCH(QString, logged);
        TestConfigRoot root;
        // InitApplication() is not called here, so the test makes the log folder itself.
        QVERIFY(QDir().mkpath(logDir()));
        qInstallMessageHandler(messageHandler);
        Thrower thrower;
        thrower.toThrow = [kind] {
            switch (kind) {
            case 0:
                throw "Failed to initialize audio";
            case 1:
                throw std::runtime_error("boom %s %n");
            case 2:
                throw std::string("text %d");
            default:
                throw 42;
            }
        };
        QEvent event(QEvent::User);
        // sendEvent() delivers synchronously through the application's notify(), so the exception
        // is thrown and dealt with before this line ends.
        const bool handled = QCoreApplication::sendEvent(&thrower, &event);
        qInstallMessageHandler(nullptr);
        QVERIFY(handled);
        QFile debug(logDir() + "/debug.log");
        if (logged.isEmpty()) {
            QVERIFY(!debug.exists());
        } else {
            QVERIFY(debug.open(QIODevice::ReadOnly));
            // Only the end of the line is compared, because the part before the message varies.
            QVERIFY(QString::fromUtf8(debug.readAll()).trimmed().endsWith("]-- " + logged));
        }
    }

    void loginWindowIsOpenedOnce()
    {
        TestConfigRoot root;
        App()->OpenLoginWindow(true);
        QPointer<loginwindow> first = App()->GetLoginWindow();
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QVERIFY(first->testAttribute(Qt::WA_DeleteOnClose));
        // A different argument must still give the window that is already open.
        App()->OpenLoginWindow(false);
        QCOMPARE(App()->GetLoginWindow(), first.data());
        first->close();
        // WA_DeleteOnClose deletes the window through the event loop, so the test has to wait.
        // QPointer turns null on deletion, and the application must then report no window instead
        // of the old address.
        QTRY_VERIFY(!first);
        QVERIFY(!App()->GetLoginWindow());
    }

    void cjkFontStandsInForTheFormsFont()
    {
        QFont font(QStringLiteral("微软雅黑"));
        // QFontInfo reports the family actually matched, while QFont::family() would just return
        // the requested name.
        QCOMPARE(QFontInfo(font).family(), QStringLiteral("WenQuanYi Micro Hei"));
    }

    void monitorsAndPlatformStubs()
    {
        // The list starts with a made-up entry to show that listMonitors() replaces the content:
        // with one screen the size must be 1, not 2.
        std::vector<MonitorRect> monitors{{1, 2, 3, 4}};
        listMonitors(monitors);
        const QList<QScreen *> screens = QGuiApplication::screens();
        QCOMPARE(int(monitors.size()), screens.size());
        const QRect g = screens.first()->geometry();
        QCOMPARE(monitors[0].cx, g.width());
        QVERIFY(isPointOnAnyMonitor(g.x(), g.y()));
        QVERIFY(isPointOnAnyMonitor(g.x() + g.width() - 1, g.y() + g.height() - 1));
        // The right and bottom edges are exclusive: on a screen 1920 wide starting at 0, x = 1919
        // is inside and 1920 is outside. With several screens a neighbour may cover these points,
        // so they are tested for a single one.
        if (screens.size() == 1) {
            QVERIFY(!isPointOnAnyMonitor(g.x() + g.width(), g.y()));
            QVERIFY(!isPointOnAnyMonitor(g.x(), g.y() + g.height()));
            QVERIFY(!isPointOnAnyMonitor(g.x() - 1, g.y()));
        }
        QCOMPARE(windowsVersion(), 0u);
        QCOMPARE(setDesktopComposition(true), 0);
        QCOMPARE(setDesktopComposition(false), 0);
        QCOMPARE(QString::fromStdString(defaultVideoSavePath()),
                 QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));
    }
};

CASTREL_TEST_MAIN(TestObsManager)
#include "tst_obsmanager.moc"
