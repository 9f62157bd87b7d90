#include "app/ObsManager.h"
#include "studio/mainwindow.h"
#include "support/ObsManagerTestMain.h"
#include "support/TestConfigRoot.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <obs.h>

// The engine starts once per process, so this has a test executable of its own.
class TestEngineStart : public QObject
{
    Q_OBJECT

    TestConfigRoot root;

private slots:
    void withoutMainWindowTheSetUpIsSkipped()
    {
        App()->InitApplication();
        QVERIFY(!App()->GetMainWindow());
        QVERIFY(!obs_initialized());
    }

    void openingTheMainWindowStartsTheEngine()
    {
        App()->OpenMainWindow();
        mainwindow *window = App()->GetMainWindow();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(obs_initialized());
        QCOMPARE(QString(obs_get_locale()), QString("zh-CN"));

        // The video reset ran with the OpenGL module.
        obs_video_info video = {};
        QVERIFY(obs_get_video_info(&video));
        QCOMPARE(QString(video.graphics_module), QString("libobs-opengl"));
        QVERIFY(video.base_width > 0);
        obs_audio_info audio = {};
        QVERIFY(obs_get_audio_info(&audio));
        QCOMPARE(audio.samples_per_sec, 44100u);

        // A second sign-in shows the same window without a second start.
        App()->OpenMainWindow();
        QCOMPARE(App()->GetMainWindow(), window);

        // The engine's own output stays out of our log files.
        QDir logs(root.appDataDir() + "/logs");
        QVERIFY(logs.entryList(QDir::Files).isEmpty());
    }

    // While the test's configuration root is there: the shutdown writes global.ini into it.
    void cleanupTestCase()
    {
        delete App()->GetMainWindow();
        App()->StopEngine();
        QVERIFY(QFile::exists(root.appDataDir() + "/global.ini"));
    }
};

CASTREL_TEST_MAIN(TestEngineStart)
#include "tst_enginestart.moc"
