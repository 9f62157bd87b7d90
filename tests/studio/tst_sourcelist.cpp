/*
 * Drives the main window's source list both through its own slots and through direct libobs calls,
 * then checks that rows, scene items, the stacked page, the preview and the audio faders agree.
 * One window, opened before the first test, is shared by all of them, and the list is emptied
 * after each so that the next starts with no rows. Changes the list must follow at once are
 * checked directly; those that may need the event loop are polled with QTRY macros.
 */
#include "app/ObsManager.h"
#include "studio/mainwindow.h"
#include "studio/sourcelist/VisibilityCheckBox.h"
#include "studio/sourcelist/VisibilityItemWidget.h"
#include "support/AlertResponder.h"
#include "support/MainWindowFixture.h"
#include "support/ObsManagerTestMain.h"
#include "support/TestConfigRoot.h"
#include "ui_mainwindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QTest>

#include <obs.hpp>

// The source list against the real engine; the engine starts once per process, so this has a
// test executable of its own.
class TestSourceList : public QObject
{
    Q_OBJECT

    TestConfigRoot root;
    // Declared after root, so it is constructed after it and destroyed before it.
    MainWindowFixture fixture;
    // Null until initTestCase; obtained from the fixture and not deleted here.
    mainwindow *window = nullptr;

    QListWidget *list() const { return window->form->sources; }
    OBSScene scene() const { return window->CurrentScene(); }

    // A color source added to the current scene, as the source dialogs add theirs.
    OBSSceneItem addColor(const char *name)
    {
        // The creating references to settings and source are dropped on return; from then on the
        // scene item keeps the source alive.
        OBSDataAutoRelease settings = obs_data_create();
        obs_data_set_int(settings, "width", 200);
        obs_data_set_int(settings, "height", 100);
        OBSSourceAutoRelease source = obs_source_create("color_source", name, settings, nullptr);
        // obs_scene_add hands back a pointer without a reference for the caller, so the wrapper
        // takes one and the item stays valid even after its row is gone.
        return OBSSceneItem(obs_scene_add(scene(), source));
    }

    // The name is read from the label of the row's widget because the item's own text is empty
    // outside editing. A row without such a widget yields an empty string, which fails a
    // comparison instead of crashing.
    QString rowName(int row) const
    {
        auto *widget = qobject_cast<VisibilityItemWidget *>(list()->itemWidget(list()->item(row)));
        return widget ? widget->NameLabel()->text() : QString();
    }

    OBSSceneItem rowItem(int row) const { return mainwindow::RowSceneItem(list()->item(row)); }

    // Removed from the engine (it may live on while something still holds it).
    static bool gone(const char *name)
    {
        OBSSourceAutoRelease source = obs_get_source_by_name(name);
        return !source || obs_source_removed(source);
    }

    // Goes through the same button slot as a user, with every question confirmed. The loop ends
    // only because each pass takes a row away.
    void removeAll()
    {
        AlertResponder alerts(AlertResponder::Confirm);
        while (list()->count() > 0) {
            list()->setCurrentRow(0);
            window->on_reduceSourceBtn_clicked();
        }
    }

private slots:
    void initTestCase()
    {
        // A failed check here keeps Qt Test from running the test functions, so they may use
        // window and the scene without checking them.
        window = fixture.open();
        QVERIFY(window);
        QVERIFY(scene());
    }

    void cleanupTestCase()
    {
        // A failed check leaves a test before its own reset, so the opener, which refers to that
        // test's locals, is cleared here as well.
        mainwindow::setSourceDialogOpener({});
        fixture.close();
    }

    // Qt Test calls this after every test function and every data row, including those that
    // failed.
    void cleanup() { removeAll(); }

