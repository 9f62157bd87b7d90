// The main window's scenes and source list, the capture buttons and the source dialogs.

#include "studio/mainwindow.h"

#include "base/EngineIds.h"
#include "studio/mainwindow_p.h"
#include "studio/preview/PreviewDisplay.h"
#include "studio/sourcelist/VisibilityItemWidget.h"
#include "studio/sources/MovieDialog.h"
#include "studio/sources/PictureDialog.h"
#include "studio/sources/PropertiesDialog.h"
#include "studio/sources/TextDialog.h"
#include "ui_mainwindow.h"
#include "widgets/alertdialog.h"

#include <QLineEdit>
#include <QMenu>
#include <QMutexLocker>
#include <QSignalBlocker>

namespace {

// ---- Engine signal callbacks: they only read the call data and invoke a slot by name. ----------

void SourceActivated(void *data, calldata_t *params)
{
    // The call data only lends its pointers while the signal runs. The engine may raise it on
    // another thread, where the slot call is queued, so the OBSSource built for the argument takes
    // a reference that keeps the source alive until the slot has run.
    obs_source_t *source = static_cast<obs_source_t *>(calldata_ptr(params, "source"));
    // Sources without the audio flag stop here, because ActivateAudioSource only attaches volume
    // faders.
    if (obs_source_get_output_flags(source) & OBS_SOURCE_AUDIO)
        QMetaObject::invokeMethod(static_cast<mainwindow *>(data), "ActivateAudioSource",
                                  Q_ARG(OBSSource, OBSSource(source)));
}

void SourceRenamed(void *data, calldata_t *params)
{
    // Both names are copied into QStrings at once, since the engine's strings need not outlive the
    // signal and the slot may run later.
    const QString newName = QString::fromUtf8(calldata_string(params, "new_name"));
    const QString prevName = QString::fromUtf8(calldata_string(params, "prev_name"));
    QMetaObject::invokeMethod(static_cast<mainwindow *>(data), "RenameSources",
                              Q_ARG(QString, newName), Q_ARG(QString, prevName));
}

void SceneItemAdded(void *data, calldata_t *params)
{
    auto *item = static_cast<obs_sceneitem_t *>(calldata_ptr(params, "item"));
    QMetaObject::invokeMethod(static_cast<mainwindow *>(data), "AddSceneItem",
                              Q_ARG(OBSSceneItem, OBSSceneItem(item)));
}

void SceneItemRemoved(void *data, calldata_t *params)
{
    auto *item = static_cast<obs_sceneitem_t *>(calldata_ptr(params, "item"));
    QMetaObject::invokeMethod(static_cast<mainwindow *>(data), "RemoveSceneItem",
                              Q_ARG(OBSSceneItem, OBSSceneItem(item)));
}

void SceneReordered(void *data, calldata_t *params)
{
    // Only the scene is passed on, not its order. ReorderSources reads the order when it runs, so
    // several quick changes still end with the rows in the scene's latest order.
    auto *scene = static_cast<obs_scene_t *>(calldata_ptr(params, "scene"));
    QMetaObject::invokeMethod(static_cast<mainwindow *>(data), "ReorderSources",
                              Q_ARG(OBSScene, OBSScene(scene)));
}

void SceneItemSelectionChanged(void *data, calldata_t *params, bool select)
{
    // Selecting and deselecting carry the same call data and differ only in the flag, so both
    // callbacks share this body.
    auto *scene = static_cast<obs_scene_t *>(calldata_ptr(params, "scene"));
    auto *item = static_cast<obs_sceneitem_t *>(calldata_ptr(params, "item"));
    QMetaObject::invokeMethod(static_cast<mainwindow *>(data), "SelectSceneItem",
                              Q_ARG(OBSScene, OBSScene(scene)),
                              Q_ARG(OBSSceneItem, OBSSceneItem(item)), Q_ARG(bool, select));
}

void SceneItemSelected(void *data, calldata_t *params)
{
    SceneItemSelectionChanged(data, params, true);
}

void SceneItemDeselected(void *data, calldata_t *params)
{
    SceneItemSelectionChanged(data, params, false);
}

// ---- Source rows ---------------------------------------------------------------------------

void AttachRowWidget(QListWidget *list, QListWidgetItem *row, obs_sceneitem_t *item)
{
    // The width is the list's width at this moment and the height is fixed at 35. The row carries
    // no text of its own in normal use, as the widget set on it does the showing.
    row->setSizeHint(QSize(list->width(), 35));
    list->setItemWidget(row, new VisibilityItemWidget(item));
}

// Engine source ids of the capture buttons (their Linux modules).
const char monitorCaptureId[] = "xshm_input";
// These ids also serve as names: AddSourceOfKind gives a new source its id as its name and looks
// for a left-over source under that name.
const char windowCaptureId[] = "xcomposite_input";
const char cameraCaptureId[] = "v4l2_input";
const char pictureSourceId[] = "image_source";
// This is the unversioned id, so it has to be compared with obs_source_get_unversioned_id, not
// with obs_source_get_id.
const char textSourceId[] = "text_ft2_source";
// ActivateAudioSource tests for the same id as a literal, so the two have to change together.
const char movieSourceId[] = "ffmpeg_source";

// One opener serves the whole process, not one window. While it is empty, OpenSourceDialog uses
// the built-in dialogs.
mainwindow::SourceDialogOpener sourceDialogOpener;

} // namespace

