#include "support/HostileFiles.h"
#include "support/ProgramProcess.h"
#include "support/TestConfigRoot.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <sys/stat.h>

namespace {

const QString profileIni = QStringLiteral("basic/profiles/Untitled/basic.ini");
const QString globalIni = QStringLiteral("global.ini");
const QString collection = QStringLiteral("basic/scenes/Default.json");

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A saved scene of one item showing a source, with the item's transform given.
QByteArray sceneWith(const QJsonObject &source, const QJsonObject &item,
                     const QJsonObject &sceneSettings = QJsonObject())
{
    QJsonObject settings = sceneSettings;
    settings["items"] = QJsonArray{item};
    const QJsonObject scene{{"id", "scene"}, {"name", "DefaultScene"}, {"settings", settings}};
    return QJsonDocument(QJsonObject{{"current_scene", "DefaultScene"},
                                     {"current_program_scene", "DefaultScene"},
                                     {"name", "Default"},
                                     {"sources", QJsonArray{source, scene}}})
        .toJson();
}

// A text source whose picture is larger than the canvas.
QJsonObject largeText()
{
    return QJsonObject{
        {"id", "text_ft2_source"},
        {"versioned_id", "text_ft2_source_v2"},
        {"name", "大字"},
        {"settings", QJsonObject{{"text", QString(20, 'W') + "\n" + QString(20, 'W')},
                                 {"font", QJsonObject{{"face", "Sans"}, {"size", 200}}}}}};
}

// Every transform of the saved scenes lies within the bounds the program keeps on load.
bool transformsBounded(const QJsonObject &collection)
{
    auto within = [](const QJsonValue &value, double low, double high) {
        return value.isUndefined() || (value.toDouble() >= low && value.toDouble() <= high);
    };
    for (const QJsonValue &sourceValue : collection.value("sources").toArray()) {
        const QJsonObject settings = sourceValue.toObject().value("settings").toObject();
        if (settings.value("custom_size").toBool() &&
            !(within(settings.value("cx"), 1, 8192) && within(settings.value("cy"), 1, 8192)))
            return false;
        for (const QJsonValue &itemValue : settings.value("items").toArray()) {
            const QJsonObject item = itemValue.toObject();
            for (const char *key : {"crop_left", "crop_top", "crop_right", "crop_bottom"})
                if (!within(item.value(key), 0, 16384))
                    return false;
            for (const char *axis : {"x", "y"}) {
                if (!within(item.value("pos").toObject().value(axis), -32768, 32768) ||
                    !within(item.value("scale").toObject().value(axis), -100, 100) ||
                    !within(item.value("bounds").toObject().value(axis), 0, 32768))
                    return false;
            }
            if (!within(item.value("rot"), -360, 360))
                return false;
        }
    }
    return true;
}

// A collection with one source of this id and these settings: shown by its one scene, or on the
// output channel of channelKey (as the desktop audio is saved) when one is given.
QByteArray sceneReading(const QString &id, const QJsonObject &settings, const QString &channelKey)
{
    const QJsonObject source{{"id", id}, {"name", "读文件"}, {"settings", settings}};
    if (channelKey.isEmpty())
        return sceneWith(source, QJsonObject{{"name", "读文件"}, {"id", 1}, {"visible", true}});
    QJsonObject collection = QJsonDocument::fromJson(sceneWith({}, {})).object();
    collection[channelKey] = source;
    return QJsonDocument(collection).toJson();
}

// The settings the saved collection holds for the source named name.
QJsonObject savedSettings(const QString &collectionPath, const QString &name)
{
    const QJsonObject saved = QJsonDocument::fromJson(readFile(collectionPath)).object();
    QJsonArray sources = saved.value("sources").toArray();
    for (auto it = saved.begin(); it != saved.end(); ++it) {
        if (it.value().isObject())
            sources.append(it.value());
    }
    for (const QJsonValue &source : sources) {
        if (source.toObject().value("name").toString() == name)
            return source.toObject().value("settings").toObject();
    }
    return QJsonObject();
}

// Runs the program with the preloaded host script (support/HostScript.cpp), which confirms
// every alert and prints its message; returns the messages once the program has ended.
QStringList alertsOfRun(ProgramProcess &program,
                        const QProcessEnvironment &extra = QProcessEnvironment(),
                        const QStringList &wrapper = QStringList())
{
    QProcessEnvironment env = ProgramProcess::hostScript(QStringLiteral("wait"));
    env.insert(extra);
    if (!program.start(env, wrapper) || !program.waitForExit(60000))
        return {QStringLiteral("(the program did not run to its end)")};
    QStringList alerts;
    for (const QByteArray &line : program.output().split('\n')) {
        if (line.startsWith("host script: alert "))
            alerts << QString::fromUtf8(line.mid(19));
    }
    return alerts;
}

QJsonObject item(const QJsonObject &transform)
{
    QJsonObject item{{"name", "大字"}, {"id", 1}, {"visible", true}};
    for (auto it = transform.begin(); it != transform.end(); ++it)
        item[it.key()] = it.value();
    return item;
}

QJsonObject vec(double x, double y)
{
    return QJsonObject{{"x", x}, {"y", y}};
}

} // namespace

