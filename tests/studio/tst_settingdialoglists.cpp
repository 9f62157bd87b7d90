/*
 * Checks the choice lists of the settings dialog as plain functions, then the dialog itself in a
 * process where the engine was never started. The list tests are table driven: a _data slot fills
 * the rows and the slot of the same name runs once for each. The last test opens the dialog twice,
 * first directly, expecting that no basic.ini gets written, and then through the main window's
 * button.
 */
#include "app/ObsManager.h"
#include "studio/mainwindow.h"
#include "studio/settings/SettingChoices.h"
#include "studio/settings/SettingDialog.h"
#include "support/ObsManagerTestMain.h"
#include "support/TestConfigRoot.h"

#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <obs.h>

// The dialog's choice lists, and the dialog of a main window whose engine never started.
class TestSettingDialogLists : public QObject
{
    Q_OBJECT

private slots:
    // The expected sizes are the screen divided by 1, 1.25, 4/3 and 1.5 with fractions cut off,
    // then the fixed 720x480 and 640x360. For 1366x768, 1366 / 1.25 = 1092.8 gives 1092 and 1366 /
    // 1.5 = 910.67 gives 910. 1920x1080 is appended only where the list lacks it.
    void resolutionList_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("1920x1080, no second 1920x1080")
            << QSize(1920, 1080)
            << QStringList{"1920x1080", "1536x864", "1440x810", "1280x720", "720x480", "640x360"};
        QTest::newRow("1366x768, 1920x1080 appended")
            << QSize(1366, 768) << QStringList{"1366x768", "1092x614", "1024x576", "910x512",
                                               "720x480",  "640x360",  "1920x1080"};
        // 2560 / (4/3) is 1920 in single precision: the list already has 1920x1080.
        QTest::newRow("2560x1440, 1920x1080 by division")
            << QSize(2560, 1440)
            << QStringList{"2560x1440", "2048x1152", "1920x1080", "1706x960", "720x480", "640x360"};
    }

    void resolutionList()
    {
        QFETCH(QSize, screen);
        QFETCH(QStringList, entries);
        QCOMPARE(SettingChoices::resolutions(screen), entries);
    }

    // The expected entry is the percentage rounded to the nearest ten, as an index from 0 (10%) to
    // 9 (100%): 54 rounds to 50 and gives 4, 55 rounds to 60 and gives 5. 1 and 4 round to 0,
    // which has no entry, hence -1; 0 and the negative value give 9 instead.
    void opacityTable_data()
    {
        QTest::addColumn<int>("transparency");
        QTest::addColumn<int>("entry");
        QTest::newRow("negative") << -20 << 9;
        QTest::newRow("0 is opaque") << 0 << 9;
        QTest::newRow("1 shows none") << 1 << -1;
        QTest::newRow("4 shows none") << 4 << -1;
        QTest::newRow("5 is 10%") << 5 << 0;
        QTest::newRow("14 is 10%") << 14 << 0;
        QTest::newRow("54 is 50%") << 54 << 4;
        QTest::newRow("55 is 60%") << 55 << 5;
        QTest::newRow("94 is 90%") << 94 << 8;
        QTest::newRow("95 is 100%") << 95 << 9;
        QTest::newRow("100") << 100 << 9;
        QTest::newRow("above 100") << 250 << 9;
    }

    void opacityTable()
    {
        QFETCH(int, transparency);
        QFETCH(int, entry);
        QCOMPARE(SettingChoices::opacityEntry(transparency), entry);
    }

    void entryTextToTransparency()
    {
        QCOMPARE(SettingChoices::transparencyOf("70%"), 70);
        QCOMPARE(SettingChoices::transparencyOf("100%"), 100);
        // Each entry's text maps back onto that entry.
        for (int entry = 0; entry < 10; ++entry) {
            const QString text = QString::number((entry + 1) * 10) + "%";
            QCOMPARE(SettingChoices::opacityEntry(SettingChoices::transparencyOf(text)), entry);
        }
    }

    // No engine, no profile: the dialog opens, touches no null handle, and only "退出" works.
    void withoutEngineOnlyQuitWorks()
    {
        TestConfigRoot root;
        App()->InitApplication();
        QVERIFY(!obs_initialized());
        mainwindow window;
        QVERIFY(!window.ProfileConfig());

        SettingDialog dialog(&window);
        auto *pages = dialog.findChild<QStackedWidget *>("stackedWidget");
        auto *confirm = dialog.findChild<QPushButton *>("confirmButton");
        auto *reset = dialog.findChild<QPushButton *>("resetSetButton");
        QVERIFY(!pages->isEnabled());
        QVERIFY(!confirm->isEnabled());
        QVERIFY(!reset->isEnabled());
        QCOMPARE(dialog.findChild<QComboBox *>("mikeComboBox")->count(), 0);
        // The resolution list depends on the screen alone, so it is filled even without an engine.
        QCOMPARE(dialog.findChild<QComboBox *>("resolutionComboBox")->count(),
                 SettingChoices::resolutions(QGuiApplication::primaryScreen()->size()).count());

        // Even when reached past the disabled buttons.
        QMetaObject::invokeMethod(&dialog, "on_resetSetButton_clicked");
        QMetaObject::invokeMethod(&dialog, "on_confirmButton_clicked");
        QDirIterator files(root.root(), {"basic.ini"}, QDir::Files, QDirIterator::Subdirectories);
        QVERIFY(!files.hasNext());

        // The main window's button runs it modally and comes back.
        bool quitClicked = false;
        // on_settingBtn_clicked blocks until the dialog closes, so the click has to be queued
        // before the call; the timer fires inside the dialog's own event loop. A failing QVERIFY
        // leaves only the lambda, which is why quitClicked is checked afterwards.
        QTimer::singleShot(0, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            QVERIFY(modal);
            modal->findChild<QPushButton *>("quitButton")->click();
            quitClicked = true;
        });
        window.on_settingBtn_clicked();
        QVERIFY(quitClicked);
    }
};

CASTREL_TEST_MAIN(TestSettingDialogLists)
#include "tst_settingdialoglists.moc"
