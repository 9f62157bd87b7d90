/*
 * Runs the picture, media, text and device-picker dialogs on real engine sources and checks what
 * opening, changing, confirming, cancelling and Esc leave in the source's settings, name and scene
 * entry. A case makes a source, hands it to a dialog, presses the widgets of its form and reads
 * the source back. File, colour and font choosers are replaced through WidgetInfo::setChoosers,
 * and the last case answers the window's own dialogs through OBSDialog::setExecHook; cleanup()
 * clears both after each case. Engine work such as loading, updates and removals can end later on
 * other threads, hence the waiting checks.
 */
#include "app/ObsManager.h"
#include "studio/mainwindow.h"
#include "studio/sources/MovieDialog.h"
#include "studio/sources/PictureDialog.h"
#include "studio/sources/PropertiesDialog.h"
#include "studio/sources/TextDialog.h"
#include "studio/sources/TextPreviewWidget.h"
#include "studio/sources/WidgetInfo.h"
#include "support/AlertResponder.h"
#include "support/HostileFiles.h"
#include "support/MainWindowFixture.h"
#include "support/ObsManagerTestMain.h"
#include "support/TestConfigRoot.h"

#include "ui_MovieDialog.h"
#include "ui_PictureDialog.h"
#include "ui_PropertiesDialog.h"
#include "ui_TextDialog.h"

#include <QComboBox>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <obs.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

// The source dialogs with the real engine and modules, parented to the real main window. The
// engine starts once per process, so they have a test executable of their own.
namespace {

// The engine's names are UTF-8 and may be Chinese, as display names are; the copy also stays valid
// when the dialog renames the source afterwards.
QString sourceName(obs_source_t *source)
{
    return QString::fromUtf8(obs_source_get_name(source));
}

// obs_source_get_settings() hands out a counted reference to the live settings, given back by the
// AutoRelease. The JSON text belongs to that object and is copied into the result before the
// reference goes.
QString settingsJson(obs_source_t *source)
{
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    return QString::fromUtf8(obs_data_get_json(settings));
}

// Looks for the source's present name in the current scene, so a source that was added and renamed
// is found by its new name. The result is borrowed from the scene: no reference is taken, and null
// means it is not there.
obs_sceneitem_t *findInScene(mainwindow *window, obs_source_t *source)
{
    OBSScene scene = window->CurrentScene();
    return obs_scene_find_source(scene, obs_source_get_name(source));
}

// Makes the file chooser answer with path and show nothing. The choosers are replaced as a set, so
// the colour and font functions are no longer those set before; path is captured by value because
// the function is called after this one has returned.
void choosePath(const QString &path)
{
    WidgetInfo::Choosers choosers;
    choosers.path = [path](QWidget *, const QString &, const QString &, const QString &,
                           obs_path_type) {
        return path;
    };
    WidgetInfo::setChoosers(choosers);
}

// Counts calls that go through the dialog's own callback. countUpdateSignal counts the updates the
// engine announces; deferredUpdates needs both numbers to tell the two ways apart.
int updateCallbacks = 0;
void countingUpdate(obs_source_t *source, obs_data_t *settings)
{
    ++updateCallbacks;
    obs_source_update(source, settings);
}

// data is the counter given on connecting, so it has to live longer than the connection:
// deferredUpdates declares the counter before the OBSSignal, which is therefore destroyed first.
void countUpdateSignal(void *data, calldata_t *)
{
    ++*static_cast<int *>(data);
}

// Two engine source types with known lists, registered by the test: a camera whose first item is
// disabled and one item has no name, and a monitor list in integer format.
int testTypeData = 0;
// The engine takes a null return for a failed creation, so the address of a static int stands for
// the source's data. Nothing is allocated, which is why destroyTestType has nothing to do.
void *createTestType(obs_data_t *, obs_source_t *)
{
    return &testTypeData;
}
void destroyTestType(void *) {}
const char *testTypeName(void *)
{
    return "Picker test";
}
// The engine's list is A, B, a nameless item and C at positions 0 to 3. The picker leaves the
// nameless one out, so in the combo C is at 2; this is why the row for /dev/video3 below expects
// index 2.
obs_properties_t *cameraProperties(void *)
{
    obs_properties_t *props = obs_properties_create();
    obs_property_t *list = obs_properties_add_list(props, "device_id", "设备", OBS_COMBO_TYPE_LIST,
                                                   OBS_COMBO_FORMAT_STRING);
    obs_property_list_add_string(list, "Camera A", "/dev/video0");
    obs_property_list_item_disable(list, 0, true);
    obs_property_list_add_string(list, "Camera B", "/dev/video1");
    obs_property_list_add_string(list, "", "/dev/video2");
    obs_property_list_add_string(list, "Camera C", "/dev/video3");
    return props;
}
// Value and position are equal here: i is 0, 1, 2. A setting of 5 therefore names no monitor.
obs_properties_t *monitorProperties(void *)
{
    obs_properties_t *props = obs_properties_create();
    obs_property_t *list =
        obs_properties_add_list(props, "screen", "屏幕", OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_INT);
    for (int i = 0; i < 3; ++i)
        obs_property_list_add_int(list, qPrintable(QStringLiteral("Screen %1").arg(i)), i);
    return props;
}
// Runs once per process although each data row calls it, since an id can be registered once. The
// engine copies the structure, so info can be reused for the second type after its id and property
// function are changed.
void registerPickerTestTypes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    obs_source_info info = {};
    info.type = OBS_SOURCE_TYPE_INPUT;
    info.get_name = testTypeName;
    info.create = createTestType;
    info.destroy = destroyTestType;
    info.id = "castrel_test_camera";
    info.get_properties = cameraProperties;
    obs_register_source(&info);
    info.id = "castrel_test_monitor";
    info.get_properties = monitorProperties;
    obs_register_source(&info);
}

} // namespace

// The cases share one window, scene and engine and run in the order of their declaration. A slot
// ending in _data supplies the rows for the slot it is named after, and cleanup() runs after each
// row.
class TestSourceDialogs : public QObject
{
    Q_OBJECT