// ================================================================================================
// Scenes: the parts of the scene handling the engine set-up relies on
// ================================================================================================

OBSScene mainwindow::CurrentScene() const
{
    // The entry is a list item that sits in no list and merely holds the scene. Before the first
    // AddScene there is none, and the empty scene returned makes callers skip their work.
    return sceneEntry ? sceneEntry->data(Qt::UserRole).value<OBSScene>() : OBSScene();
}

void mainwindow::HookEngineSignals()
{
    // These are the global signals, raised for every source, while a scene's own item signals are
    // connected in AddScene. Each OBSSignal disconnects when destroyed, so the connections last as
    // long as engineSignals holds them. A second call would deliver every signal twice.
    signal_handler_t *handler = obs_get_signal_handler();
    // "source_remove" and "source_deactivate" are left unconnected: the window gives them no
    // behaviour (media faders go with RemoveSceneItem and detach themselves from a destroyed
    // source).
    engineSignals.reserve(engineSignals.size() + 6);
    engineSignals.push_back(
        std::make_shared<OBSSignal>(handler, "source_activate", SourceActivated, this));
    engineSignals.push_back(
        std::make_shared<OBSSignal>(handler, "source_rename", SourceRenamed, this));
}

void mainwindow::AddScene(OBSSource source)
{
    // A source that is not a scene gives null here and leaves the current scene and its
    // connections as they were.
    obs_scene_t *scene = obs_scene_from_source(source);
    if (!scene)
        return;

    auto *entry = new QListWidgetItem(QString::fromUtf8(obs_source_get_name(source)));
    entry->setData(Qt::UserRole, QVariant::fromValue(OBSScene(scene)));

    // Output channel 0 is what the engine renders as its main picture, so from here on this scene
    // is what is shown and streamed.
    obs_set_output_source(0, source);

    signal_handler_t *handler = obs_source_get_signal_handler(source);
    SignalContainer<OBSScene> container;
    // The container ties the scene's reference and its signal connections together. Stored in the
    // entry, they live and die with it.
    container.ref = scene;
    container.handlers.push_back(
        std::make_shared<OBSSignal>(handler, "item_add", SceneItemAdded, this));
    container.handlers.push_back(
        std::make_shared<OBSSignal>(handler, "item_remove", SceneItemRemoved, this));
    container.handlers.push_back(
        std::make_shared<OBSSignal>(handler, "reorder", SceneReordered, this));
    container.handlers.push_back(
        std::make_shared<OBSSignal>(handler, "item_select", SceneItemSelected, this));
    container.handlers.push_back(
        std::make_shared<OBSSignal>(handler, "item_deselect", SceneItemDeselected, this));
    entry->setData(Qt::UserRole + 1, QVariant::fromValue(container));

    // Deleting the old entry drops the old scene's signal connections along with its reference.
    // The new entry has to be in place before the enumeration below, because AddSceneItem compares
    // each item's scene with CurrentScene() and would otherwise give the items no row.
    delete sceneEntry;
    sceneEntry = entry;
    {
        // DrawPreview copies drawScene under this same lock and takes its own reference, so a
        // frame in progress keeps the old scene alive while it is replaced here.
        QMutexLocker lock(&previewStateLock);
        drawScene = scene;
    }

    // Items already in the scene raised no item_add for the connections made above, so they are
    // walked once by hand and take the same path as later additions.
    obs_scene_enum_items(
        scene,
        [](obs_scene_t *, obs_sceneitem_t *item, void *window) {
            static_cast<mainwindow *>(window)->AddSceneItem(OBSSceneItem(item));
            return true;
        },
        this);

    SaveProject();
}

