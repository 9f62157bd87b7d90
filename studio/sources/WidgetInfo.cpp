/*
 * Writes a dialog control's new value into the source's settings and then tells the rest of the
 * program. ControlChanged picks a handler by property type; the handler stores the value and
 * returns true, or returns false when nothing may follow. Only after true do the source callback,
 * the dialog's change signal and the property's own modified check run, in that order. Path,
 * colour and font handlers open modal choosers through the helpers below, which prefer a
 * replacement function over the Qt dialog. A chooser runs an event loop in which this object can
 * be deleted, so those handlers check that they are still alive before touching a member.
 */
#include "studio/sources/WidgetInfo.h"

#include "base/ConfigChecks.h"
#include "studio/sources/ColorFontHelpers.h"
#include "studio/sources/OBSDialog.h"
#include "widgets/alertdialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QLineEdit>

namespace {
// The one instance shared by setChoosers and the three helpers, built on first use. It is returned
// by reference so that setChoosers can assign to it.
WidgetInfo::Choosers &choosers()
{
    static WidgetInfo::Choosers instance;
    return instance;
}

// Returns an empty string on cancel and also for a path type outside the three cases; PathChanged
// treats both as "leave the setting alone".
QString choosePath(QWidget *parent, const QString &caption, const QString &folder,
                   const QString &filter, obs_path_type type)
{
    if (choosers().path)
        return choosers().path(parent, caption, folder, filter, type);
    switch (type) {
    case OBS_PATH_FILE:
        return QFileDialog::getOpenFileName(parent, caption, folder, filter);
    case OBS_PATH_FILE_SAVE:
        return QFileDialog::getSaveFileName(parent, caption, folder, filter);
    case OBS_PATH_DIRECTORY:
        return QFileDialog::getExistingDirectory(
            parent, caption, folder, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    }
    return QString();
}

QColor chooseColor(const QColor &initial, QWidget *parent, const QString &title)
{
    if (choosers().color)
        return choosers().color(initial, parent, title);
    return QColorDialog::getColor(initial, parent, title, QColorDialog::ShowAlphaChannel);
}

bool chooseFont(QFont &font, QWidget *parent, bool hasInitial)
{
    if (choosers().font)
        return choosers().font(font, parent, hasInitial);
    bool accepted = false;
    // With no stored font the overload without an initial font is used, so Qt picks the starting
    // one. `font` is assigned even after a cancel, so callers must go by the returned flag and not
    // by the font.
    font = hasInitial ? QFontDialog::getFont(&accepted, font, parent, QString())
                      : QFontDialog::getFont(&accepted, parent);
    return accepted;
}
// A list setting (or its autoselect value) as text: decimal, six decimals, or the string.
QString valueText(obs_data_t *settings, const char *name, obs_combo_format format, bool autoselect)
{
    switch (format) {
    case OBS_COMBO_FORMAT_INT:
        return QString::number(autoselect ? obs_data_get_autoselect_int(settings, name)
                                          : obs_data_get_int(settings, name));
    // Fixed notation with six decimals: 2.5 becomes "2.500000", never an exponent form.
    case OBS_COMBO_FORMAT_FLOAT:
        return QString::number(autoselect ? obs_data_get_autoselect_double(settings, name)
                                          : obs_data_get_double(settings, name),
                               'f', 6);
    case OBS_COMBO_FORMAT_STRING:
        return QString::fromUtf8(autoselect ? obs_data_get_autoselect_string(settings, name)
                                            : obs_data_get_string(settings, name));
    default:
        return QString();
    }
}
} // namespace

WidgetInfo::WidgetInfo(OBSDialog *dialog, obs_property_t *property, QWidget *widget)
    : dialog(dialog)
    , property(property)
    , widget(widget)
{}

// Replaces all three functions together, so one left empty in `value` also drops a replacement set
// earlier.
void WidgetInfo::setChoosers(Choosers value)
{
    choosers() = std::move(value);
}

QVariant WidgetInfo::listItemValue(obs_property_t *property, size_t index)
{
    switch (obs_property_list_format(property)) {
    case OBS_COMBO_FORMAT_INT:
        return QVariant::fromValue<qlonglong>(obs_property_list_item_int(property, index));
    case OBS_COMBO_FORMAT_FLOAT:
        return QVariant::fromValue<double>(obs_property_list_item_float(property, index));
    case OBS_COMBO_FORMAT_STRING:
        // QByteArray copies the characters, so the combo box does not depend on the property
        // list's memory.
        return QByteArray(obs_property_list_item_string(property, index));
    default:
        return QVariant();
    }
}

QString WidgetInfo::settingValueText(obs_data_t *settings, const char *name,
                                     obs_combo_format format)
{
    return valueText(settings, name, format, false);
}

// libobs keeps the autoselect value apart from the stored one, and the plain getters used by
// settingValueText do not return it.
QString WidgetInfo::autoselectValueText(obs_data_t *settings, const char *name,
                                        obs_combo_format format)
{
    return valueText(settings, name, format, true);
}

// The value must be in the settings before anything else runs, because the callback and
// obs_property_modified both receive those settings. obs_property_modified calls the property's
// modified callback, and only a true result queues a refresh.
void WidgetInfo::ControlChanged()
{
    const char *name = obs_property_name(property);
    // Stays true for property types without a handler: nothing is written for them, but the
    // notifications below still run.
    bool written = true;
    switch (obs_property_get_type(property)) {
    case OBS_PROPERTY_BOOL:
        written = BoolChanged(name);
        break;
    case OBS_PROPERTY_TEXT:
        written = TextChanged(name);
        break;
    case OBS_PROPERTY_PATH:
        written = PathChanged(name);
        break;
    case OBS_PROPERTY_LIST:
        written = ListChanged(name);
        break;
    case OBS_PROPERTY_COLOR:
    case OBS_PROPERTY_COLOR_ALPHA:
        written = ColorChanged(name);
        break;
    case OBS_PROPERTY_FONT:
        written = FontChanged(name);
        break;
    default:
        break;
    }
    // A cancelled chooser, or a binding dropped while a chooser ran: nothing more to do.
    if (!written)
        return;

    obs_source_t *source = dialog->Source();
    obs_data_t *settings = dialog->Settings();
    // Deferred updates hold back only this callback; the change signal and the modified check
    // still happen.
    if (source && dialog->Callback() && !dialog->UpdatesDeferred())
        dialog->Callback()(source, settings);
    dialog->SignalChanged();
    // The rebuild runs after this change has been handled, never inside it.
    if (obs_property_modified(property, settings))
        QMetaObject::invokeMethod(dialog, "RefreshProperties", Qt::QueuedConnection);
}

bool WidgetInfo::BoolChanged(const char *name)
{
    auto *checkBox = static_cast<QCheckBox *>(widget);
    // A partially checked box is stored as false.
    obs_data_set_bool(dialog->Settings(), name, checkBox->checkState() == Qt::Checked);
    return true;
}

bool WidgetInfo::TextChanged(const char *name)
{
    auto *lineEdit = static_cast<QLineEdit *>(widget);
    obs_data_set_string(dialog->Settings(), name, lineEdit->text().toUtf8().constData());
    return true;
}

// The line edit and the setting are touched only once the path has been chosen and accepted, so
// every early return leaves both as they were.
bool WidgetInfo::PathChanged(const char *name)
{
    // Becomes null if this binding is deleted while the chooser is open. `name` is the property's
    // own string, so it too must not be used after that.
    const QPointer<WidgetInfo> alive(this);
    const QString path = choosePath(dialog, QString::fromUtf8(obs_property_description(property)),
                                    QString::fromUtf8(obs_property_path_default_path(property)),
                                    QString::fromUtf8(obs_property_path_filter(property)),
                                    obs_property_path_type(property));
    // This test has to come before the next use of `property`.
    if (!alive || path.isEmpty())
        return false;
    // The source reads its file as soon as the setting changes, on the GUI thread for a picture.
    if (obs_property_path_type(property) == OBS_PATH_FILE) {
        obs_source_t *source = dialog->Source();
        // An empty refusal means the file is accepted. Save paths and folders skip this check,
        // since only OBS_PATH_FILE gets here.
        const QString refusal = ConfigChecks::refuseSourceFile(
            obs_source_get_name(source), path,
            ConfigChecks::sourceFileUse(obs_source_get_unversioned_id(source), name));
        if (!refusal.isEmpty()) {
            // Nothing of this object is used after the alert, so `alive` needs no second look.
            alertdialog alert(dialog);
            alert.showAlert(refusal, {}, false);
            return false;
        }
    }
    static_cast<QLineEdit *>(widget)->setText(path);
    obs_data_set_string(dialog->Settings(), name, path.toUtf8().constData());
    return true;
}

bool WidgetInfo::ListChanged(const char *name)
{
    auto *comboBox = static_cast<QComboBox *>(widget);
    const obs_combo_format format = obs_property_list_format(property);
    QVariant value;
    // An editable list stores what the box shows, converted below by format: in an integer list
    // "48" is written as 48, and text that is no number as 0. A fixed list stores the item's data
    // instead of its label.
    if (obs_property_list_type(property) == OBS_COMBO_TYPE_EDITABLE) {
        value = comboBox->currentText().toUtf8();
    } else {
        const int index = comboBox->currentIndex();
        // Nothing current: nothing to write, but the change still counts.
        if (index == -1)
            return true;
        value = comboBox->itemData(index);
    }

    obs_data_t *settings = dialog->Settings();
    switch (format) {
    case OBS_COMBO_FORMAT_INT:
        obs_data_set_int(settings, name, value.toLongLong());
        break;
    case OBS_COMBO_FORMAT_FLOAT:
        obs_data_set_double(settings, name, value.toDouble());
        break;
    case OBS_COMBO_FORMAT_STRING:
        obs_data_set_string(settings, name, value.toByteArray().constData());
        break;
    default:
        break;
    }
    return true;
}

bool WidgetInfo::ColorChanged(const char *name)
{
    const QPointer<WidgetInfo> alive(this);
    const QColor initial = colorFromInt(obs_data_get_int(dialog->Settings(), name));
    // A cancelled chooser gives an invalid colour, which the next test catches.
    const QColor color =
        chooseColor(initial, dialog, QString::fromUtf8(obs_property_description(property)));
    if (!alive || !color.isValid())
        return false;
    static_cast<QLineEdit *>(widget)->setText(colorArgbName(color));
    obs_data_set_int(dialog->Settings(), name, colorToInt(color));
    return true;
}

bool WidgetInfo::FontChanged(const char *name)
{
    const QPointer<WidgetInfo> alive(this);
    QFont font;
    // obs_data_get_obj adds a reference, or returns null when no font is stored. The release below
    // balances it and accepts null.
    obs_data_t *current = obs_data_get_obj(dialog->Settings(), name);
    const bool hasInitial = current != nullptr;
    fontFromData(current, font);
    obs_data_release(current);
    // The chooser must be evaluated first: `alive` means something only after its event loop has
    // ended.
    if (!chooseFont(font, dialog, hasInitial) || !alive)
        return false;

    // This reference is owned here. obs_data_set_obj takes its own, so the release below does not
    // remove the object from the settings.
    obs_data_t *fontObject = fontToData(font);
    obs_data_set_obj(dialog->Settings(), name, fontObject);
    // Copied into a QString before the release, because the returned pointer belongs to
    // fontObject.
    const QString style =
        fontStyleDisplayName(QString::fromUtf8(obs_data_get_string(fontObject, "fontStyle")));
    obs_data_release(fontObject);
    static_cast<QLineEdit *>(widget)->setText(
        fontDescription(font.family(), style, font.pointSize()));
    return true;
}
