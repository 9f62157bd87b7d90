/*
 * Saves a scene collection in one process and loads it in another, then damages the files and
 * checks the fallbacks. The parent's tests prepare or inspect files on disk and call runStage,
 * which starts this executable again with the stage's name in the environment. In the child,
 * stage() picks the matching function, which opens the main window and does the checks there. The
 * parent's tests share one configuration root and rely on their order: the collection written by
 * roundTrip is the input of the backup test, and the last test overwrites it.
 */
#include "app/ObsManager.h"
#include "studio/mainwindow.h"
#include "support/MainWindowFixture.h"
#include "support/ObsManagerTestMain.h"
#include "support/TestConfigRoot.h"
#include "ui_mainwindow.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <obs.hpp>

// A restart is a new process: each stage runs in a child of this executable (the engine starts
// once per process) on the parent's configuration root.
class TestSceneCollection : public QObject
{
    Q_OBJECT

    TestConfigRoot root;

    // A child works on its parent's root, not on the one its own test object made.
    QString appData() const
    {
        const QString stageRoot = qEnvironmentVariable("CASTREL_STAGE_ROOT");
        return stageRoot.isEmpty() ? root.appDataDir() : stageRoot + "/MorvaneCastrel";
    }
    QString scenePath() const { return appData() + "/basic/scenes/Default.json"; }

    void runStage(const char *stage)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("CASTREL_STAGE", stage);
        // Gives the child the parent's root; appData() and stage() read it there.
        env.insert("CASTREL_STAGE_ROOT", root.root());
        child.setProcessEnvironment(env);
        // Brings the child's error output into the same text, so a failure below shows all it
        // printed.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The argument is a Qt Test function name: the child runs the slot stage() and none of the
        // parent's tests.
        child.start(QCoreApplication::applicationFilePath(), {"stage"});
        QVERIFY(child.waitForFinished(120000));
        const QByteArray output = child.readAll();
        // A crashed child has no meaningful exit code, so the exit status is checked first. Qt
        // Test exits with 0 when no test failed.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 output.constData());
    }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        // Truncating matters when a short broken text replaces a long collection: no tail of the
        // old JSON may remain. The file is closed on return, before a child can read it.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        // A file that cannot be opened yields an empty array, which the callers' comparisons then
        // reject.
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    // ---- Child stages ----------------------------------------------------------------------

    void writeCollection()
    {
        MainWindowFixture fixture;
        mainwindow *window = fixture.open();
        QVERIFY(window);
        {
            // The inner block drops the scene and source references before fixture.close() shuts
            // the window.
            OBSScene scene = window->CurrentScene();
            QVERIFY(scene);

            OBSDataAutoRelease colorSettings = obs_data_create();
            obs_data_set_int(colorSettings, "color", 0xff3366cc);
            OBSSourceAutoRelease color =
                obs_source_create("color_source_v3", "背景色", colorSettings, nullptr);
            QVERIFY(color);
            // The scene takes its own reference, so the source lives on when the automatic release
            // drops the creating one.
            obs_scene_add(scene, color);

            const QString picture = appData() + "/picture.png";
            QImage image(64, 32, QImage::Format_RGB32);
            image.fill(Qt::red);
            // Stored under the shared root, so the picture still exists when the later process
            // loads the image source.
            QVERIFY(image.save(picture));
            OBSDataAutoRelease imageSettings = obs_data_create();
            obs_data_set_string(imageSettings, "file", picture.toUtf8().constData());
            OBSSourceAutoRelease picture_ =
                obs_source_create("image_source", "图片1", imageSettings, nullptr);
            QVERIFY(picture_);
            obs_scene_add(scene, picture_);
            QCOMPARE(window->form->sources->count(), 2);
        }
        fixture.close();
    }

    // Serves both the plain restart and the restart from the backup, so the two must restore the
    // same collection.
    void readCollection()
    {
        MainWindowFixture fixture;
        mainwindow *window = fixture.open();
        QVERIFY(window);
        {
            OBSScene scene = window->CurrentScene();
            QVERIFY(scene);
            QCOMPARE(QString(obs_source_get_name(obs_scene_get_source(scene))),
                     QString("DefaultScene"));

            OBSSourceAutoRelease color = obs_get_source_by_name("背景色");
            QVERIFY(color);
            OBSDataAutoRelease colorSettings = obs_source_get_settings(color);
            // obs_data_get_int returns a long long, and QCOMPARE needs both sides to be of one
            // type, hence the LL suffix.
            QCOMPARE(obs_data_get_int(colorSettings, "color"), 0xff3366ccLL);
            OBSSourceAutoRelease picture = obs_get_source_by_name("图片1");
            QVERIFY(picture);
            QCOMPARE(QString(obs_source_get_id(picture)), QString("image_source"));
            // Being loaded is not enough: the sources must also be items of this scene.
            QVERIFY(obs_scene_find_source(scene, "背景色"));
            QVERIFY(obs_scene_find_source(scene, "图片1"));
            QCOMPARE(window->form->sources->count(), 2);
            QCOMPARE(window->form->stackedWidget->currentIndex(), 1);
        }
        fixture.close();
    }

    void defaultForUnreadable()
    {
        MainWindowFixture fixture;
        mainwindow *window = fixture.open();
        QVERIFY(window);
        {
            // Nothing of the earlier collection may show up when neither file can be read.
            QVERIFY(!obs_get_source_by_name("背景色"));
            OBSSourceAutoRelease scene = obs_get_source_by_name("DefaultScene");
            QVERIFY(scene);
            QCOMPARE(window->form->sources->count(), 0);
            // Let the default scene be saved, twice: the backup rotation must not reach the
            // unreadable files.
            QTRY_VERIFY(QFile::exists(scenePath()));
            window->SaveProjectNow();
        }
        fixture.close();
    }