void mainwindow::AddSceneItem(OBSSceneItem item)
{
    // A queued item_add may arrive after another scene has become current. Such an item gets no
    // row, which keeps the rule that rows belong to the current scene only.
    if (obs_sceneitem_get_scene(item) == CurrentScene())
        AddSourceRow(item);
    SaveProject();
}

void mainwindow::RenameSources(QString, QString)
{
    SaveProject();
}

void mainwindow::MakeSceneCurrent(obs_source_t *source)
{
    // The weak reference gives a counted source, or null once the previous scene is gone. The
    // auto-release wrapper hands that count back on return.
    OBSSourceAutoRelease current = obs_weak_source_get_source(currentSceneRef);
    if (source != current.Get()) {
        // The new scene is marked as showing before the old one is unmarked, so a source used in
        // both never drops to a showing count of zero in between. Doing this only on a real change
        // keeps the two calls balanced.
        obs_source_inc_showing(source);
        if (current)
            obs_source_dec_showing(current);
        currentSceneRef = OBSGetWeakRef(source);
    }
    // The rows are rebuilt even when the scene was already current, so calling this again
    // refreshes the list.
    if (obs_scene_t *scene = obs_scene_from_source(source))
        ShowSceneSources(scene);
}

void mainwindow::ShowSceneSources(obs_scene_t *scene)
{
    // Page 0 is the state for an empty scene. The first AddSourceRow switches to page 1 through
    // UpdateSourcePage, so a scene without items simply stays on page 0.
    ClearSourceList();
    form->stackedWidget->setCurrentIndex(0);
    obs_scene_enum_items(
        scene,
        [](obs_scene_t *, obs_sceneitem_t *item, void *window) {
            static_cast<mainwindow *>(window)->AddSourceRow(item);
            return true;
        },
        this);
}

void mainwindow::ClearSourceList()
{
    QListWidget *list = form->sources;
    list->setCurrentRow(-1);
    // Removing a widget leaves its row in the list, so counting upwards still reaches every row.
    for (int row = 0; row < list->count(); ++row)
        list->removeItemWidget(list->item(row));
    list->clear();
}

void mainwindow::AddSourceRow(obs_sceneitem_t *item)
{
    QListWidget *list = form->sources;
    auto *row = new QListWidgetItem();
    // The item is stored before the row enters the list, because inserting and selecting can
    // trigger on_sources_itemSelectionChanged, which reads the item of every row.
    row->setData(Qt::UserRole, QVariant::fromValue(OBSSceneItem(item)));
    // The scene enumerates its items from the bottom up, while the list shows the topmost first.
    // Inserting at row 0 turns the order round: A, B, C from the scene become the rows C, B, A.
    list->insertItem(0, row);
    // The new row becomes the only selected one, and the selection handler passes that on to the
    // scene's items.
    list->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    AttachRowWidget(list, row, item);
    UpdateSourcePage();
}

void mainwindow::RemoveAllSources()
{
    // Removing sources can come back through RemoveSceneItem, which calls SaveProject. The counter
    // stays raised for the whole teardown and has to be lowered again on every way out.
    saveBlockCounter++;
    // The output channels hold references of their own, so they are emptied before the sources are
    // removed. Channel 0 is the one AddScene fills.
    for (uint32_t channel = 0; channel <= 5; ++channel)
        obs_set_output_source(channel, nullptr);
    currentSceneRef = nullptr;
    programSceneRef = nullptr;

    // Collected first: removing while the engine enumerates would change the list under it.
    std::vector<OBSSource> all;
    auto collect = [](void *list, obs_source_t *source) {
        // Building an OBSSource in the vector takes a reference, so a source stays valid until the
        // loop reaches it, even if removing a scene dropped its last other holder.
        static_cast<std::vector<OBSSource> *>(list)->emplace_back(source);
        return true;
    };
    // Scenes are collected first and therefore removed first, before the sources they contain.
    obs_enum_scenes(collect, &all);
    obs_enum_sources(collect, &all);
    for (const OBSSource &source : all)
        obs_source_remove(source);
    saveBlockCounter--;
}