    void addAndRemoveSwitchPagesAndPreview()
    {
        // Page 0 with a hidden preview goes with an empty list, page 1 with a visible preview as
        // soon as there is a row.
        QCOMPARE(list()->count(), 0);
        QCOMPARE(window->form->stackedWidget->currentIndex(), 0);
        QVERIFY(!window->form->preview->isVisible());

        const OBSSceneItem a = addColor("A");
        QCOMPARE(list()->count(), 1);
        QCOMPARE(window->form->stackedWidget->currentIndex(), 1);
        QVERIFY(window->form->preview->isVisible());
        const OBSSceneItem b = addColor("B");
        // The newest item is on top: row 0, selected in the list and in the engine.
        QCOMPARE(rowItem(0), b);
        QCOMPARE(rowName(0), QStringLiteral("B"));
        QCOMPARE(rowName(1), QStringLiteral("A"));
        QCOMPARE(list()->item(0)->sizeHint().height(), 35);
        QVERIFY(list()->item(0)->isSelected());
        QVERIFY(obs_sceneitem_selected(b));
        QVERIFY(!obs_sceneitem_selected(a));

        // Removing asks first; cancelling keeps the source.
        AlertResponder alerts(AlertResponder::Cancel);
        list()->setCurrentRow(1);
        window->on_reduceSourceBtn_clicked();
        QCOMPARE(alerts.count(), 1);
        QCOMPARE(alerts.last().message, QStringLiteral("确定要删除\"A\"吗？"));
        QVERIFY(alerts.last().cancelShown);
        QCOMPARE(list()->count(), 2);

        // Cancelling left A as the current row, so the next click asks about A again, this time
        // with a queued confirmation.
        alerts.queue(AlertResponder::Confirm);
        window->on_reduceSourceBtn_clicked();
        QCOMPARE(list()->count(), 1);
        QVERIFY(gone("A"));
        QCOMPARE(window->form->stackedWidget->currentIndex(), 1);

        alerts.queue(AlertResponder::Confirm);
        list()->setCurrentRow(0);
        window->on_reduceSourceBtn_clicked();
        QCOMPARE(list()->count(), 0);
        QCOMPARE(window->form->stackedWidget->currentIndex(), 0);
        QVERIFY(!window->form->preview->isVisible());
        QVERIFY(gone("B"));

        // With nothing selected the button asks nothing.
        window->on_reduceSourceBtn_clicked();
        // Three questions in all: A cancelled, A confirmed, B confirmed. The click on the empty
        // list adds none.
        QCOMPARE(alerts.count(), 3);
    }

    void moveUpAndDown()
    {
        // Newest on top gives C, B, A. Moving A up gives C, A, B, and moving it down restores C,
        // B, A. The current row has to follow the item, since the next click acts on it.
        const OBSSceneItem a = addColor("A");
        addColor("B");
        addColor("C");
        list()->setCurrentRow(2); // A, the bottom item
        window->on_upSourceBtn_clicked();
        QCOMPARE(rowName(0), QStringLiteral("C"));
        QCOMPARE(rowName(1), QStringLiteral("A"));
        QCOMPARE(rowName(2), QStringLiteral("B"));
        QCOMPARE(list()->currentRow(), 1);
        QCOMPARE(rowItem(1), a);

        window->on_downSourceBtn_clicked();
        QCOMPARE(rowName(2), QStringLiteral("A"));
        QCOMPARE(list()->currentRow(), 2);
        // The bottom item cannot go further down.
        window->on_downSourceBtn_clicked();
        QCOMPARE(rowName(2), QStringLiteral("A"));
    }

    void selectionAndVisibilityBothWays()
    {
        const OBSSceneItem a = addColor("A");
        const OBSSceneItem b = addColor("B");

        // Row 1 is A, the older item. Choosing it in the list must also deselect B in the engine.
        list()->setCurrentRow(1);
        QVERIFY(obs_sceneitem_selected(a));
        QVERIFY(!obs_sceneitem_selected(b));

        // The other direction: selection changed in the engine has to reach the list before the
        // call returns, as nothing here runs the event loop.
        obs_sceneitem_select(b, true);
        QVERIFY(list()->item(0)->isSelected());
        obs_sceneitem_select(a, false);
        QVERIFY(!list()->item(1)->isSelected());

        auto *widget = qobject_cast<VisibilityItemWidget *>(list()->itemWidget(list()->item(1)));
        QVERIFY(widget->CheckBox()->isChecked());
        QTest::mouseClick(widget->CheckBox(), Qt::LeftButton);
        QVERIFY(!obs_sceneitem_visible(a));
        obs_sceneitem_set_visible(a, true);
        // Polled because the check box may only catch up once the event loop runs.
        QTRY_VERIFY(widget->CheckBox()->isChecked());
    }

