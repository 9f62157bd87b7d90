#pragma once

#include <QByteArray>
#include <QDialog>
#include <QHash>

#include <obs.h>

#include <functional>

class WidgetInfo;
class mainwindow;

// Base of the source dialogs (picture, media, text and the device/window/monitor picker). It ties
// one engine source and its property list to controls that each dialog lays out in its own form:
// RefreshProperties walks the list and offers every property to BindProperty, and the subclass
// binds the ones it shows (OBSDialog::Bind). A copy of the source's settings taken at
// construction is put back by RestoreSettings on cancel; ApplyAndAdd confirms, and in add mode
// names the source uniquely and adds it, visible, to the main window's current scene.
//
// The parent must be the main window. How the main window opens each dialog (add mode after
// creating the source, edit mode for the source of an edited row; the update callback is always
// obs_source_update):
//   PictureDialog dialog(this, source, "image_source", obs_source_update, editing);
//   dialog.exec();
// and likewise on the stack for TextDialog (the FreeType text source) and MovieDialog
// ("ffmpeg_source"); the picker PropertiesDialog is made on the heap, see PropertiesDialog.h.
// Destroying any of them queues one save of the scene collection. A dialog in add mode may start
// without a source (null): it then edits settings of its own and ApplyAndAdd creates the source
// from them, so that cancelling never made one.
//
// Test seam: while an exec hook is installed (setExecHook), exec() hands the built dialog to the
// hook instead of running the modal loop and returns the dialog's result afterwards; the hook
// drives it like a host (clicks, reject() for Esc). A hook that closes nothing leaves result 0.
class OBSDialog : public QDialog
{
    Q_OBJECT

public:
    using UpdateCallback = void (*)(obs_source_t *source, obs_data_t *settings);
    using ExecHook = std::function<void(OBSDialog *)>;

    OBSDialog(QWidget *parent, obs_source_t *source, const char *sourceId,
              UpdateCallback updateCallback, bool editing);
    ~OBSDialog() override;

    int exec() override;
    // GUI thread only; an empty hook restores the real modal run.
    static void setExecHook(ExecHook hook);

    // The confirmation step (add mode: unique name, added to the current scene; deferred updates
    // applied once) and the cancellation step (the settings as they were at construction).
    void ApplyAndAdd();
    void RestoreSettings();

    // The unique name for a new source of type sourceId: the type's display name (the id when the
    // type has none), then "<name>_1", "<name>_2" ... until no source of that name exists.
    static QString UniqueSourceName(const char *sourceId);

    obs_source_t *Source() const { return source; }
    obs_data_t *Settings() const { return settings; }
    bool IsEditing() const { return editing; }
    bool UpdatesDeferred() const { return updatesDeferred; }
    UpdateCallback Callback() const { return updateCallback; }
    // The binding of a control, or null.
    WidgetInfo *BindingOf(QObject *control) const { return bindings.value(control); }

signals:
    void Changed();

public slots:
    void RefreshProperties();
    void SignalChanged();

protected:
    // The property list RefreshProperties walks: the source's own (obs_source_properties), none
    // without a source.
    virtual obs_properties_t *CreateProperties();
    virtual void BindProperty(obs_property_t *property);
    // A new binding of control to property, replacing the control's earlier one.
    WidgetInfo *Bind(obs_property_t *property, QWidget *control);
    // The cancel body shared by the media, picker and text dialogs.
    void RestoreAndReject();
    // Shows the alert `message` when `value` is empty (the dialog stays open); true then.
    bool AlertWhenEmpty(const QString &value, const QString &message);

    QByteArray sourceId;
    obs_source_t *source = nullptr;
    obs_data_t *settings = nullptr;
    mainwindow *mainWindow = nullptr;
    obs_properties_t *properties = nullptr;
    obs_data_t *initialSettings = nullptr;
    bool updatesDeferred = false;
    bool editing = false;
    UpdateCallback updateCallback = nullptr;
    bool showingMarked = false;

private:
    void ClearBindings();

    QHash<QObject *, WidgetInfo *> bindings;
};