private slots:
    void stage()
    {
        const QByteArray stage = qgetenv("CASTREL_STAGE");
        if (stage.isEmpty())
            QSKIP("runs only as a child stage");
        // Points the configuration lookup at the parent's root; it has to happen before a stage
        // opens the main window.
        qputenv("XDG_CONFIG_HOME", qgetenv("CASTREL_STAGE_ROOT"));
        if (stage == "write")
            writeCollection();
        else if (stage == "read")
            readCollection();
        else if (stage == "unreadable")
            defaultForUnreadable();
    }

    void roundTrip()
    {
        // Keeps a child process from starting children of its own.
        if (!qEnvironmentVariableIsEmpty("CASTREL_STAGE"))
            QSKIP("parent only");
        App()->InitApplication();
        runStage("write");

        const QJsonObject saved = QJsonDocument::fromJson(readFile(scenePath())).object();
        QCOMPARE(saved.value("current_scene").toString(), QString("DefaultScene"));
        QCOMPARE(saved.value("current_program_scene").toString(), QString("DefaultScene"));
        QCOMPARE(saved.value("scene_order").toArray(),
                 QJsonArray({QJsonObject{{"name", "DefaultScene"}}}));
        QCOMPARE(saved.value("name").toString(), QString("Default"));
        QStringList names;
        for (const QJsonValue &source : saved.value("sources").toArray())
            names << source.toObject().value("name").toString();
        // The order of sources in the file does not matter here, so both lists are in sorted
        // order. The scene is itself stored as a source, which makes three names for two added
        // sources.
        names.sort();
        QCOMPARE(names, QStringList({"DefaultScene", "图片1", "背景色"}));

        runStage("read");
    }

    void corruptFileFallsBackToBackup()
    {
        if (!qEnvironmentVariableIsEmpty("CASTREL_STAGE"))
            QSKIP("parent only");
        // Read before anything is overwritten, as the same content becomes the backup. It exists
        // only if roundTrip has run.
        const QByteArray good = readFile(scenePath());
        QVERIFY(!good.isEmpty());
        writeFile(scenePath() + ".bak", good);
        writeFile(scenePath(), "{\"sources\": [ broken");
        runStage("read");
    }

    void unreadableCollectionIsKept()
    {
        if (!qEnvironmentVariableIsEmpty("CASTREL_STAGE"))
            QSKIP("parent only");
        // The two texts differ, so each kept copy can be traced to the file it came from.
        writeFile(scenePath(), "garbage one");
        writeFile(scenePath() + ".bak", "garbage two");
        runStage("unreadable");

        const QDir scenes(appData() + "/basic/scenes");
        // The pattern does not match the backup's copy, whose name has .bak before .unreadable, so
        // the two are counted apart.
        const QStringList kept = scenes.entryList({"Default.json.unreadable-*"});
        const QStringList keptBackup = scenes.entryList({"Default.json.bak.unreadable-*"});
        QCOMPARE(kept.size(), 1);
        QCOMPARE(keptBackup.size(), 1);
        QCOMPARE(readFile(scenes.filePath(kept.first())), QByteArray("garbage one"));
        QCOMPARE(readFile(scenes.filePath(keptBackup.first())), QByteArray("garbage two"));
        // In place of the garbage there is now a readable collection, the default one saved by the
        // child.
        QVERIFY(QJsonDocument::fromJson(readFile(scenePath())).isObject());
    }
};

CASTREL_TEST_MAIN(TestSceneCollection)
#include "tst_scenecollection.moc"