void mainwindow::ActivateAudioSource(OBSSource source)
{
    // The id decides which fader the source belongs to, and strcmp must not be given a null one.
    const char *id = obs_source_get_id(source);
    if (!id)
        return;
    // The slider round trip goes through the cubic fader: round, or 30 would come back as 29.
    if (strcmp(id, EngineIds::OutputAudioSourceId()) == 0) {
        // Attaching makes the fader take over the source's current volume, which is then shown on
        // the slider. A deflection of 0.3 becomes the slider value 30.
        obs_fader_attach_source(desktopFader, source);
        const int value = qRound(obs_fader_get_deflection(desktopFader) * 100.0f);
        {
            // With the slider's signals blocked, its handler does not run from setValue. The
            // direct call below then runs it exactly once, even when the slider already stood at
            // this value and would have signalled nothing.
            const QSignalBlocker blocker(audioVolumeSlider);
            audioVolumeSlider->setValue(value);
        }
        audioVolSliderChanged(value);
    } else if (strcmp(id, EngineIds::InputAudioSourceId()) == 0) {
        obs_fader_attach_source(mikeFader, source);
        const int value = qRound(obs_fader_get_deflection(mikeFader) * 100.0f);
        {
            const QSignalBlocker blocker(mikeVolumeSlider);
            mikeVolumeSlider->setValue(value);
        }
        mikeVolSliderChanged(value);
    } else if (strcmp(id, "ffmpeg_source") == 0) {
        const QString name = QString::fromUtf8(obs_source_get_name(source));
        // A media source has no slider of its own: it gets its own fader, set to the desktop
        // slider's position, so a slider at 80 gives a deflection of 0.8. Attaching comes first,
        // because it loads the source's volume into the fader and would overwrite a deflection set
        // earlier.
        obs_fader_t *fader = obs_fader_create(OBS_FADER_CUBIC);
        obs_fader_attach_source(fader, source);
        obs_fader_set_deflection(fader, float(audioVolumeSlider->value()) * 0.01f);
        // A media source is activated again whenever it returns to the output, so a fader may
        // already exist under this name. The map holds plain pointers, and the old fader has to be
        // destroyed before its entry is replaced.
        if (obs_fader_t *old = mediaFaders.value(name))
            obs_fader_destroy(old);
        mediaFaders.insert(name, fader);
    }
}

void mainwindow::UpdateSourcePage()
{
    // Everything here follows from the row count, so this has to be called after rows were added
    // or removed, not before.
    const bool hasRows = form->sources->count() > 0;
    form->stackedWidget->setCurrentIndex(hasRows ? 1 : 0);
    UpdatePreviewDrawing();
    form->preview->setVisible(hasRows);
}

int mainwindow::SourceRowOf(obs_sceneitem_t *item) const
{
    // Rows are matched by the identity of the engine's item, not by name. A result of -1 is an
    // ordinary answer, for example for an item whose row is already gone, and callers have to test
    // for it.
    for (int row = 0; row < form->sources->count(); ++row) {
        if (RowSceneItem(form->sources->item(row)) == item)
            return row;
    }
    return -1;
}

OBSSceneItem mainwindow::RowSceneItem(const QListWidgetItem *row)
{
    // A null row gives an empty item, which lets SelectedSceneItem pass on a missing selection
    // without a check of its own.
    return row ? row->data(Qt::UserRole).value<OBSSceneItem>() : OBSSceneItem();
}

