#include "support/ProgramProcess.h"
#include "support/TestConfigRoot.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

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
// window and keeps it while the engine renders, and ends normally when the window is closed.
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
        if (stillRunning)
            program.closeWindow(ProgramProcess::mainWindowTitle());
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

private slots:
    void profileValues_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("loggedKey");

        QTest::newRow("frame rate numerator 0")
            << QByteArray("[Video]\nFPSType=2\nFPSNum=0\nFPSDen=1\n") << "[Video] FPSNum";
        QTest::newRow("frame rate denominator 0")
            << QByteArray("[Video]\nFPSType=2\nFPSNum=30\nFPSDen=0\n") << "[Video] FPSDen";
        QTest::newRow("frame rate denominator empty")
            << QByteArray("[Video]\nFPSType=2\nFPSNum=30\nFPSDen=\n") << "[Video] FPSDen";
        QTest::newRow("integer frame rate 0")
            << QByteArray("[Video]\nFPSType=1\nFPSInt=0\n") << "[Video] FPSInt";
        QTest::newRow("frame rate beyond reason")
            << QByteArray("[Video]\nFPSType=2\nFPSNum=4000000000\nFPSDen=1\n") << "[Video] FPSNum";
        QTest::newRow("sample rate 0")
            << QByteArray("[Audio]\nSampleRate=0\n") << "[Audio] SampleRate";
        QTest::newRow("sample rate empty")
            << QByteArray("[Audio]\nSampleRate=\n") << "[Audio] SampleRate";
        QTest::newRow("sample rate 7 Hz")
            << QByteArray("[Audio]\nSampleRate=7\n") << "[Audio] SampleRate";
        QTest::newRow("base size negative")
            << QByteArray("[Video]\nBaseCX=-1920\nBaseCY=-1080\n") << "[Video] BaseCX";
        QTest::newRow("base size huge")
            << QByteArray("[Video]\nBaseCX=100000\nBaseCY=100000\n") << "[Video] BaseCX";
        QTest::newRow("output size huge")
            << QByteArray("[Video]\nOutputCX=100000\nOutputCY=3\n") << "[Video] OutputCX";
        QTest::newRow("not an ini file")
            << QByteArray("\xff\xfe[[[Video\n=\n==1\n[Audio\x00]\nSampleRate", 40) << QString();
    }
    void profileValues()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, loggedKey);
        TestConfigRoot root;
        startAndClose(root, profileIni, ini, loggedKey);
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

        QTest::newRow("no sources") << QByteArray("{\"sources\": []}") << "DefaultScene";
        QTest::newRow("sources not a list")
            << QByteArray("{\"sources\": 5, \"current_scene\": 7}") << "DefaultScene";
        QTest::newRow("an array") << QByteArray("[1, 2]") << "DefaultScene";
        QTest::newRow("current scene missing")
            << QByteArray("{\"current_scene\": \"nowhere\", \"sources\": [{\"id\": \"scene\", "
                          "\"name\": \"Szene\", \"settings\": {\"items\": []}}]}")
            << "Szene";
        QTest::newRow("crop negative and 2^31")
            << sceneWith(largeText(), item({{"crop_left", -5},
                                            {"crop_top", -5},
                                            {"crop_right", 2147483648.0},
                                            {"crop_bottom", 2147483648.0}}))
            << "DefaultScene";
        QTest::newRow("crops that cancel out")
            << sceneWith(largeText(), item({{"crop_left", -1000000},
                                            {"crop_right", 1000010},
                                            {"crop_top", -2147483000},
                                            {"crop_bottom", 2147483010.0}}))
            << "DefaultScene";
        QTest::newRow("scale, position and bounds beyond reason")
            << sceneWith(largeText(), item({{"pos", vec(1e30, -1e30)},
                                            {"scale", vec(1e30, -1e-30)},
                                            {"bounds", vec(1e30, 4294967296.0)},
                                            {"bounds_type", 2},
                                            {"rot", 1e300}}))
            << "DefaultScene";
        QTest::newRow("scene size huge")
            << sceneWith(largeText(), item({}),
                         QJsonObject{{"custom_size", true}, {"cx", 2147483647}, {"cy", -1}})
            << "DefaultScene";
    }
    void sceneCollections()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, currentScene);
        TestConfigRoot root;
        startAndClose(root, collection, json);
        if (QTest::currentTestFailed())
            return;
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

        QVERIFY(program.start());
        QVERIFY2(program.waitForWindow(QStringLiteral("alertdialog")),
                 program.output().constData());
        QVERIFY(!program.windowShown(ProgramProcess::mainWindowTitle()));
        QVERIFY(program.closeWindow(QStringLiteral("alertdialog")));
        QVERIFY(program.waitForExit());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        const QString warnings =
            QString::fromUtf8(readFile(root.appDataDir() + "/logs/warning.log"));
        QVERIFY2(warnings.contains("engine set-up failed: Failed to load basic.ini"),
                 qPrintable(warnings));
    }
};

QTEST_GUILESS_MAIN(TestCorruptFiles)
#include "tst_corruptfiles.moc"
