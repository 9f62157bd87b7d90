/*
 * Carries the life of a source dialog, from the snapshot of the settings to confirming or
 * restoring them. RefreshProperties() fetches a property list and passes each property to
 * BindProperty(), where subclasses tie controls to it through Bind(). ApplyAndAdd() is the
 * confirming path and RestoreAndReject() the cancelling one; both work on the shared settings
 * object and depend on whether the property list defers updates. The destructor saves the project
 * and then releases what the dialog holds.
 */
#include "studio/sources/OBSDialog.h"

#include "base/ConfigChecks.h"
#include "studio/mainwindow.h"
#include "studio/sources/WidgetInfo.h"
#include "widgets/alertdialog.h"

namespace {
// The function-local static is constructed on first use, so a hook can be installed at any time
// during start-up.
OBSDialog::ExecHook &execHook()
{
    static OBSDialog::ExecHook hook;
    return hook;
}

bool sourceNameTaken(const QString &name)
{
    obs_source_t *found = obs_get_source_by_name(name.toUtf8().constData());
    // The lookup adds a reference, which is dropped at once; afterwards the pointer is only
    // compared with null.
    obs_source_release(found);
    return found != nullptr;
}
} // namespace

OBSDialog::OBSDialog(QWidget *parent, obs_source_t *source, const char *sourceId,
                     UpdateCallback updateCallback, bool editing)
    : QDialog(parent)
    , sourceId(sourceId)
    , source(obs_source_get_ref(source))
    , mainWindow(qobject_cast<mainwindow *>(parent))
    , editing(editing)
    , updateCallback(updateCallback)
{
    // The file may have changed since the source was loaded: a pipe is emptied before the dialog
    // (or the filter it adds) makes the engine touch the source.
    ConfigChecks::emptyUnusableSourceFiles(this->source);
    // For an existing source, settings is the source's own object, not a copy. The values to
    // return to are therefore copied into initialSettings before any control can change them.
    initialSettings = obs_data_create();
    settings = this->source ? obs_source_get_settings(this->source) : obs_data_create();
    obs_data_apply(initialSettings, settings);
}

OBSDialog::~OBSDialog()
{
    if (showingMarked)
        obs_source_dec_showing(source);
    if (mainWindow)
        mainWindow->SaveProject();
    // Bindings refer to the property list, so they go before it is destroyed.
    ClearBindings();
    obs_data_release(initialSettings);
    obs_properties_destroy(properties);
    obs_data_release(settings);
    obs_source_release(source);
}

int OBSDialog::exec()
{
    if (execHook()) {
        // Copied: the hook may install another one while it runs.
        const ExecHook hook = execHook();
        // Clears the result of an earlier run, so a hook that never finishes the dialog yields 0.
        setResult(0);
        hook(this);
        return result();
    }
    return QDialog::exec();
}

void OBSDialog::setExecHook(ExecHook hook)
{
    execHook() = std::move(hook);
}

void OBSDialog::RefreshProperties()
{
    obs_properties_t *fresh = CreateProperties();
    // Without a new list the old one and its bindings stay in use.
    if (!fresh)
        return;
    // The bindings point into the old list: they go before it does.
    ClearBindings();
    obs_properties_destroy(properties);
    properties = fresh;
    updatesDeferred = (obs_properties_get_flags(properties) & OBS_PROPERTIES_DEFER_UPDATE) != 0;
    for (obs_property_t *property = obs_properties_first(properties); property;
         obs_property_next(&property))
        BindProperty(property);
}

void OBSDialog::SignalChanged()
{
    emit Changed();
}

obs_properties_t *OBSDialog::CreateProperties()
{
    return source ? obs_source_properties(source) : nullptr;
}

void OBSDialog::BindProperty(obs_property_t *) {}

WidgetInfo *OBSDialog::Bind(obs_property_t *property, QWidget *control)
{
    // A control has at most one binding: binding it again replaces the earlier one, and take()
    // gives null for a control not yet bound.
    delete bindings.take(control);
    auto *info = new WidgetInfo(this, property, control);
    bindings.insert(control, info);
    return info;
}

void OBSDialog::ClearBindings()
{
    qDeleteAll(bindings);
    bindings.clear();
}

QString OBSDialog::UniqueSourceName(const char *sourceId)
{
    // A type whose module is missing has no display name: its id stands in.
    QString base = QString::fromUtf8(obs_source_get_display_name(sourceId)).trimmed();
    if (base.isEmpty())
        base = QString::fromUtf8(sourceId).trimmed();

    // With "Text" and "Text_1" taken, the result is "Text_2".
    QString name = base;
    for (int counter = 1; sourceNameTaken(name); ++counter)
        name = QStringLiteral("%1_%2").arg(base).arg(counter);
    return name;
}

void OBSDialog::ApplyAndAdd()
{
    // When editing, the source keeps its name and is not added to a scene again.
    if (!editing) {
        const QString name = UniqueSourceName(sourceId.constData());
        // A picker opened without a source makes it now, from what the host chose.
        if (source)
            obs_source_set_name(source, name.toUtf8().constData());
        else
            source = obs_source_create(sourceId.constData(), name.toUtf8().constData(), settings,
                                       nullptr);

        OBSScene scene = mainWindow ? mainWindow->CurrentScene() : OBSScene();
        if (source && scene) {
            // Adding the item and making it visible happen as one step for the scene. The lambda
            // captures nothing, as the C callback requires, so the source travels through the data
            // pointer.
            obs_scene_atomic_update(
                scene,
                [](void *data, obs_scene_t *scene) {
                    obs_sceneitem_t *item = obs_scene_add(scene, static_cast<obs_source_t *>(data));
                    obs_sceneitem_set_visible(item, true);
                },
                source);
        }
    }
    if (updatesDeferred)
        obs_source_update(source, settings);
}

void OBSDialog::RestoreSettings()
{
    // Clearing first removes keys that were set while the dialog was open; applying the snapshot
    // alone would leave them. With deferred updates only the data is put back, otherwise the
    // source is also updated.
    obs_data_clear(settings);
    if (updatesDeferred)
        obs_data_apply(settings, initialSettings);
    else if (source)
        obs_source_update(source, initialSettings);
}

void OBSDialog::RestoreAndReject()
{
    RestoreSettings();
    done(0);
}

bool OBSDialog::AlertWhenEmpty(const QString &value, const QString &message)
{
    // True tells the caller that the value was empty and the message was shown. A value of spaces
    // counts as filled.
    if (!value.isEmpty())
        return false;
    alertdialog alert(this);
    alert.showAlert(message, {}, false);
    return true;
}