QListWidgetItem *mainwindow::SelectedSourceRow() const
{
    const QList<QListWidgetItem *> selected = form->sources->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

OBSSceneItem mainwindow::SelectedSceneItem() const
{
    return RowSceneItem(SelectedSourceRow());
}

void mainwindow::RemoveSceneItem(OBSSceneItem item)
{
    // The source pointer is borrowed from the item. The item parameter is a counted copy, so it
    // keeps the source valid to the end, even after the row and the scene have let go of it.
    obs_source_t *source = obs_sceneitem_get_source(item);
    // Rows only hold items of the current scene. The item's scene is not asked: an item the
    // engine removed on its own thread is already detached from it when this runs.
    const int row = SourceRowOf(item);
    // On the second pass the row is already gone and this is skipped. takeItem hands the row over
    // to the caller, hence the delete.
    if (row >= 0) {
        form->sources->removeItemWidget(form->sources->item(row));
        delete form->sources->takeItem(row);
    }
    UpdateSourcePage();
    SaveProject();

    const QString name = QString::fromUtf8(obs_source_get_name(source));
    // take() removes the entry as it returns it, so the second pass gets null and cannot destroy
    // the fader twice.
    if (obs_fader_t *fader = mediaFaders.take(name))
        obs_fader_destroy(fader);

    // Also takes the item out of every scene; the engine's item_remove brings us back here once
    // more, which then finds nothing left to do.
    obs_source_remove(source);
}

std::vector<OBSSceneItem> mainwindow::SceneItemsOf(obs_scene_t *scene)
{
    // The result is a snapshot in scene order, bottom item first, with a reference to each item.
    // Callers can work through it after the enumeration has ended, whatever happens to the scene
    // meanwhile.
    std::vector<OBSSceneItem> items;
    obs_scene_enum_items(
        scene,
        [](obs_scene_t *, obs_sceneitem_t *item, void *list) {
            static_cast<std::vector<OBSSceneItem> *>(list)->emplace_back(item);
            return true;
        },
        &items);
    return items;
}

void mainwindow::ReorderSources(OBSScene scene)
{
    if (scene != CurrentScene())
        return;
    const std::vector<OBSSceneItem> items = SceneItemsOf(scene);
    // Items are placed from the bottom of the list upwards, so later moves do not disturb rows
    // already placed. With the rows C, B, A and the new scene order A, C, B, A stays in row 2, C
    // moves to row 1 and B ends in row 0.
    for (size_t i = 0; i < items.size(); ++i)
        MoveSourceRow(items[i], int(i));
    SaveProject();
}

void mainwindow::MoveSourceRow(obs_sceneitem_t *item, int sceneIndex)
{
    QListWidget *list = form->sources;
    // An item without a row, such as one whose queued addition has not run yet, is passed over.
    const int from = SourceRowOf(item);
    if (from < 0)
        return;
    // Scene index and row run in opposite directions: with three rows, index 0 is row 2 and index
    // 2 is row 0.
    const int to = list->count() - sceneIndex - 1;
    if (from == to)
        return;
    // Taking a row out loses the list's current row whichever row it was.
    QListWidgetItem *current = list->currentItem();
    list->removeItemWidget(list->item(from));
    QListWidgetItem *row = list->takeItem(from);
    list->insertItem(to, row);
    // The row's former widget was removed before the row was taken out, so the row needs a new one
    // at its new place.
    AttachRowWidget(list, row, item);
    // The pointer is still good if the moved row was the current one, because takeItem does not
    // delete it.
    if (current && list->currentItem() != current)
        list->setCurrentItem(current);
}

void mainwindow::on_sources_itemSelectionChanged()
{
    OBSScene scene = CurrentScene();
    if (!scene)
        return;
    const QSignalBlocker blocker(form->sources);
    // The update runs the callback before it returns and holds the scene meanwhile, so other
    // threads see the whole selection change at once rather than item by item.
    obs_scene_atomic_update(
        scene,
        [](void *data, obs_scene_t *) {
            auto *window = static_cast<mainwindow *>(data);
            // Selecting an item makes the engine signal back into SelectSceneItem during this
            // loop. The flag makes that slot ignore the echo, which would otherwise write to the
            // list being read here.
            window->selectionSyncActive = true;
            QListWidget *list = window->form->sources;
            for (int row = 0; row < list->count(); ++row) {
                QListWidgetItem *entry = list->item(row);
                // Every row is written, the unselected ones too, so a selection the scene still
                // held from before is cleared.
                obs_sceneitem_select(RowSceneItem(entry), entry->isSelected());
            }
            window->selectionSyncActive = false;
        },
        this);
}

void mainwindow::SelectSceneItem(OBSScene scene, OBSSceneItem item, bool select)
{
    // This is the opposite direction, from the scene to the list. Without the blocker, setSelected
    // would start on_sources_itemSelectionChanged and send the change back to the engine.
    const QSignalBlocker blocker(form->sources);
    if (scene != CurrentScene() || selectionSyncActive)
        return;
    const int row = SourceRowOf(item);
    if (row >= 0)
        form->sources->item(row)->setSelected(select);
}

void mainwindow::editSouceListItem()
{
    QListWidget *list = form->sources;
    QListWidgetItem *row = SelectedSourceRow();
    if (!row)
        return;
    obs_source_t *source = obs_sceneitem_get_source(RowSceneItem(row));
    // The row's own text is normally empty, so the current name is put in for the editor to start
    // with.
    row->setText(QString::fromUtf8(obs_source_get_name(source)));
    const Qt::ItemFlags flags = row->flags();
    // The row is editable only while editItem opens the editor. The flags are restored straight
    // afterwards, which leaves the open editor alone and keeps other gestures, such as a double
    // click, from starting a rename.
    row->setFlags(flags | Qt::ItemIsEditable);
    // The row's widget makes room for the editor. SourceNameEdited attaches a new one when the
    // editor closes.
    list->removeItemWidget(row);
    list->editItem(row);
    row->setFlags(flags);
}

void mainwindow::SourceNameEdited(QWidget *editor, QAbstractItemDelegate::EndEditHint)
{
    QListWidget *list = form->sources;
    const OBSSceneItem item = SelectedSceneItem();
    if (!item)
        return;
    // The text is trimmed first, so a name of blanks only arrives as an empty one and is refused
    // by ApplySourceName.
    if (auto *edit = qobject_cast<QLineEdit *>(editor))
        ApplySourceName(list, obs_sceneitem_get_source(item),
                        edit->text().trimmed().toUtf8().toStdString());
    // Whether the name was accepted or refused, the row goes back to its usual state: no text, and
    // a new widget in front.
    if (QListWidgetItem *row = list->currentItem()) {
        row->setText(QString());
        AttachRowWidget(list, row, RowSceneItem(row));
    }
}

void mainwindow::ApplySourceName(QListWidget *list, obs_source_t *source, const std::string &name)
{
    const char *previous = obs_source_get_name(source);
    // An unchanged name ends here, since the look-up below would find the source itself and report
    // the name as taken.
    if (previous && name == previous)
        return;
    QListWidgetItem *row = list->currentItem();
    OBSSourceAutoRelease taken = obs_get_source_by_name(name.c_str());
    // Names are used as keys, both in the media faders and in AddSourceOfKind, so an empty name or
    // one already in use is turned down and the source keeps its old name.
    if (taken || name.empty()) {
        if (row)
            row->setText(QString::fromUtf8(previous));
        return;
    }
    if (row)
        row->setText(QString::fromStdString(name));
    // The engine answers with source_rename, which leads to RenameSources and so saves the
    // project. Nothing has to be saved here.
    obs_source_set_name(source, name.c_str());
}

QMenu *mainwindow::BuildSourceMenu(const QPoint &point)
{
    // The point is in the list's coordinates. A click beside the rows gives null, and the caller
    // then shows no menu.
    if (!form->sources->itemAt(point))
        return nullptr;
    auto *menu = new QMenu(this);
    menu->setGeometry(0, 0, 120, 120);
    // The entries call the same slots as the buttons, so they act on the selected row and not on
    // the clicked point.
    menu->addAction(QIcon(imagePath + QStringLiteral("上移1.png")), QStringLiteral("上移"), this,
                    &mainwindow::on_upSourceBtn_clicked);
    menu->addSeparator();
    menu->addAction(QIcon(imagePath + QStringLiteral("下移1.png")), QStringLiteral("下移"), this,
                    &mainwindow::on_downSourceBtn_clicked);
    menu->addSeparator();
    menu->addAction(QIcon(imagePath + QStringLiteral("编辑1.png")), QStringLiteral("编辑"), this,
                    &mainwindow::editSouceListItem);
    menu->addSeparator();
    menu->addAction(QIcon(imagePath + QStringLiteral("删除1.png")), QStringLiteral("删除"), this,
                    &mainwindow::on_reduceSourceBtn_clicked);
    return menu;
}

void mainwindow::on_sources_customContextMenuRequested(const QPoint &point)
{
    // The menu has the window as its parent, but this pointer deletes it on return. Otherwise
    // every right click would leave a menu behind until the window closed.
    std::unique_ptr<QMenu> menu(BuildSourceMenu(point));
    if (menu)
        menu->exec(QCursor::pos());
}

void mainwindow::on_addSourceBtn_clicked()
{
    // The panel opens only on page 1, the page shown while the list has rows.
    if (form->stackedWidget->currentIndex() == 1 && !addSourcePanelOpen)
        SetAddSourcePanelOpen(true);
}

void mainwindow::on_reduceSourceBtn_clicked()
{
    if (addSourcePanelOpen)
        SetAddSourcePanelOpen(false);
    QListWidget *list = form->sources;
    QListWidgetItem *row = list->currentItem();
    // A row can be current without being selected, so both are required before anything is offered
    // for deletion.
    if (list->count() == 0 || !row || !row->isSelected())
        return;
    const OBSSceneItem item = RowSceneItem(row);
    const QString name = QString::fromUtf8(obs_source_get_name(obs_sceneitem_get_source(item)));
    alertdialog alert(this);
    // The confirmation captures the item, with its own reference, and not the row, which may be
    // deleted while the question is open. If the item has gone by then, RemoveSceneItem finds no
    // row and carries on.
    alert.showAlert(
        QStringLiteral("确定要删除\"%1\"吗？").arg(name), [this, item] { RemoveSceneItem(item); },
        true);
}

void mainwindow::on_upSourceBtn_clicked()
{
    if (addSourcePanelOpen)
        SetAddSourcePanelOpen(false);
    // Only the scene is changed here. The engine's reorder signal then moves the row through
    // ReorderSources, so list and scene cannot end up in different orders. Up in the scene means
    // one row nearer the top of the list.
    if (OBSSceneItem item = SelectedSceneItem())
        obs_sceneitem_set_order(item, OBS_ORDER_MOVE_UP);
}

void mainwindow::on_downSourceBtn_clicked()
{
    if (addSourcePanelOpen)
        SetAddSourcePanelOpen(false);
    if (OBSSceneItem item = SelectedSceneItem())
        obs_sceneitem_set_order(item, OBS_ORDER_MOVE_DOWN);
}

void mainwindow::on_sources_itemDoubleClicked(QListWidgetItem *row)
{
    OBSSceneItem item = RowSceneItem(row);
    obs_source_t *source = obs_sceneitem_get_source(item);
    if (!source)
        return;
    // The unversioned id makes a source of a newer version of its kind match the constants. Kinds
    // without a dialog match none of them, and the double click then does nothing.
    const QString id = QString::fromUtf8(obs_source_get_unversioned_id(source));
    for (const char *known : {monitorCaptureId, windowCaptureId, cameraCaptureId, pictureSourceId,
                              textSourceId, movieSourceId}) {
        if (id == QLatin1String(known)) {
            OpenSourceDialog(OBSSource(source), id, true);
            return;
        }
    }
}

// ---- Capture buttons and source dialogs --------------------------------------------------------

void mainwindow::setSourceDialogOpener(SourceDialogOpener opener)
{
    // Passing an empty function brings the built-in dialogs back.
    sourceDialogOpener = std::move(opener);
}

QString mainwindow::PickerLabel(const QString &sourceId, bool editing)
{
    // The label also makes a choice: OpenSourceDialog sends every kind with a label to the shared
    // picker dialog. The empty result at the end marks the kinds with a dialog of their own.
    if (sourceId == QLatin1String(monitorCaptureId))
        return QStringLiteral("显示器：");
    if (sourceId == QLatin1String(windowCaptureId))
        return editing ? QStringLiteral("窗口捕获：") : QStringLiteral("窗口：");
    if (sourceId == QLatin1String(cameraCaptureId))
        return QStringLiteral("摄像头：");
    return {};
}

void mainwindow::OpenSourceDialog(OBSSource source, const QString &sourceId, bool editing)
{
    const QString label = PickerLabel(sourceId, editing);
    if (sourceDialogOpener) {
        // A replacement opener takes over for every kind, including those with an empty label, and
        // none of the built-in dialogs is then created.
        sourceDialogOpener(this, source, sourceId, label, editing);
    } else if (!label.isEmpty()) {
        OpenPickerDialog(source, sourceId, label, editing);
    } else if (sourceId == QLatin1String(pictureSourceId)) {
        // exec() returns only when the dialog is closed, so the dialog can live on the stack, and
        // the file watch below sees the settings it left.
        PictureDialog dialog(this, source, pictureSourceId, obs_source_update, editing);
        dialog.exec();
    } else if (sourceId == QLatin1String(movieSourceId)) {
        MovieDialog dialog(this, source, movieSourceId, obs_source_update, editing);
        dialog.exec();
    } else if (sourceId == QLatin1String(textSourceId)) {
        // The source's own id: a newer text source reports a versioned one.
        TextDialog dialog(this, source, obs_source_get_id(source), obs_source_update, editing);
        dialog.exec();
    }
    // The dialog may have given the source another file.
    sourceFileWatch->rewatch();
}

void mainwindow::OpenPickerDialog(OBSSource source, const QString &sourceId, const QString &label,
                                  bool editing)
{
    if (pickerDialog)
        pickerDialog->close();
    pickerDialog = new PropertiesDialog(this, source, sourceId.toUtf8().constData(),
                                        obs_source_update, label.toUtf8().constData(), editing);
    pickerDialog->setModal(true);
    pickerDialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    pickerDialog->setAttribute(Qt::WA_TranslucentBackground);
    // The dialog deletes itself on closing, so nothing after exec() may use it through a plain
    // pointer.
    pickerDialog->setAttribute(Qt::WA_DeleteOnClose);
    pickerDialog->exec();
}

void mainwindow::AddSourceOfKind(const char *sourceId)
{
    SetAddSourcePanelOpen(false);
    OBSScene scene = CurrentScene();
    // An unknown id would still give an engine object, one that shows and does nothing.
    if (!scene || !obs_get_latest_input_type_id(sourceId))
        return;

    // A left-over source of the kind that is not in the scene is taken again. A source that only
    // happens to carry the id as its name (another kind renamed so, or one already in the
    // scene) is left alone.
    OBSSourceAutoRelease existing = obs_get_source_by_name(sourceId);
    // A new window capture is made only once the host confirms a window (its picker starts
    // without one): the engine's window capture, made and destroyed for every cancelled picker,
    // corrupts the heap under mutter within a few openings.
    const bool madeOnConfirm = strcmp(sourceId, windowCaptureId) == 0;
    // The source ends up as the left-over one, as a new one, or empty. A new source arrives with
    // one reference, which the temporary wrapper gives back once this variable has taken its own.
    // Nothing here puts the source into the scene, so without another holder it goes away when
    // this method returns.
    OBSSource source;
    if (existing && strcmp(obs_source_get_unversioned_id(existing), sourceId) == 0 &&
        !obs_scene_find_source(scene, sourceId))
        source = existing.Get();
    else if (!madeOnConfirm)
        source =
            OBSSourceAutoRelease(obs_source_create(sourceId, sourceId, nullptr, nullptr)).Get();
    // An empty source is passed on only for the window capture. For other kinds it means that the
    // engine could not create one, and no dialog opens.
    if (source || madeOnConfirm)
        OpenSourceDialog(source, QString::fromLatin1(sourceId), false);
}

void mainwindow::on_screenCaptureBtnPop_clicked()
{
    AddSourceOfKind(monitorCaptureId);
}

void mainwindow::on_windowCaptureBtnPop_clicked()
{
    AddSourceOfKind(windowCaptureId);
}

void mainwindow::on_videoCaptureBtnPop_clicked()
{
    AddSourceOfKind(cameraCaptureId);
}

void mainwindow::on_pictureCaptureBtnPop_clicked()
{
    AddSourceOfKind(pictureSourceId);
}

void mainwindow::on_textCaptureBtnPop_clicked()
{
    AddSourceOfKind(textSourceId);
}

void mainwindow::on_movieCaptureBtnPop_clicked()
{
    AddSourceOfKind(movieSourceId);
}

void mainwindow::on_screenCaptureBtn_clicked()
{
    // Both sets of buttons run through the same slots, so a change to how a kind is added reaches
    // both.
    on_screenCaptureBtnPop_clicked();
}

void mainwindow::on_windowCaptureBtn_clicked()
{
    on_windowCaptureBtnPop_clicked();
}

void mainwindow::on_videoCaptureBtn_clicked()
{
    on_videoCaptureBtnPop_clicked();
}

void mainwindow::on_pictureCaptureBtn_clicked()
{
    on_pictureCaptureBtnPop_clicked();
}

void mainwindow::on_textCaptureBtn_clicked()
{
    on_textCaptureBtnPop_clicked();
}

void mainwindow::on_movieCaptureBtn_clicked()
{
    on_movieCaptureBtnPop_clicked();
}