// Corrupt and hostile values in the files the program reads at start-up, each row against the
// program itself, run as a child on this test's display: it signs in by itself, shows its main
// window and keeps it while the engine renders, and ends normally when the window is closed and
// the quit confirmed.
class TestCorruptFiles : public QObject
{
    Q_OBJECT

    // Runs the program on a configuration root holding the file; returns the main window's
    // geometry. The log names the key that was replaced, when one is given.
    QRect startAndClose(const TestConfigRoot &root, const QString &file, const QByteArray &bytes,
                        const QString &loggedKey = QString())
    {
        ProgramProcess program;
        if (!program.prepare()) {
            QTest::qFail("the platform or the version server does not start", __FILE__, __LINE__);
            return QRect();
        }
        const QString path = root.appDataDir() + "/" + file;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
        out.close();

        if (!program.start()) {
            QTest::qFail("the program does not start", __FILE__, __LINE__);
            return QRect();
        }
        const bool shown = program.waitForWindow(ProgramProcess::mainWindowTitle());
        const QRect geometry = program.windowGeometry(ProgramProcess::mainWindowTitle());
        // The engine renders the scene meanwhile: a fault on its graphics thread ends the
        // program here.
        QTest::qWait(1500);
        const bool stillRunning = program.isRunning();
        if (stillRunning && program.closeWindow(ProgramProcess::mainWindowTitle()) &&
            program.waitForWindow(ProgramProcess::alertTitle()))
            program.clickAlertButton(ProgramProcess::Confirm);
        const bool ended = program.waitForExit();
        const QByteArray output = program.output().right(4000) + "\n--- logs:\n" +
                                  readFile(root.appDataDir() + "/logs/debug.log").right(2000) +
                                  readFile(root.appDataDir() + "/logs/warning.log").right(2000);
        if (!shown || !stillRunning || !ended || program.exitStatus() != QProcess::NormalExit ||
            program.exitCode() != 0) {
            QTest::qFail(qPrintable(QStringLiteral("shown %1, running %2, ended %3, exit status "
                                                   "%4, code %5; output:\n%6")
                                        .arg(shown)
                                        .arg(stillRunning)
                                        .arg(ended)
                                        .arg(program.exitStatus())
                                        .arg(program.exitCode())
                                        .arg(QString::fromUtf8(output))),
                         __FILE__, __LINE__);
            return QRect();
        }
        if (!loggedKey.isEmpty()) {
            const QString warnings =
                QString::fromUtf8(readFile(root.appDataDir() + "/logs/warning.log"));
            if (!warnings.contains(loggedKey))
                QTest::qFail(qPrintable("no warning names " + loggedKey + ":\n" + warnings),
                             __FILE__, __LINE__);
        }
        return geometry;
    }

    // Starts the program, which shows an alert and not the window of this title; the alert
    // closed like the desktop's close button ends the program with exit code 1.
    static void alertEndsTheProgram(ProgramProcess &program, const QString &notShown,
                                    const QProcessEnvironment &env = QProcessEnvironment(),
                                    const QStringList &wrapper = QStringList())
    {
        QVERIFY(program.start(env, wrapper));
        QVERIFY2(program.waitForWindow(ProgramProcess::alertTitle()), program.output().constData());
        QVERIFY(!program.windowShown(notShown));
        QVERIFY(program.closeWindow(ProgramProcess::alertTitle()));
        QVERIFY(program.waitForExit());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
    }

private slots:
    void profileValues_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("named");   // every basic.ini key warning.log names
        QTest::addColumn<QByteArrayList>("kept"); // lines the saved basic.ini still holds
        auto row = [](const char *name, const QByteArray &ini, const QStringList &named,
                      const QByteArrayList &kept = {}) {
            QTest::newRow(name) << ini << named << kept;
        };