    // typed goes into the editor, name is what A must be called afterwards. Only the last row
    // really renames.
    void renameInPlace_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("name");
        QTest::newRow("another source's name") << "B"
                                               << "A";
        QTest::newRow("blank") << "   "
                               << "A";
        QTest::newRow("unchanged") << "A"
                                   << "A";
        QTest::newRow("new, trimmed") << "  素材 1 "
                                      << "素材 1";
    }
    void renameInPlace()
    {
        QFETCH(QString, typed);
        QFETCH(QString, name);
        const OBSSceneItem a = addColor("A");
        addColor("B");
        list()->setCurrentRow(1);

        window->editSouceListItem();
        // While editing, the row carries the name as its text; once the editor closes the text
        // must be empty again.
        QCOMPARE(list()->item(1)->text(), QStringLiteral("A"));
        // Editors of earlier runs may still wait for their deferred deletion.
        QLineEdit *editor = nullptr;
        for (QLineEdit *edit : list()->viewport()->findChildren<QLineEdit *>()) {
            if (edit->isVisible())
                editor = edit;
        }
        QVERIFY(editor);
        editor->setText(typed);
        bool edited = false;
        // Watches for the editor closing, so that the checks below see the finished rename.
        const QMetaObject::Connection watch =
            connect(list()->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
                    [&edited] { edited = true; });
        QTest::keyClick(editor, Qt::Key_Return); // the delegate commits on the next turn
        QTRY_VERIFY(edited);
        // The lambda writes to a local variable while the delegate outlives this function, so the
        // connection must end here.
        disconnect(watch);

        // Both the engine's name and the row's label are compared, so a rename that reaches only
        // one of them fails.
        QCOMPARE(QString::fromUtf8(obs_source_get_name(obs_sceneitem_get_source(a))), name);
        // A fresh row widget with the name, and no row text.
        QCOMPARE(rowName(1), name);
        QCOMPARE(list()->item(1)->text(), QString());
    }

    void contextMenuOnlyOnRows()
    {
        addColor("A");
        // Rows are 35 high, so the single row covers y 0 to 34; y = 110 lies below it and gives no
        // menu.
        QVERIFY(!window->BuildSourceMenu(QPoint(5, 35 * 3 + 5)));
        // The caller owns the returned menu.
        std::unique_ptr<QMenu> menu(window->BuildSourceMenu(QPoint(5, 5)));
        QVERIFY(menu);
        QStringList texts;
        for (QAction *action : menu->actions()) {
            if (!action->isSeparator())
                texts << action->text();
        }
        QCOMPARE(texts, QStringList({"上移", "下移", "编辑", "删除"}));
    }

    void captureButtonsOpenTheDialogOfTheirKind()
    {
        // The arguments of one opener call, plus the kind read from the source itself, which shows
        // whether a source of the right kind was passed.
        struct Opened
        {
            QString id;
            QString label;
            bool editing;
            QString sourceId;
        };
        QList<Opened> opened;
        // Stands in for the dialog's confirmation: names the source and adds it, visible.
        mainwindow::setSourceDialogOpener([&](mainwindow *w, OBSSource source, const QString &id,
                                              const QString &label, bool editing) {
            opened.append({id, label, editing, obs_source_get_id(source)});
            // An edited source is already in the scene, so that call is only recorded.
            if (!editing) {
                obs_source_set_name(source, "picture 1");
                obs_sceneitem_set_visible(obs_scene_add(w->CurrentScene(), source), true);
            }
        });

        // A source of another kind that happens to carry the id as its name is not reused.
        addColor("image_source");
        // Adding the color source switched to page 1; go back to page 0 before clicking the
        // capture button.
        window->form->stackedWidget->setCurrentIndex(0);
        QTest::mouseClick(window->form->pictureCaptureBtn, Qt::LeftButton);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0].id, QStringLiteral("image_source"));
        QCOMPARE(opened[0].sourceId, QStringLiteral("image_source"));
        QVERIFY(!opened[0].editing);
        QCOMPARE(rowName(0), QStringLiteral("picture 1"));
        QVERIFY(!window->IsAddSourcePanelOpen());

        // Editing: by kind, and nothing for a kind without a dialog.
        window->on_sources_itemDoubleClicked(list()->item(0));
        QCOMPARE(opened.size(), 2);
        QVERIFY(opened[1].editing);
        // Row 1 is the color source, pushed down by the picture; the opener must not be called for
        // it.
        window->on_sources_itemDoubleClicked(list()->item(1));
        QCOMPARE(opened.size(), 2);

        QCOMPARE(mainwindow::PickerLabel("xcomposite_input", false), QStringLiteral("窗口："));
        QCOMPARE(mainwindow::PickerLabel("xcomposite_input", true), QStringLiteral("窗口捕获："));
        QCOMPARE(mainwindow::PickerLabel("xshm_input", false), QStringLiteral("显示器："));
        QCOMPARE(mainwindow::PickerLabel("v4l2_input", true), QStringLiteral("摄像头："));
        QCOMPARE(mainwindow::PickerLabel("image_source", false), QString());
        // The opener captures opened by reference, so it must go before this function returns.
        mainwindow::setSourceDialogOpener({});
    }

    // Removed from the engine by other means than the list: the engine detaches the item on its
    // own thread before the list hears of it, and the row still goes.
    void itemsRemovedByTheEngineLoseTheirRows()
    {
        const OBSSceneItem kept = addColor("kept");
        const OBSSceneItem item = addColor("removed");
        QCOMPARE(list()->count(), 2);
        obs_source_remove(obs_sceneitem_get_source(item));
        QTRY_COMPARE(list()->count(), 1);
        QCOMPARE(rowItem(0), kept);
        // Removes just the scene item, whereas the call above removed the source itself; both ways
        // must clear the row.
        obs_sceneitem_remove(kept);
        QTRY_COMPARE(list()->count(), 0);
        QCOMPARE(window->form->stackedWidget->currentIndex(), 0);
    }

    void mediaFadersGoWithTheirSource()
    {
        OBSSourceAutoRelease movie = obs_source_create("ffmpeg_source", "movie", nullptr, nullptr);
        OBSSceneItem item(obs_scene_add(scene(), movie));
        window->ActivateAudioSource(OBSSource(movie.Get()));
        // Activating the same source twice must still leave a single fader.
        window->ActivateAudioSource(OBSSource(movie.Get()));
        QCOMPARE(window->mediaFaders.size(), 1);
        // Called directly rather than through the button, so no question needs answering.
        window->RemoveSceneItem(item);
        QVERIFY(window->mediaFaders.isEmpty());
        QCOMPARE(list()->count(), 0);
    }

    // Last: it empties the engine.
    void removeAllSourcesTakesScenesToo()
    {
        // Qt Test runs the slots in declaration order, so a test placed below this one would find
        // no scene to add to.
        addColor("A");
        window->RemoveAllSources();
        int scenes = 0;
        // Scenes that are still referenced but already marked as removed add 0 to the count. The
        // callback is a plain C function pointer, so the lambda cannot capture and gets the
        // counter through the void pointer.
        obs_enum_scenes(
            [](void *count, obs_source_t *source) {
                *static_cast<int *>(count) += !obs_source_removed(source);
                return true;
            },
            &scenes);
        QCOMPARE(scenes, 0);
        QVERIFY(gone("A"));
    }
};

CASTREL_TEST_MAIN(TestSourceList)
#include "tst_sourcelist.moc"