    TestConfigRoot root;
    MainWindowFixture fixture;
    // One folder for the whole run: pipes and files made for one data row are still there for the
    // next, and the folder goes with the test object.
    QTemporaryDir files;
    QString picturePath;
    mainwindow *window = nullptr;

private slots:
    void initTestCase()
    {
        window = fixture.open();
        QVERIFY(window);
        QVERIFY(obs_initialized());
        QVERIFY(window->CurrentScene());

        // A new QImage has undefined pixels; the gradient covers the whole area. The width of 800
        // is what later checks wait for to know that the engine has loaded the picture.
        QImage picture(800, 450, QImage::Format_ARGB32);
        QPainter painter(&picture);
        QLinearGradient gradient(0, 0, 800, 0);
        gradient.setColorAt(0, QColor(120, 68, 208));
        gradient.setColorAt(1, QColor(255, 170, 0));
        painter.fillRect(picture.rect(), gradient);
        painter.setPen(Qt::white);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 48, QFont::Bold));
        painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("PICTURE"));
        painter.end();
        picturePath = files.filePath(QStringLiteral("picture.png"));
        QVERIFY(picture.save(picturePath));
    }

    // As closing the program does: the engine is not shut down, so neither sources nor the
    // preview may be left to render while the process exits.
    void cleanupTestCase() { fixture.close(); }

    // Choosers and hook can hold references to locals of the case that has just ended, as in
    // textDialogBindsAndPreviews; left in place they would point at variables that are gone.
    void cleanup()
    {
        WidgetInfo::setChoosers({});
        OBSDialog::setExecHook({});
    }

    // With "X" and "X_1" taken, a new picture is named "X_2" and added, visible, to the scene.
    void addingNamesUniquely()
    {
        // The engine's display name for the type is the base, so the check holds in any language.
        // first and second take the base and base_1 before the dialog looks for a free name.
        const QString base = QString::fromUtf8(obs_source_get_display_name("image_source"));
        QVERIFY(!base.isEmpty());
        OBSSourceAutoRelease first =
            obs_source_create("image_source", base.toUtf8().constData(), nullptr, nullptr);
        OBSSourceAutoRelease second =
            obs_source_create("image_source", (base + "_1").toUtf8().constData(), nullptr, nullptr);
        // Created under its type id as a placeholder; the confirm gives it the unique name. The
        // false below means add mode, in which the confirm also puts the source into the scene.
        OBSSourceAutoRelease source =
            obs_source_create("image_source", "image_source", nullptr, nullptr);

        updateCallbacks = 0;
        choosePath(picturePath);
        {
            PictureDialog dialog(window, source, "image_source", countingUpdate, false);
            dialog.Form()->selectPictureButton->click();
            QCOMPARE(dialog.Form()->pathLineEdit->text(), picturePath);
            // The image source applies every change at once.
            QCOMPARE(updateCallbacks, 1);
            dialog.Form()->confirmButton->click();
            QCOMPARE(dialog.result(), 1);
        }
        QCOMPARE(sourceName(source), base + "_2");
        obs_sceneitem_t *item = findInScene(window, source);
        QVERIFY(item);
        QVERIFY(obs_sceneitem_visible(item));
        // The width stays 0 until the engine has loaded the file, which need not be done when the
        // dialog returns, so the check is repeated.
        QTRY_COMPARE(obs_source_get_width(source), 800u);

        for (obs_source_t *s : {first.Get(), second.Get(), source.Get()})
            obs_source_remove(s);
        // The engine takes removed sources out of the scene at its next frame, on its own thread;
        // the list then drops the row and queues a save.
        QTRY_VERIFY(!findInScene(window, source));
    }

    // A type whose module is missing (window capture needs a window manager) has no display
    // name: its id stands in for it.
    void missingDisplayNameFallsBackToTheId()
    {
        QVERIFY(!obs_source_get_display_name("xcomposite_input"));
        QCOMPARE(OBSDialog::UniqueSourceName("xcomposite_input"),
                 QStringLiteral("xcomposite_input"));
        OBSSourceAutoRelease taken =
            obs_source_create("image_source", "xcomposite_input", nullptr, nullptr);
        QCOMPARE(OBSDialog::UniqueSourceName("xcomposite_input"),
                 QStringLiteral("xcomposite_input_1"));
        obs_source_remove(taken);
    }

    // Cancel puts back exactly the settings of the opening; keys added meanwhile are gone.
    void cancelRestoresTheExactSettings()
    {
        OBSDataAutoRelease initial = obs_data_create();
        obs_data_set_string(initial, "text", "早上好");
        obs_data_set_int(initial, "color1", 0xFF00FF00);
        OBSSourceAutoRelease source =
            obs_source_create("text_ft2_source", "cancel-text", initial, nullptr);
        // The text to compare with after the cancel. It is taken from the complete settings, so a
        // key left behind would show as well as a changed value.
        const QString before = settingsJson(source);

        WidgetInfo::Choosers choosers;
        choosers.color = [](const QColor &, QWidget *, const QString &) {
            return QColor(Qt::red);
        };
        WidgetInfo::setChoosers(choosers);
        // Saves queued earlier (an engine item removal queues one more) run first, so that the
        // dialog's own one shows.
        QTRY_VERIFY(!window->collectionChanged);
        {
            TextDialog dialog(window, source, "text_ft2_source", obs_source_update, true);
            dialog.Form()->textLineEdit->setText(QStringLiteral("晚上好"));
            dialog.Form()->outlineCheckBox->setChecked(true);
            dialog.Form()->color2PushButton->click();
            // Shows that the controls had written to the source before the cancel; without this
            // the comparison afterwards would also hold if no change had ever got there.
            OBSDataAutoRelease changed = obs_source_get_settings(source);
            QCOMPARE(QString(obs_data_get_string(changed, "text")), QStringLiteral("晚上好"));
            QVERIFY(obs_data_get_bool(changed, "outline"));

            dialog.Form()->textCancelButton->click();
            QCOMPARE(dialog.result(), 0);
        }
        // Closing, even cancelled, queues one save of the scene collection.
        QVERIFY(window->collectionChanged);
        QCOMPARE(settingsJson(source), before);
        OBSDataAutoRelease restored = obs_source_get_settings(source);
        // The keys must be gone, not merely back at a default value: a read of an absent key
        // returns the default and would hide one that stayed.
        QVERIFY(!obs_data_has_user_value(restored, "outline"));
        QVERIFY(!obs_data_has_user_value(restored, "color2"));
        QVERIFY(!findInScene(window, source));
    }

    // Without a font set, add mode writes a face with Chinese glyphs, and a cancel takes it out
    // again; a face already chosen is kept in both modes. In edit mode a missing font stays
    // missing.
    void textFace_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("chosenFace"); // empty: no font set yet
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("face"); // empty: still no font set

        // The engine's default face has no Chinese glyphs.
        QTest::newRow("new source: a face with Chinese")
            << false << QString() << true << "WenQuanYi Micro Hei";
        QTest::newRow("new source, cancelled: nothing kept")
            << false << QString() << false << QString();
        QTest::newRow("new source, face chosen before")
            << false << "DejaVu Sans" << true << "DejaVu Sans";
        QTest::newRow("editing: the face stays") << true << "DejaVu Sans" << true << "DejaVu Sans";
        QTest::newRow("editing without a font: none set") << true << QString() << true << QString();
    }

    void textFace()
    {
        QFETCH(bool, editing);
        QFETCH(QString, chosenFace);
        QFETCH(bool, confirm);
        QFETCH(QString, face);

        OBSDataAutoRelease initial = obs_data_create();
        obs_data_set_string(initial, "text", "直播");
        if (!chosenFace.isEmpty()) {
            OBSDataAutoRelease font = obs_data_create();
            obs_data_set_string(font, "face", qPrintable(chosenFace));
            obs_data_set_int(font, "size", 48);
            obs_data_set_obj(initial, "font", font);
        }
        OBSSourceAutoRelease source =
            obs_source_create("text_ft2_source", "face-text", initial, nullptr);
        {
            TextDialog dialog(window, source, "text_ft2_source", obs_source_update, editing);
            if (!face.isEmpty())
                QVERIFY2(dialog.Form()->fontLineEdit->text().contains(face),
                         qPrintable(dialog.Form()->fontLineEdit->text()));
            if (confirm)
                dialog.Form()->textConfirmButton->click();
            else
                dialog.Form()->textCancelButton->click();
        }
        OBSDataAutoRelease settings = obs_source_get_settings(source);
        // The text type has a default font, so reading the font would return one in any case;
        // has_user_value tells whether the settings hold one of their own.
        QCOMPARE(obs_data_has_user_value(settings, "font"), !face.isEmpty());
        OBSDataAutoRelease font = obs_data_get_obj(settings, "font");
        if (!face.isEmpty())
            QCOMPARE(QString::fromUtf8(obs_data_get_string(font, "face")), face);
        // The size stays: the engine's default for a new source, else the one chosen.
        if (!face.isEmpty())
            QCOMPARE(obs_data_get_int(font, "size"), chosenFace.isEmpty() ? 32 : 48);
        obs_source_remove(source);
    }

    // The media source defers updates: no update while the controls change, one on confirm,
    // none on cancel. Esc keeps what the controls wrote and adds nothing.
    void deferredUpdates()
    {
        OBSSourceAutoRelease source =
            obs_source_create("ffmpeg_source", "ffmpeg_source", nullptr, nullptr);
        int updates = 0;
        OBSSignal updateSignal(obs_source_get_signal_handler(source), "update", countUpdateSignal,
                               &updates);

        updateCallbacks = 0;
        choosePath(picturePath);
        {
            MovieDialog dialog(window, source, "ffmpeg_source", countingUpdate, false);
            QVERIFY(dialog.UpdatesDeferred());
            dialog.Form()->addMovieButton->click();
            QCOMPARE(dialog.Form()->pathLineEdit->text(), picturePath);
            // Neither way of updating is used yet: the callback count is 0 here, and after a wait
            // of 200 ms, time for several frames, the engine's count is 0 as well, though the form
            // already shows the path.
            QCOMPARE(updateCallbacks, 0);
            // The engine applies updates of video sources at its next frame.
            QTest::qWait(200);
            QCOMPARE(updates, 0);
            dialog.Form()->movieConfirmButton->click();
            QCOMPARE(dialog.result(), 1);
        }
        // The update is announced at the engine's next frame. It does not come through
        // countingUpdate, so updates is 1 while updateCallbacks stays 0.
        QTRY_COMPARE(updates, 1);
        QCOMPARE(updateCallbacks, 0);
        QVERIFY(findInScene(window, source));
        {
            // The form promises that the file plays in a loop.
            OBSDataAutoRelease added = obs_source_get_settings(source);
            QVERIFY(obs_data_get_bool(added, "looping"));
        }

        // Editing: cancel sends nothing to the source and forgets the new file.
        updates = 0;
        // other.mp4 is never written. The dialog takes a path with no file behind it, and the Esc
        // part below finds it stored.
        const QString otherPath = files.filePath(QStringLiteral("other.mp4"));
        choosePath(otherPath);
        {
            MovieDialog dialog(window, source, "ffmpeg_source", countingUpdate, true);
            dialog.Form()->addMovieButton->click();
            dialog.Form()->movieCancelButton->click();
        }
        QTest::qWait(200);
        QCOMPARE(updates, 0);
        OBSDataAutoRelease settings = obs_source_get_settings(source);
        // The cancel has put back the first path, and since the engine's count is still 0, the
        // running source never got the second one.
        QCOMPARE(QString(obs_data_get_string(settings, "local_file")), picturePath);
        updateSignal.Disconnect();
        obs_source_remove(source);

        // Esc in add mode: nothing is added, the written file stays in the settings.
        OBSSourceAutoRelease escaped =
            obs_source_create("ffmpeg_source", "ffmpeg_source", nullptr, nullptr);
        {
            MovieDialog dialog(window, escaped, "ffmpeg_source", obs_source_update, false);
            dialog.Form()->addMovieButton->click();
            // reject() is what QDialog calls for Esc, without the form's cancel button. The button
            // puts the settings back, reject() alone does not, so otherPath is still stored while
            // name and scene are untouched.
            dialog.reject();
        }
        QCOMPARE(sourceName(escaped), QStringLiteral("ffmpeg_source"));
        QVERIFY(!findInScene(window, escaped));
        OBSDataAutoRelease kept = obs_source_get_settings(escaped);
        QCOMPARE(QString(obs_data_get_string(kept, "local_file")), otherPath);
    }

    // Confirming without a file alerts and keeps the dialog open.
    void confirmWithoutFileAlerts()
    {
        OBSSourceAutoRelease picture =
            obs_source_create("image_source", "image_source", nullptr, nullptr);
        OBSSourceAutoRelease movie =
            obs_source_create("ffmpeg_source", "ffmpeg_source", nullptr, nullptr);
        // One responder hears both dialogs, so the alerts are in the order of the clicks: 0 from
        // the picture, 1 from the media dialog.
        AlertResponder alerts;
        {
            PictureDialog dialog(window, picture, "image_source", obs_source_update, false);
            // Shown first, because a dialog that was never shown is not visible and the check
            // after the click would say nothing.
            dialog.show();
            dialog.Form()->confirmButton->click();
            QVERIFY(dialog.isVisible());
        }
        {
            MovieDialog dialog(window, movie, "ffmpeg_source", obs_source_update, false);
            dialog.show();
            dialog.Form()->movieConfirmButton->click();
            QVERIFY(dialog.isVisible());
        }
        QCOMPARE(alerts.count(), 2);
        QCOMPARE(alerts.alerts()[0].message, QStringLiteral("请添加图片"));
        QCOMPARE(alerts.alerts()[1].message, QStringLiteral("请添加媒体文件"));
        QVERIFY(!alerts.last().cancelShown);
        QVERIFY(!findInScene(window, picture));
        QCOMPARE(sourceName(movie), QStringLiteral("ffmpeg_source"));
    }

    // The limit is 268435456 bytes decoded, 256 MB; at 4 bytes a pixel that is 67108864 pixels
    // over all frames. 16000 x 16000 is 256000000 pixels and 20000 x 10000 is 200000000, both
    // beyond it in a single frame.
    void choosingUnusableFile_data()
    {
        QTest::addColumn<bool>("picture"); // else the media dialog
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("alert");   // in the alert after the file's name
        QTest::addColumn<QString>("warning"); // in the warning after the file's name
        QTest::newRow("picture, a named pipe") << true << "pipe"
                                               << "请选择普通文件"
                                               << "is no regular file";
        QTest::newRow("media, a named pipe") << false << "pipe"
                                             << "请选择普通文件"
                                             << "is no regular file";
        QTest::newRow("picture, a folder") << true << "folder"
                                           << "请选择普通文件"
                                           << "is no regular file";
        QTest::newRow("picture of 16000 x 16000")
            << true << "huge.png"
            << "图片过大（16000 × 16000 像素，1 帧），解码后超过 256 MB"
            << "is a picture of 16000 x 16000 pixels in 1 frames, beyond 67108864 pixels";
        // One frame has 16777216 pixels and would stay within the limit; 31 of them make
        // 520093696, so the frames have to be counted.
        QTest::newRow("animated picture of 4096 x 4096 x 31")
            << true << "animated.gif"
            << "图片过大（4096 × 4096 像素，31 帧），解码后超过 256 MB"
            << "is a picture of 4096 x 4096 pixels in 31 frames";
        // 64 times 2 to the power of 30 bytes are 68719476736. The file starts with a small GIF of
        // 64 x 64, so its dimensions are harmless and its length is the reason for the refusal.
        QTest::newRow("picture file of 64 GB")
            << true << "sparse.gif"
            << "图片文件超过 256 MB"
            << "is a picture file of 68719476736 bytes, beyond 268435456";
        QTest::newRow("Photoshop picture of 20000 x 10000")
            << true << "huge.psd"
            << "图片过大（20000 × 10000 像素，1 帧），解码后超过 256 MB"
            << "is a picture of 20000 x 10000 pixels in 1 frames";
        // 100 letters x under a .png name: there is no picture header to take a size from, and an
        // unknown size is refused like one too large.
        QTest::newRow("picture whose size cannot be read")
            << true << "noise.png"
            << "无法读出图片的大小"
            << "is a picture whose size cannot be read";
    }

    // A file the engine cannot be handed, picked in the file chooser, is refused with an alert
    // that says why: the source keeps its empty file, and nobody waits on a pipe for a writer.
    void choosingUnusableFile()
    {
        QFETCH(bool, picture);
        QFETCH(QString, file);
        QFETCH(QString, alert);
        QFETCH(QString, warning);
        const QString path = files.filePath(file);
        if (file == "pipe" && !QFileInfo::exists(path))
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        QDir().mkpath(files.filePath("folder"));
        // Opened for writing only under the names that need contents. For the pipe the names do
        // not match and open() is not reached; opening a pipe for writing would wait for a reader.
        QFile out(path);
        if (file == "huge.png" && out.open(QIODevice::WriteOnly))
            out.write(HostileFiles::hugePng());
        if (file == "animated.gif" && out.open(QIODevice::WriteOnly))
            out.write(HostileFiles::animatedGif(4096, 4096, 31));
        if (file == "huge.psd" && out.open(QIODevice::WriteOnly))
            out.write(HostileFiles::psdHeader(20000, 10000));
        if (file == "noise.png" && out.open(QIODevice::WriteOnly))
            out.write(QByteArray(100, 'x'));
        out.close();
        if (file == "sparse.gif")
            QVERIFY(HostileFiles::writeSparseFile(path, 64LL << 30,
                                                  HostileFiles::animatedGif(64, 64, 1)));

        // A reader of the pipe waits until a writer opens it: after a while this one does, and
        // tells whether a reader was waiting (which it then releases).
        auto readerWaited = std::async(std::launch::async, [path, file] {
            // 3 s give a blocked reader time to get to the pipe. With O_NONBLOCK an open for
            // writing fails when no reader has the pipe open, so a valid descriptor proves that
            // one was waiting. For the other files fd is -1 and the result false.
            QThread::msleep(3000);
            const int fd = file == "pipe"
                               ? open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK)
                               : -1;
            if (fd >= 0)
                close(fd);
            // The future comes from std::async with a thread of its own, so its destructor waits
            // for the lambda if a check ends the case early.
            return fd >= 0;
        });

        const char *id = picture ? "image_source" : "ffmpeg_source";
        OBSSourceAutoRelease source = obs_source_create(id, "picked", nullptr, nullptr);
        const char *key = picture ? "file" : "local_file";
        choosePath(path);
        AlertResponder alerts;
        // Announced before the dialog is used, as the warning comes while the file is being
        // chosen; the case fails if it never appears. The path and text are escaped, and .* covers
        // what a row leaves out, such as the pixel limit after 31 frames.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QRegularExpression::escape("source \"picked\": \"" +
                                                                           path + "\" " + warning) +
                                                ".*; the source stays empty"));
        if (picture) {
            PictureDialog dialog(window, source, id, obs_source_update, false);
            dialog.Form()->selectPictureButton->click();
            QVERIFY(dialog.Form()->pathLineEdit->text().isEmpty());
        } else {
            MovieDialog dialog(window, source, id, obs_source_update, false);
            dialog.Form()->addMovieButton->click();
            QVERIFY(dialog.Form()->pathLineEdit->text().isEmpty());
        }
        QCOMPARE(alerts.count(), 1);
        QCOMPARE(alerts.last().message, "无法使用“" + path + "”：" + alert);
        OBSDataAutoRelease settings = obs_source_get_settings(source);
        QCOMPARE(QString::fromUtf8(obs_data_get_string(settings, key)), QString());
        // Waits for the lambda to end, about 3 s after its start, also for rows without a pipe.
        // False in a pipe row means that no reader had the pipe open at that moment.
        QVERIFY(!readerWaited.get());
    }

    // A picture swapped for a named pipe after it was loaded: opening its dialog empties the
    // source's file before the dialog or its chroma-key filter makes the engine touch it, and a
    // cancel does not put the pipe back.
    void editingPictureSwappedForPipe()
    {
        const QString path = files.filePath("swapped.png");
        QVERIFY(QImage(16, 16, QImage::Format_RGB32).save(path, "PNG"));
        OBSDataAutoRelease initial = obs_data_create();
        obs_data_set_string(initial, "file", path.toUtf8().constData());
        OBSSourceAutoRelease source =
            obs_source_create("image_source", "swapped", initial, nullptr);
        // The file is deleted and the pipe made in its place while the source keeps its setting,
        // so the path it stores is the same as before.
        QVERIFY(QFile::remove(path));
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);

        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable("source \"swapped\": \"" + path +
                                        "\" is no regular file; the source stays empty"));
        {
            // The emptying happens while the dialog is being built: the path is empty before a
            // button is pressed. The cancel, which otherwise brings back the settings of the
            // opening, has to leave the path empty here.
            PictureDialog dialog(window, source, "image_source", obs_source_update, true);
            QVERIFY(dialog.Form()->pathLineEdit->text().isEmpty());
            dialog.Form()->cancelButton->click();
        }
        OBSDataAutoRelease settings = obs_source_get_settings(source);
        QCOMPARE(QString::fromUtf8(obs_data_get_string(settings, "file")), QString());
    }

    void pictureDialogChromaKey()
    {
        OBSDataAutoRelease initial = obs_data_create();
        obs_data_set_string(initial, "file", picturePath.toUtf8().constData());
        OBSSourceAutoRelease source =
            obs_source_create("image_source", "filter-picture", initial, nullptr);
        const char *filterName = obs_source_get_display_name(PictureDialog::chromaKeyFilterId);
        QVERIFY(filterName);

        {
            PictureDialog dialog(window, source, "image_source", obs_source_update, true);
            // Building the dialog adds the filter to a picture that has none. On the second
            // opening below the count is still 1, since the existing filter is found and used.
            QCOMPARE(obs_source_filter_count(source), size_t(1));
            QCOMPARE(dialog.ChromaKeyFilter(), obs_source_get_filter_by_name(source, filterName));
            // The lookup in the line above returned a counted reference that no variable holds; it
            // is given back here. The filter lives on as part of the source, so it can be asked
            // for its id next.
            obs_source_release(dialog.ChromaKeyFilter());
            QCOMPARE(QString(obs_source_get_id(dialog.ChromaKeyFilter())),
                     QStringLiteral("chroma_key_filter"));
            // The title shows the engine's description of the file property.
            QCOMPARE(dialog.Form()->addPictureLabel->text(), QStringLiteral("图像文件"));
            QCOMPARE(dialog.Form()->pathLineEdit->text(), picturePath);
            QCOMPARE(dialog.Form()->transparencySlider->value(), 100);

            dialog.Form()->transparencySlider->setValue(35);
            QCOMPARE(dialog.Form()->percentLabel->text(), QStringLiteral("35%"));
            dialog.Form()->confirmButton->click();
        }
        OBSSourceAutoRelease filter = obs_source_get_filter_by_name(source, filterName);
        OBSDataAutoRelease filterSettings = obs_source_get_settings(filter);
        QCOMPARE(obs_data_get_int(filterSettings, "opacity"), 35LL);

        {
            PictureDialog dialog(window, source, "image_source", obs_source_update, true);
            QCOMPARE(obs_source_filter_count(source), size_t(1));
            QCOMPARE(dialog.Form()->transparencySlider->value(), 35);
            dialog.Form()->transparencySlider->setValue(80);
            dialog.Form()->cancelButton->click();
        }
        // filterSettings is the filter's live settings object, fetched before the second dialog,
        // so it would show the 80 if the cancel had not undone it.
        QCOMPARE(obs_data_get_int(filterSettings, "opacity"), 35LL);

        // A filter added by this very dialog: cancel leaves its opacity at the default.
        OBSSourceAutoRelease fresh =
            obs_source_create("image_source", "fresh-picture", initial, nullptr);
        {
            PictureDialog dialog(window, fresh, "image_source", obs_source_update, true);
            dialog.Form()->transparencySlider->setValue(35);
            dialog.Form()->cancelButton->click();
        }
        OBSSourceAutoRelease freshFilter = obs_source_get_filter_by_name(fresh, filterName);
        OBSDataAutoRelease freshSettings = obs_source_get_settings(freshFilter);
        // Absent and 100 go together: the opacity the slider wrote is not kept, and the read
        // returns the type's default.
        QVERIFY(!obs_data_has_user_value(freshSettings, "opacity"));
        QCOMPARE(obs_data_get_int(freshSettings, "opacity"), 100LL);
    }

    // No camera here: V4L2 lists nothing, and the picker cannot be confirmed.
    void pickerWithEmptyList()
    {
        OBSSourceAutoRelease camera =
            obs_source_create("v4l2_input", "v4l2_input", nullptr, nullptr);
        // On the heap with WA_DeleteOnClose, as a dialog that deletes itself has to be; the
        // QPointer turns null when that happens and can be tested without touching freed memory.
        QPointer<PropertiesDialog> dialog = new PropertiesDialog(
            window, camera, "v4l2_input", obs_source_update, "摄像头：", false);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QCOMPARE(dialog->Form()->label->text(), QStringLiteral("摄像头："));
        QCOMPARE(dialog->Form()->comboBox->count(), 0);
        QVERIFY(!dialog->Form()->confirmButton->isEnabled());
        QVERIFY(dialog->Form()->confirmButton->styleSheet().contains("确定-未激活.png"));
        QVERIFY(obs_source_showing(camera));

        dialog->Form()->cancelButton->click();
        // The result is read at once because the deletion is queued: the dialog exists until the
        // event loop runs in the next line. The source counts as showing for as long.
        QCOMPARE(dialog->result(), 0);
        QTRY_VERIFY(dialog.isNull());
        QVERIFY(!obs_source_showing(camera));
        QVERIFY(!findInScene(window, camera));
    }

    // Lists of the picker: a setting that names no item selects and writes the first item that
    // can be chosen; a matching setting is selected and left alone; integer lists match by value;
    // an item the engine chose automatically is named beside the selected one.
    void pickerSelectsFromTheList_data()
    {
        QTest::addColumn<QString>("sourceId");
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<QVariant>("autoselect");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QVariant>("written");
        QTest::addColumn<QString>("selectedText");
        // /dev/video9 is not in the list. Camera A at 0 is disabled, so index 1 is selected and
        // its value /dev/video1 replaces the stored one.
        QTest::newRow("no match: first enabled")
            << "castrel_test_camera" << QVariant("/dev/video9") << QVariant() << 1
            << QVariant("/dev/video1") << "Camera B";
        QTest::newRow("match") << "castrel_test_camera" << QVariant("/dev/video3") << QVariant()
                               << 2 << QVariant("/dev/video3") << "Camera C";
        QTest::newRow("autoselected")
            << "castrel_test_camera" << QVariant("/dev/video1") << QVariant("/dev/video3") << 1
            << QVariant("/dev/video1") << "Camera B（自动选择：Camera C）";
        // 1LL makes the QVariant a LongLong, which picks the integer setters and getters further
        // down; a plain 1 would be an int and take the string branch.
        QTest::newRow("monitor 1") << "castrel_test_monitor" << QVariant(1LL) << QVariant() << 1
                                   << QVariant(1LL) << "Screen 1";
        QTest::newRow("monitor missing") << "castrel_test_monitor" << QVariant(5LL) << QVariant()
                                         << 0 << QVariant(0LL) << "Screen 0";
    }

    void pickerSelectsFromTheList()
    {
        QFETCH(QString, sourceId);
        QFETCH(QVariant, setting);
        QFETCH(QVariant, autoselect);
        QFETCH(int, selected);
        QFETCH(QVariant, written);
        QFETCH(QString, selectedText);

        registerPickerTestTypes();
        const QByteArray id = sourceId.toUtf8();
        const char *key = sourceId.endsWith("camera") ? "device_id" : "screen";
        // automatic decides between the user's value and the separate autoselect value of the same
        // key. Both can be present at once, as in the row with /dev/video1 and /dev/video3, where
        // the first is selected and the second is named beside it.
        const auto set = [key](obs_data_t *data, const QVariant &value, bool automatic) {
            if (value.type() == QVariant::LongLong) {
                automatic ? obs_data_set_autoselect_int(data, key, value.toLongLong())
                          : obs_data_set_int(data, key, value.toLongLong());
            } else {
                automatic ? obs_data_set_autoselect_string(data, key, qPrintable(value.toString()))
                          : obs_data_set_string(data, key, qPrintable(value.toString()));
            }
        };
        OBSDataAutoRelease initial = obs_data_create();
        set(initial, setting, false);
        OBSSourceAutoRelease source =
            obs_source_create(id.constData(), "picker-test", initial, nullptr);
        if (autoselect.isValid()) {
            OBSDataAutoRelease settings = obs_source_get_settings(source);
            set(settings, autoselect, true);
        }

        PropertiesDialog dialog(window, source, id.constData(), obs_source_update, "摄像头：",
                                true);
        QComboBox *combo = dialog.Form()->comboBox;
        QCOMPARE(combo->currentIndex(), selected);
        QCOMPARE(combo->currentText(), selectedText);
        OBSDataAutoRelease settings = obs_source_get_settings(source);
        if (written.type() == QVariant::LongLong)
            QCOMPARE(obs_data_get_int(settings, key), written.toLongLong());
        else
            QCOMPARE(QString(obs_data_get_string(settings, key)), written.toString());

        // The camera list: the nameless item is never offered, the disabled one cannot be chosen.
        if (sourceId.endsWith("camera")) {
            // Three of the four registered items: the disabled one keeps its place, so the indexes
            // in the rows count it, and an item without flags cannot be selected.
            QCOMPARE(combo->count(), 3);
            auto *model = qobject_cast<QStandardItemModel *>(combo->model());
            QCOMPARE(model->item(0)->flags(), Qt::NoItemFlags);
        }
        // A later choice of the host is written at once.
        combo->setCurrentIndex(2);
        // Both sides are compared as text, so one check serves strings and integers: camera rows
        // end at /dev/video3, monitor rows at 2.
        const QString stored = written.type() == QVariant::LongLong
                                   ? QString::number(obs_data_get_int(settings, key))
                                   : QString::fromUtf8(obs_data_get_string(settings, key));
        QCOMPARE(stored, combo->itemData(2).toString());
    }

    // Editing shows the text source's settings in the controls and the preview; the choosers
    // write colour and font; a cancelled chooser changes nothing.
    void textDialogBindsAndPreviews()
    {
        OBSDataAutoRelease initial = obs_data_create();
        OBSDataAutoRelease font = obs_data_create();
        obs_data_set_string(font, "face", "DejaVu Sans");
        obs_data_set_string(font, "fontStyle", "");
        // With an empty style and a size of 0 stored, the font line further down reads 常规 and 32,
        // so neither is shown as stored.
        obs_data_set_int(font, "size", 0);
        obs_data_set_obj(initial, "font", font);
        obs_data_set_string(initial, "text", "直播间");
        // The engine's colour integers have alpha, blue, green and red from the highest byte down.
        // 0xFF0000FF is therefore opaque red, shown as #ffff0000, and 0xFFFF0000 is blue, shown as
        // #ff0000ff.
        obs_data_set_int(initial, "color1", 0xFF0000FF);
        obs_data_set_int(initial, "color2", 0xFFFF0000);
        obs_data_set_bool(initial, "outline", true);
        OBSSourceAutoRelease source =
            obs_source_create("text_ft2_source", "bound-text", initial, nullptr);

        TextDialog dialog(window, source, "text_ft2_source", obs_source_update, true);
        Ui::TextDialog *form = dialog.Form();
        QCOMPARE(form->textLineEdit->text(), QStringLiteral("直播间"));
        QCOMPARE(form->color1LineEdit->text(), QStringLiteral("#ffff0000"));
        QCOMPARE(form->color2LineEdit->text(), QStringLiteral("#ff0000ff"));
        QVERIFY(form->outlineCheckBox->isChecked());
        QVERIFY(!form->dropShadowCheckBox->isChecked());
        QCOMPARE(form->fontLineEdit->text(),
                 QStringLiteral("名称:DejaVu Sans;  样式:常规;  大小:32"));
        TextPreviewWidget *preview = form->textPreview;
        QCOMPARE(preview->PreviewText(), QStringLiteral("直播间"));
        QCOMPARE(preview->Color1(), QStringLiteral("#ffff0000"));
        QCOMPARE(preview->Color2(), QStringLiteral("#ff0000ff"));
        QVERIFY(preview->Outline());
        QCOMPARE(preview->BaseFont().family(), QStringLiteral("DejaVu Sans"));

        QSignalSpy changed(&dialog, &OBSDialog::Changed);
        // The lambdas hold references to these two variables, so the test sets the next answer by
        // assigning to them; the installed functions stay the same.
        QColor chosenColor;
        QFont chosenFont(QStringLiteral("DejaVu Serif"), 30);
        // In Qt 5 a weight above 57, QFont::Medium, counts as bold. 58 is the lowest that does,
        // and with italic it is expected below as "Bold Italic" with flags of 3, bit 1 for bold
        // and bit 2 for italic.
        chosenFont.setWeight(58);
        chosenFont.setItalic(true);
        WidgetInfo::Choosers choosers;
        choosers.color = [&](const QColor &initialColor, QWidget *, const QString &) {
            // The chooser opens on the stored colour.
            if (initialColor != QColor(255, 0, 0))
                return QColor();
            return chosenColor;
        };
        choosers.font = [&](QFont &f, QWidget *, bool hasInitial) {
            if (!hasInitial || f.family() != QStringLiteral("DejaVu Sans"))
                return false;
            f = chosenFont;
            return true;
        };
        WidgetInfo::setChoosers(choosers);

        // An invalid QColor is what a cancelled colour dialog returns. The Changed signal must not
        // be sent, and the line shows the old colour.
        chosenColor = QColor(); // cancelled
        form->color1PushButton->click();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(form->color1LineEdit->text(), QStringLiteral("#ffff0000"));

        chosenColor = QColor(0, 255, 0);
        form->color1PushButton->click();
        QCOMPARE(changed.count(), 1);
        OBSDataAutoRelease settings = obs_source_get_settings(source);
        QCOMPARE(obs_data_get_int(settings, "color1"), 0xFF00FF00LL);
        QCOMPARE(form->color1LineEdit->text(), QStringLiteral("#ff00ff00"));
        QCOMPARE(preview->Color1(), QStringLiteral("#ff00ff00"));

        form->fontPushButton->click();
        QCOMPARE(changed.count(), 2);
        OBSDataAutoRelease stored = obs_data_get_obj(settings, "font");
        QCOMPARE(QString(obs_data_get_string(stored, "fontStyle")), QStringLiteral("Bold Italic"));
        QCOMPARE(obs_data_get_int(stored, "flags"), 3LL);
        QCOMPARE(obs_data_get_int(stored, "size"), 30LL);
        QCOMPARE(form->fontLineEdit->text(),
                 QStringLiteral("名称:DejaVu Serif;  样式:粗体 斜体;  大小:30"));
        QCOMPARE(preview->BaseFont().family(), QStringLiteral("DejaVu Serif"));
        QCOMPARE(preview->BaseFont().pointSize(), 30);

        form->dropShadowCheckBox->setChecked(true);
        QVERIFY(obs_data_get_bool(settings, "drop_shadow"));
        QVERIFY(preview->DropShadow());

        // Confirming without text alerts and keeps the dialog open.
        AlertResponder alerts;
        form->textLineEdit->clear();
        QCOMPARE(preview->PreviewText(), QString());
        form->textConfirmButton->click();
        QCOMPARE(alerts.count(), 1);
        QCOMPARE(alerts.last().message, QStringLiteral("请添加文字"));
        QCOMPARE(dialog.result(), 0);
    }

    // The engine's "update_properties" rebuilds the bindings after the signal, never inside it;
    // the old bindings go before the property list they point into.
    void updatePropertiesRefreshesQueued()
    {
        OBSSourceAutoRelease source =
            obs_source_create("text_ft2_source", "queued-text", nullptr, nullptr);
        TextDialog dialog(window, source, "text_ft2_source", obs_source_update, true);
        // QPointers, as the refresh deletes the bindings: they turn null and can be tested, where
        // plain pointers would dangle.
        QPointer<WidgetInfo> textBinding = dialog.BindingOf(dialog.Form()->textLineEdit);
        QPointer<WidgetInfo> colorBinding = dialog.BindingOf(dialog.Form()->color1LineEdit);
        QVERIFY(textBinding && colorBinding);

        calldata_t data = {};
        calldata_set_ptr(&data, "source", source.Get());
        // The signal runs its handlers before it returns. The binding is still alive straight
        // afterwards, so the rebuild was merely queued; it takes place when the next waiting check
        // runs the event loop.
        signal_handler_signal(obs_source_get_signal_handler(source), "update_properties", &data);
        calldata_free(&data);
        QVERIFY(textBinding);

        QTRY_VERIFY(!textBinding);
        QVERIFY(!colorBinding);
        QVERIFY(dialog.BindingOf(dialog.Form()->textLineEdit));
        // One change of the control is still written once.
        QSignalSpy changed(&dialog, &OBSDialog::Changed);
        dialog.Form()->textLineEdit->setText(QStringLiteral("again"));
        QCOMPARE(changed.count(), 1);
    }

    // The capture buttons open the real dialogs in add mode; confirming adds a row on top of the
    // list and the source to the current scene. The picture, the text and the screen capture then
    // show in the preview, and a double-clicked row opens its dialog in edit mode.
    void captureButtonsAddThroughTheirDialogs()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        WidgetInfo::Choosers choosers;
        choosers.path = [this](QWidget *, const QString &, const QString &, const QString &,
                               obs_path_type) {
            return picturePath;
        };
        // A gold to orange gradient: colour 1 is chosen first.
        int colours = 0;
        choosers.color = [&colours](const QColor &, QWidget *, const QString &) {
            return colours++ == 0 ? QColor(255, 215, 0) : QColor(255, 69, 0);
        };
        choosers.font = [](QFont &font, QWidget *, bool) {
            font = QFont(QStringLiteral("WenQuanYi Micro Hei"), 96);
            return true;
        };
        WidgetInfo::setChoosers(choosers);

        // Copies of what the checks need, because the picker deletes itself on closing and is gone
        // when they run.
        struct Opened
        {
            QString type;
            bool editing;
            QString label;
            Qt::WindowFlags flags;
            bool deleteOnClose;
            QString text;
        };
        QList<Opened> opened;
        QPointer<OBSDialog> picker;
        // The hook gets the dialogs the window opens and answers them by pressing their buttons.
        // Type, flags and text are read before the presses, so the text is the one the dialog
        // opened with.
        OBSDialog::setExecHook([&](OBSDialog *dialog) {
            Opened entry{dialog->metaObject()->className(),
                         dialog->IsEditing(),
                         {},
                         dialog->windowFlags(),
                         dialog->testAttribute(Qt::WA_DeleteOnClose),
                         {}};
            if (auto *text = qobject_cast<TextDialog *>(dialog)) {
                entry.text = text->Form()->textLineEdit->text();
                if (dialog->IsEditing()) {
                    text->Form()->textCancelButton->click();
                } else {
                    text->Form()->textLineEdit->setText(QStringLiteral("Castrel 直播中"));
                    text->Form()->fontPushButton->click();
                    text->Form()->color1PushButton->click();
                    text->Form()->color2PushButton->click();
                    text->Form()->outlineCheckBox->setChecked(true);
                    text->Form()->textConfirmButton->click();
                }
            } else if (auto *picture = qobject_cast<PictureDialog *>(dialog)) {
                picture->Form()->selectPictureButton->click();
                picture->Form()->confirmButton->click();
            } else if (auto *properties = qobject_cast<PropertiesDialog *>(dialog)) {
                entry.label = properties->Form()->label->text();
                picker = dialog;
                properties->Form()->confirmButton->click();
            }
            opened.append(entry);
        });

        auto *rows = window->findChild<QListWidget *>(QStringLiteral("sources"));
        auto *pages = window->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
        QVERIFY(rows && pages);
        // As a host does: the large buttons on the empty list, the add-source panel otherwise.
        auto press = [&](const QString &kind) {
            // On the empty list "screen" gives screenCaptureBtn; on another page addSourceBtn is
            // pressed first and the button is screenCaptureBtnPop.
            QString button = kind + QStringLiteral("CaptureBtn");
            if (pages->currentIndex() != 0) {
                QTest::mouseClick(
                    window->findChild<QAbstractButton *>(QStringLiteral("addSourceBtn")),
                    Qt::LeftButton);
                button += QStringLiteral("Pop");
            }
            auto *widget = window->findChild<QAbstractButton *>(button);
            QVERIFY2(widget && widget->isVisible(), qPrintable(button));
            QTest::mouseClick(widget, Qt::LeftButton);
        };
        // Gives an empty OBSSource unless exactly one row was added and its item is visible and in
        // the current scene. The item's source is borrowed, so the OBSSource takes a reference for
        // the checks that follow.
        auto addedOnTop = [&](int rowsBefore) -> OBSSource {
            if (rows->count() != rowsBefore + 1)
                return {};
            const OBSSceneItem item = mainwindow::RowSceneItem(rows->item(0));
            if (obs_sceneitem_get_scene(item) != window->CurrentScene().Get() ||
                !obs_sceneitem_visible(item))
                return {};
            return OBSSource(obs_sceneitem_get_source(item));
        };

        int before = rows->count();
        press(QStringLiteral("screen"));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0].type, QStringLiteral("PropertiesDialog"));
        QCOMPARE(opened[0].label, QStringLiteral("显示器："));
        QVERIFY(!opened[0].editing);
        QCOMPARE(opened[0].flags & (Qt::Dialog | Qt::FramelessWindowHint),
                 Qt::Dialog | Qt::FramelessWindowHint);
        QVERIFY(opened[0].deleteOnClose);
        const OBSSource screen = addedOnTop(before);
        QVERIFY(screen);
        QCOMPARE(sourceName(screen), QString::fromUtf8(obs_source_get_display_name("xshm_input")));
        QCOMPARE(pages->currentIndex(), 1);
        // The picker counted the source as showing only while it existed.
        QTRY_VERIFY(!picker);

        before = rows->count();
        press(QStringLiteral("picture"));
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened[1].type, QStringLiteral("PictureDialog"));
        const OBSSource picture = addedOnTop(before);
        QVERIFY(picture);
        QCOMPARE(QString::fromUtf8(obs_source_get_id(picture)), QStringLiteral("image_source"));

        before = rows->count();
        press(QStringLiteral("text"));
        QCOMPARE(opened.size(), 3);
        QCOMPARE(opened[2].type, QStringLiteral("TextDialog"));
        const OBSSource text = addedOnTop(before);
        QVERIFY(text);
        // The engine can create a later version of the type under an id with a suffix; the
        // unversioned id is the same for all versions.
        QCOMPARE(QString::fromUtf8(obs_source_get_unversioned_id(text)),
                 QStringLiteral("text_ft2_source"));

        // Editing the text row shows its text; cancelling adds nothing.
        before = rows->count();
        // Row 0 is the text just added, since new rows go on top. In edit mode the hook cancels,
        // so the row count must not change.
        window->on_sources_itemDoubleClicked(rows->item(0));
        QCOMPARE(opened.size(), 4);
        QCOMPARE(opened[3].type, QStringLiteral("TextDialog"));
        QVERIFY(opened[3].editing);
        QCOMPARE(opened[3].text, QStringLiteral("Castrel 直播中"));
        QCOMPARE(rows->count(), before);

        // Spread out so that all three show in the preview.
        vec2 position = {960.0f, 540.0f};
        obs_sceneitem_set_pos(findInScene(window, picture), &position);
        position = {80.0f, 860.0f};
        obs_sceneitem_set_pos(findInScene(window, text), &position);

        // Expects a screen 1920 pixels wide. The sizes become known when the engine has captured,
        // drawn or loaded, so they are waited for.
        QTRY_COMPARE(obs_source_get_width(screen), 1920u);
        QTRY_VERIFY(obs_source_get_width(text) > 0);
        QTRY_COMPARE(obs_source_get_width(picture), 800u);
        auto *previewWidget = window->findChild<QWidget *>(QStringLiteral("preview"));
        QVERIFY(previewWidget && previewWidget->isVisible());

        // A picture of the screen for a person to look at.
        QTest::qWait(1000);
        const QString shot = qEnvironmentVariableIsSet("CASTREL_SCREENSHOT")
                                 ? qEnvironmentVariable("CASTREL_SCREENSHOT")
                                 : files.filePath(QStringLiteral("preview.png"));
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(shot));
        qInfo("screenshot: %s", qPrintable(shot));
    }
};

CASTREL_TEST_MAIN(TestSourceDialogs)
#include "tst_sourcedialogs.moc"