        row("frame rate numerator 0", "[Video]\nFPSType=2\nFPSNum=0\nFPSDen=1\n",
            {"[Video] FPSNum"}, {"FPSType=2"});
        row("frame rate denominator 0", "[Video]\nFPSType=2\nFPSNum=30\nFPSDen=0\n",
            {"[Video] FPSDen"}, {"FPSNum=30"});
        row("frame rate denominator empty", "[Video]\nFPSType=2\nFPSNum=30\nFPSDen=\n",
            {"[Video] FPSDen"});
        row("integer frame rate 0", "[Video]\nFPSType=1\nFPSInt=0\n", {"[Video] FPSInt"});
        row("frame rate beyond reason", "[Video]\nFPSType=2\nFPSNum=4000000000\nFPSDen=1\n",
            {"[Video] FPSNum"});
        row("sample rate 0", "[Audio]\nSampleRate=0\n", {"[Audio] SampleRate"});
        row("sample rate empty", "[Audio]\nSampleRate=\n", {"[Audio] SampleRate"});
        row("sample rate 7 Hz", "[Audio]\nSampleRate=7\n", {"[Audio] SampleRate"});
        row("base size negative", "[Video]\nBaseCX=-1920\nBaseCY=-1080\n",
            {"[Video] BaseCX", "[Video] BaseCY"});
        row("base size huge", "[Video]\nBaseCX=100000\nBaseCY=100000\n",
            {"[Video] BaseCX", "[Video] BaseCY"});
        row("output size huge", "[Video]\nOutputCX=100000\nOutputCY=3\n", {"[Video] OutputCX"});
        // Each side in range, the frame beyond the 139264 macroblocks H.264 encodes.
        row("output 8192 x 8192", "[Video]\nOutputCX=8192\nOutputCY=8192\n", {"[Video] OutputCX"});
        row("base 8192 x 8192, the output following it",
            "[Video]\nBaseCX=8192\nBaseCY=8192\nOutputCX=0\nOutputCY=0\n", {"[Video] BaseCX"});
        // Sizes the engine's video reset refuses: they go before they reach it, and the host's
        // other values stay.
        row("output 1 x 1", "[Video]\nOutputCX=1\nOutputCY=1\n",
            {"[Video] OutputCX", "[Video] OutputCY"});
        row("output 2 x 2", "[Video]\nOutputCX=2\nOutputCY=2\n", {"[Video] OutputCX"});
        row("output 3 x 720", "[Video]\nOutputCX=3\nOutputCY=720\n", {"[Video] OutputCX"});
        row("output 1280 x 1", "[Video]\nOutputCX=1280\nOutputCY=1\n", {"[Video] OutputCY"});
        row("base 1 x 1 at 50 fps", "[Video]\nBaseCX=1\nBaseCY=1\nFPSType=1\nFPSInt=50\n",
            {"[Video] BaseCX", "[Video] BaseCY"}, {"FPSType=1", "FPSInt=50"});
        row("base 1 wide at 50 fps", "[Video]\nBaseCX=1\nBaseCY=720\nFPSType=1\nFPSInt=50\n",
            {"[Video] BaseCX"}, {"BaseCY=720", "FPSType=1", "FPSInt=50"});
        // The smallest it takes, and odd sizes.
        row("output 4 x 2, base 2 x 2", "[Video]\nBaseCX=2\nBaseCY=2\nOutputCX=4\nOutputCY=2\n", {},
            {"BaseCX=2", "BaseCY=2"});
        row("output 7 x 7", "[Video]\nOutputCX=7\nOutputCY=7\n", {});
        row("not an ini file", QByteArray("\xff\xfe[[[Video\n=\n==1\n[Audio\x00]\nSampleRate", 40),
            {});
    }
    void profileValues()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, named);
        QFETCH(QByteArrayList, kept);
        TestConfigRoot root;
        startAndClose(root, profileIni, ini);
        if (QTest::currentTestFailed())
            return;

        const QString warnings =
            QString::fromUtf8(readFile(root.appDataDir() + "/logs/warning.log"));
        static const QRegularExpression namedKey(QStringLiteral("basic\\.ini (\\[\\w+\\] \\w+)"));
        QStringList logged;
        for (auto it = namedKey.globalMatch(warnings); it.hasNext();)
            logged << it.next().captured(1);
        logged.removeDuplicates();
        logged.sort();
        named.sort();
        QCOMPARE(logged.join(QStringLiteral(", ")), named.join(QStringLiteral(", ")));

        const QByteArrayList saved = readFile(root.appDataDir() + "/" + profileIni).split('\n');
        for (const QByteArray &line : kept)
            QVERIFY2(saved.contains(line), line.constData());
    }

    void globalValues_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("loggedKey");
        QTest::addColumn<QRect>("expected"); // null: any geometry on the screen

        QTest::newRow("window larger than the screen")
            << QByteArray("[BasicWindow]\ncx=100000\ncy=100000\nposx=0\nposy=0\n")
            << "[BasicWindow] cx" << QRect();
        QTest::newRow("window size negative")
            << QByteArray("[BasicWindow]\ncx=-5\ncy=-5\nposx=10\nposy=10\n") << "[BasicWindow] cx"
            << QRect();
        // A window that would stick out of the screen is moved onto it.
        QTest::newRow("window beyond the bottom right")
            << QByteArray("[BasicWindow]\ncx=800\ncy=600\nposx=1900\nposy=1000\n") << QString()
            << QRect(1120, 480, 800, 600);
        QTest::newRow("profile folder outside")
            << QByteArray("[Basic]\nProfileDir=../../../outside\n") << "[Basic] ProfileDir"
            << QRect();
        QTest::newRow("collection file outside")
            << QByteArray("[Basic]\nSceneCollectionFile=../../../outside\n")
            << "[Basic] SceneCollectionFile" << QRect();
        QTest::newRow("not an ini file")
            << QByteArray("\x01\x02[BasicWindow\ncx\n=\n[", 20) << QString() << QRect();
    }
    void globalValues()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, loggedKey);
        QFETCH(QRect, expected);
        TestConfigRoot root;
        const QRect geometry = startAndClose(root, globalIni, ini, loggedKey);
        if (QTest::currentTestFailed())
            return;
        const QRect screen = QRect(0, 0, 1920, 1080).adjusted(-2, -2, 2, 2);
        QVERIFY2(screen.contains(geometry), qPrintable(QString("%1,%2 %3x%4")
                                                           .arg(geometry.x())
                                                           .arg(geometry.y())
                                                           .arg(geometry.width())
                                                           .arg(geometry.height())));
        if (!expected.isNull()) {
            // The opening and the show each grow the window by a pixel on every side.
            QCOMPARE(geometry, expected.adjusted(-2, -2, 2, 2));
        }
        // Nothing was made outside the program's folder.
        QVERIFY(!QFileInfo::exists(root.root() + "/outside"));
        QVERIFY(!QFileInfo::exists(root.root() + "/outside.json"));
    }

    void sceneCollections_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("currentScene"); // the scene saved as current afterwards
        QTest::addColumn<bool>("keptAside");       // the file is set aside for the default scene

        QTest::newRow("no sources") << QByteArray("{\"sources\": []}") << "DefaultScene" << true;
        QTest::newRow("sources not a list")
            << QByteArray("{\"sources\": 5, \"current_scene\": 7}") << "DefaultScene" << true;
        QTest::newRow("an array") << QByteArray("[1, 2]") << "DefaultScene" << true;
        QTest::newRow("not JSON") << QByteArray("{\"sources\": [") << "DefaultScene" << true;
        QTest::newRow("current scene missing")
            << QByteArray("{\"current_scene\": \"nowhere\", \"sources\": [{\"id\": \"scene\", "
                          "\"name\": \"Szene\", \"settings\": {\"items\": []}}]}")
            << "Szene" << false;
        QTest::newRow("crop negative and 2^31")
            << sceneWith(largeText(), item({{"crop_left", -5},
                                            {"crop_top", -5},
                                            {"crop_right", 2147483648.0},
                                            {"crop_bottom", 2147483648.0}}))
            << "DefaultScene" << false;
        QTest::newRow("crops that cancel out")
            << sceneWith(largeText(), item({{"crop_left", -1000000},
                                            {"crop_right", 1000010},
                                            {"crop_top", -2147483000},
                                            {"crop_bottom", 2147483010.0}}))
            << "DefaultScene" << false;
        QTest::newRow("scale, position and bounds beyond reason")
            << sceneWith(largeText(), item({{"pos", vec(1e30, -1e30)},
                                            {"scale", vec(1e30, -1e-30)},
                                            {"bounds", vec(1e30, 4294967296.0)},
                                            {"bounds_type", 2},
                                            {"rot", 1e300}}))
            << "DefaultScene" << false;
        QTest::newRow("scene size huge")
            << sceneWith(largeText(), item({}),
                         QJsonObject{{"custom_size", true}, {"cx", 2147483647}, {"cy", -1}})
            << "DefaultScene" << false;
    }
    void sceneCollections()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, currentScene);
        QFETCH(bool, keptAside);
        TestConfigRoot root;
        startAndClose(root, collection, json);
        if (QTest::currentTestFailed())
            return;
        // A collection set aside keeps the host's bytes, and warning.log says where.
        const QDir scenes(root.appDataDir() + "/basic/scenes");
        const QStringList aside = scenes.entryList({"Default.json.unreadable-*"}, QDir::Files);
        QCOMPARE(aside.size(), keptAside ? 1 : 0);
        if (keptAside) {
            QCOMPARE(readFile(scenes.filePath(aside.first())), json);
            const QString warnings =
                QString::fromUtf8(readFile(root.appDataDir() + "/logs/warning.log"));
            QVERIFY2(warnings.contains("set aside, kept as \"" + scenes.filePath(aside.first())),
                     qPrintable(warnings));
        }
        // The collection saved on the way out has a scene the host can work with, and the
        // transforms as the engine had them: within bounds.
        const QJsonObject saved =
            QJsonDocument::fromJson(readFile(root.appDataDir() + "/" + collection)).object();
        QCOMPARE(saved.value("current_scene").toString(), currentScene);
        QVERIFY(transformsBounded(saved));
        bool found = false;
        for (const QJsonValue &source : saved.value("sources").toArray())
            found = found || (source.toObject().value("id").toString() == "scene" &&
                              source.toObject().value("name").toString() == currentScene);
        QVERIFY(found);
    }

    void sourceFiles_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("file");       // below the test's folder; "pipe" is a named pipe
        QTest::addColumn<QString>("value");      // as the setting holds it; %1 is the file's path
        QTest::addColumn<QJsonObject>("others"); // the source's other settings
        QTest::addColumn<QString>("channel");    // the output channel's key, or in the scene
        auto row = [](const char *name, const char *id, const char *key, const char *file,
                      const char *value, const QJsonObject &others = QJsonObject(),
                      const char *channel = "") {
            QTest::newRow(name) << QString(id) << QString(key) << QString(file) << QString(value)
                                << others << QString(channel);
        };

        // The picture is opened while the collection loads, on the GUI thread.
        row("picture on a named pipe", "image_source", "file", "pipe", "%1");
        // The media source opens it on its own thread, which the engine's shutdown waits for.
        row("media on a named pipe", "ffmpeg_source", "local_file", "pipe", "%1");
        row("media address naming a pipe", "ffmpeg_source", "input", "pipe", "file:%1",
            {{"is_local_file", false}});
        row("media on a named pipe as desktop audio", "ffmpeg_source", "local_file", "pipe", "%1",
            {}, "DesktopAudioDevice1");
        row("text from a named pipe", "text_ft2_source", "text_file", "pipe", "%1",
            {{"from_file", true}});
        row("picture is a folder", "image_source", "file", "folder", "%1");
    }

    // A source whose file is no regular file stays empty, with a warning naming the source and
    // the file: the program reaches its main window and, closed, ends.
    void sourceFiles()
    {
        QFETCH(QString, id);
        QFETCH(QString, key);
        QFETCH(QString, file);
        QFETCH(QString, value);
        QFETCH(QJsonObject, others);
        QFETCH(QString, channel);
        TestConfigRoot root;
        const QString path = root.root() + "/" + file;
        if (file == "pipe")
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            QVERIFY(QDir().mkpath(path));

        QJsonObject settings = others;
        settings[key] = value.arg(path);
        startAndClose(root, collection, sceneReading(id, settings, channel), path);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QString::fromUtf8(readFile(root.appDataDir() + "/logs/warning.log"))
                    .contains("source \"读文件\""));
        QCOMPARE(
            savedSettings(root.appDataDir() + "/" + collection, "读文件").value(key).toString(),
            QString());
    }

    void hostileSourceFiles_data()
    {
        QTest::addColumn<QString>("make");      // what is made at the test's file (below)
        QTest::addColumn<QString>("file");      // its name below the test's folder
        QTest::addColumn<QByteArray>("source"); // the saved source; %1 is the file's path
        QTest::addColumn<bool>("kept");         // the collection still names the file
        auto row = [](const char *name, const char *make, const char *file, const char *source,
                      bool kept = false) {
            QTest::newRow(name) << QString(make) << QString(file) << QByteArray(source) << kept;
        };
        const char *picture =
            R"({"id": "image_source", "name": "读文件", "settings": {"file": "%1"}})";

        // The engine creates a source by its "versioned_id".
        row("picture by its versioned id", "pipe", "pipe",
            R"({"id": "color_source", "versioned_id": "image_source", "name": "读文件",
                "settings": {"file": "%1"}})");
        row("picture among the filters", "pipe", "pipe",
            R"({"id": "color_source", "versioned_id": "color_source_v3", "name": "读文件",
                "filters": [{"id": "image_source", "name": "读文件",
                             "settings": {"file": "%1"}}]})");
        row("mask filter's picture", "pipe", "pipe",
            R"({"id": "color_source", "versioned_id": "color_source_v3", "name": "读文件",
                "filters": [{"id": "mask_filter", "versioned_id": "mask_filter_v2",
                             "name": "读文件", "settings": {"image_path": "%1"}}]})");
        row("slideshow's picture", "pipe", "pipe.png",
            R"({"id": "slideshow", "name": "读文件",
                "settings": {"files": [{"value": "%1", "hidden": false, "selected": false}]}})");
        row("slideshow's folder holding a pipe", "folder with a pipe", "pictures",
            R"({"id": "slideshow", "name": "读文件",
                "settings": {"files": [{"value": "%1", "hidden": false, "selected": false}]}})");
        // FFmpeg takes "?" and "%41" in a file: address as they stand.
        row("media file: address with a query", "pipe", "media?x=1",
            R"({"id": "ffmpeg_source", "name": "读文件",
                "settings": {"is_local_file": false, "input": "file:%1"}})");
        row("media file: address with a percent code", "pipe", "media%41",
            R"({"id": "ffmpeg_source", "name": "读文件",
                "settings": {"is_local_file": false, "input": "file:%1"}})");
        row("media address wrapping a file", "pipe", "pipe",
            R"({"id": "ffmpeg_source", "name": "读文件",
                "settings": {"is_local_file": false, "input": "async:cache:%1"}})");
        // Sizes: laid out or decoded whole, these locked the host out at every start.
        row("text file of 20 MB", "text of 20 MB", "notice.txt",
            R"({"id": "text_ft2_source", "versioned_id": "text_ft2_source_v2", "name": "读文件",
                "settings": {"from_file": true, "text_file": "%1"}})");
        row("text file of 32 KiB kept", "text of 32 KiB", "notice.txt",
            R"({"id": "text_ft2_source", "versioned_id": "text_ft2_source_v2", "name": "读文件",
                "settings": {"from_file": true, "text_file": "%1"}})",
            true);
        row("picture of 16000 x 16000", "huge png", "huge.png", picture);
        row("animated picture of 4096 x 4096 x 31", "animated gif", "animated.gif", picture);
        row("picture file of 64 GB", "sparse gif", "sparse.gif", picture);
        row("picture of 4096 x 4096 kept", "large png", "large.png", picture, true);
        row("Photoshop picture of 64 x 64 kept", "small psd", "small.psd", picture, true);
    }

    // A file the engine would open anywhere in a collection (by either id, among the filters, in
    // a slideshow's list, behind a media address as FFmpeg reads it) is checked the same way: a
    // pipe, or a file beyond its bound, is no longer named once the program has run and ended;
    // a warning names the source.
    void hostileSourceFiles()
    {
        QFETCH(QString, make);
        QFETCH(QString, file);
        QFETCH(QByteArray, source);
        QFETCH(bool, kept);
        TestConfigRoot root;
        const QString path = root.root() + "/" + file;
        QString pipe = path;
        if (make == "folder with a pipe") {
            QVERIFY(QDir().mkpath(path));
            pipe = path + "/b.png";
            QImage(8, 8, QImage::Format_RGB32).save(path + "/a.png");
        }
        if (make.contains("pipe"))
            QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QFile out(path);
        if (make.startsWith("text of")) {
            const qint64 size = make == "text of 20 MB" ? 20 << 20 : 32 << 10;
            QVERIFY(out.open(QIODevice::WriteOnly));
            // Plain lines: the engine lays out each character of them.
            const QByteArray lines = QByteArray("Tonight at eight, see you there\n").repeated(1000);
            while (out.size() < size)
                out.write(lines.left(size - out.size()));
            out.close();
        } else if (make == "huge png") {
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write(HostileFiles::hugePng()) > 0);
            out.close();
        } else if (make == "animated gif") {
            QVERIFY(out.open(QIODevice::WriteOnly) &&
                    out.write(HostileFiles::animatedGif(4096, 4096, 31)) > 0);
            out.close();
        } else if (make == "sparse gif") {
            QVERIFY(HostileFiles::writeSparseFile(path, 64LL << 30,
                                                  HostileFiles::animatedGif(64, 64, 1)));
        } else if (make == "small psd") {
            QVERIFY(out.open(QIODevice::WriteOnly) &&
                    out.write(HostileFiles::psdHeader(64, 64)) > 0);
            out.close();
        } else if (make == "large png") {
            QImage large(4096, 4096, QImage::Format_Mono);
            large.fill(0);
            QVERIFY(large.save(path, "PNG"));
        }

        const QJsonObject saved =
            QJsonDocument::fromJson(QString::fromUtf8(source).arg(path).toUtf8()).object();
        QVERIFY(!saved.isEmpty());
        startAndClose(
            root, collection,
            sceneWith(saved, QJsonObject{{"name", "读文件"}, {"id", 1}, {"visible", true}}),
            kept ? QString() : path);
        if (QTest::currentTestFailed())
            return;
        const QString warnings =
            QString::fromUtf8(readFile(root.appDataDir() + "/logs/warning.log"));
        QCOMPARE(warnings.contains("source \"读文件\""), !kept);
        QCOMPARE(QString::fromUtf8(readFile(root.appDataDir() + "/" + collection)).contains(path),
                 kept);
    }

    // A shown picture swapped for a named pipe while the program runs: the engine looks at a
    // changed file again about once a second, on its graphics thread. The program empties the
    // source first, keeps drawing and ends when closed.
    void pictureSwappedForPipe()
    {
        TestConfigRoot root;
        const QString path = root.root() + "/picture.png";
        QVERIFY(QImage(64, 64, QImage::Format_RGB32).save(path, "PNG"));
        const QJsonObject source{
            {"id", "image_source"}, {"name", "读文件"}, {"settings", QJsonObject{{"file", path}}}};
        ProgramProcess program;
        QVERIFY(program.prepare());
        const QString collectionPath = root.appDataDir() + "/" + collection;
        QVERIFY(QDir().mkpath(QFileInfo(collectionPath).absolutePath()));
        QFile out(collectionPath);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(sceneWith(source, QJsonObject{{"name", "读文件"}, {"id", 1}, {"visible", true}}));
        out.close();

        QVERIFY(program.start());
        QVERIFY(program.waitForWindow(ProgramProcess::mainWindowTitle()));
        QTest::qWait(1500);
        QVERIFY(QFile::remove(path));
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // The engine's own looks at the file pass meanwhile.
        QTest::qWait(3000);
        QVERIFY(program.isRunning());
        QVERIFY(program.closeWindow(ProgramProcess::mainWindowTitle()));
        QVERIFY(program.waitForWindow(ProgramProcess::alertTitle()));
        QVERIFY(program.clickAlertButton(ProgramProcess::Confirm));
        QVERIFY2(program.waitForExit(), program.output().right(3000).constData());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(QString::fromUtf8(readFile(root.appDataDir() + "/logs/warning.log"))
                    .contains("source \"读文件\": \"" + path + "\" is no regular file"));
    }

    void configFolderUnwritable_data()
    {
        QTest::addColumn<QString>("blocked");    // a file where the program needs a folder
        QTest::addColumn<QString>("readOnly");   // an existing folder the program sees read-only
        QTest::addColumn<QString>("configRoot"); // relative to the test's root; empty: the root
        auto row = [](const char *name, const char *blocked, const char *readOnly,
                      const char *configRoot) {
            QTest::newRow(name) << QString(blocked) << QString(readOnly) << QString(configRoot);
        };
        row("the folder cannot be made", "file", "", "file/config");
        row("a folder inside it cannot be made", "config/MorvaneCastrel/basic", "", "config");
        // An existing folder on a disk remounted read-only after errors.
        row("the folder is read-only", "", "MorvaneCastrel", "");
        row("a folder inside it is read-only", "", "MorvaneCastrel/basic/scenes", "");
    }

    // A configuration folder the program cannot write: an alert that names it, and exit code 1
    // however it is closed.
    void configFolderUnwritable()
    {
        QFETCH(QString, blocked);
        QFETCH(QString, readOnly);
        QFETCH(QString, configRoot);
        TestConfigRoot root;
        if (!blocked.isEmpty()) {
            const QString blocker = root.root() + "/" + blocked;
            QVERIFY(QDir().mkpath(QFileInfo(blocker).absolutePath()));
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
        }
        QStringList wrapper;
        if (!readOnly.isEmpty()) {
            // As an earlier run left it: nothing needs making.
            for (const char *made :
                 {"basic/profiles/Untitled", "basic/scenes", "logs", "crashes", "plugin_config"})
                QVERIFY(QDir(root.appDataDir()).mkpath(made));
            QFile global(root.appDataDir() + "/global.ini");
            QVERIFY(global.open(QIODevice::WriteOnly));
            global.write("[General]\nLastVersion=917506\n");
            global.close();
            wrapper = ProgramProcess::readOnlyWrapper(root.root() + "/" + readOnly);
        }
        QProcessEnvironment env;
        QString folder = root.appDataDir();
        if (!configRoot.isEmpty()) {
            env.insert("XDG_CONFIG_HOME", root.root() + "/" + configRoot);
            folder = root.root() + "/" + configRoot + "/MorvaneCastrel";
        }

        ProgramProcess program;
        QVERIFY(program.prepare());
        alertEndsTheProgram(program, ProgramProcess::loginWindowTitle(), env, wrapper);
        if (QTest::currentTestFailed())
            return;

        ProgramProcess confirmed;
        QVERIFY(confirmed.prepare());
        const QStringList alerts = alertsOfRun(confirmed, env, wrapper);
        QCOMPARE(alerts.size(), 1);
        QVERIFY2(alerts.first().contains("无法写入设置文件夹 " + folder),
                 qPrintable(alerts.first()));
        QCOMPARE(confirmed.exitCode(), 1);
    }

    // An engine set-up that still fails (here the profile folder is a file) ends in a message
    // and the program's end, never in a login window that waits for ever. Closing the alert any
    // way ends the program too.
    void engineSetUpFailure()
    {
        TestConfigRoot root;
        ProgramProcess program;
        QVERIFY(program.prepare());
        QVERIFY(QDir().mkpath(root.appDataDir() + "/basic/profiles"));
        QFile blocker(root.appDataDir() + "/basic/profiles/Untitled");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        alertEndsTheProgram(program, ProgramProcess::mainWindowTitle());
        if (QTest::currentTestFailed())
            return;
        const QString warnings =
            QString::fromUtf8(readFile(root.appDataDir() + "/logs/warning.log"));
        QVERIFY2(warnings.contains("engine set-up failed: Failed to load basic.ini"),
                 qPrintable(warnings));

        // The alert gives the reason in the host's words; the engine's own stay in the log.
        ProgramProcess confirmed;
        QVERIFY(confirmed.prepare());
        const QStringList alerts = alertsOfRun(confirmed);
        QCOMPARE(alerts.size(), 1);
        QVERIFY2(alerts.first().contains("直播引擎启动失败（无法读取设置文件 basic.ini）"),
                 qPrintable(alerts.first()));
        QVERIFY2(!alerts.first().contains("Failed"), qPrintable(alerts.first()));
        QCOMPARE(confirmed.exitCode(), 1);
    }
};

QTEST_GUILESS_MAIN(TestCorruptFiles)
#include "tst_corruptfiles.moc"
