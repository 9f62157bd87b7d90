/*
 * Fills one combo box from a capture source's list property and passes the host's choice to a
 * WidgetInfo binding. The constructor sets up the form and runs RefreshProperties, which gets its
 * list from CreateProperties and offers the properties to BindProperty; the picker ones go on to
 * BindListProperty. That fills the box, selects the row matching the stored value and connects the
 * binding last, so that filling does not count as a choice. The confirm button is enabled only
 * when the box has rows.
 */
#include "studio/sources/PropertiesDialog.h"

#include "studio/sources/CaptureWindowList.h"
#include "studio/sources/WidgetInfo.h"

#include "ui_PropertiesDialog.h"

#include <QComboBox>
#include <QStandardItemModel>

#include <cstring>

namespace {
// The list properties the Linux capture modules offer for the device, the window and the monitor.
bool isPickerProperty(const char *name)
{
    for (const char *picked : {"device_id", "capture_window", "screen"}) {
        if (std::strcmp(name, picked) == 0)
            return true;
    }
    return false;
}

// Shown when the engine chose another item than the setting names: the selected item, then the
// item chosen automatically.
const char *const autoSelectFormat = "%1（自动选择：%2）";

// An item's value as text, rendered like the setting it is compared with.
QString itemValueText(const QVariant &value, obs_combo_format format)
{
    return format == OBS_COMBO_FORMAT_FLOAT ? QString::number(value.toDouble(), 'f', 6)
                                            : value.toString();
}

// Returns the first row whose value reads the same as text, or -1. The comparison is textual, so a
// float item 0.5 matches only "0.500000".
int findItemByValue(const QComboBox *comboBox, const QString &text, obs_combo_format format)
{
    for (int i = 0; i < comboBox->count(); ++i) {
        if (itemValueText(comboBox->itemData(i), format) == text)
            return i;
    }
    return -1;
}

// addListItem clears the flags of disabled items, which isEnabled() sees here. With no rows, or
// only disabled ones, the result is -1, and setCurrentIndex(-1) then leaves nothing selected.
int firstSelectableItem(const QComboBox *comboBox)
{
    const auto *model = qobject_cast<const QStandardItemModel *>(comboBox->model());
    for (int i = 0; i < comboBox->count(); ++i) {
        if (!model || model->item(i)->isEnabled())
            return i;
    }
    return -1;
}
} // namespace

PropertiesDialog::PropertiesDialog(QWidget *parent, obs_source_t *source, const char *sourceId,
                                   UpdateCallback updateCallback, const char *label, bool editing)
    : OBSDialog(parent, source, sourceId, updateCallback, editing)
    , form(new Ui::Dialog)
{
    form->setupUi(this);
    form->label->setText(QString::fromUtf8(label));
    // Needs the form set up, since binding fills its combo box. During the base constructor the
    // virtual calls would not reach this class's overrides.
    RefreshProperties();
    if (this->source) {
        obs_source_inc_showing(this->source);
        showingMarked = true;
    }
    // Covers a list without any picker property, for which BindListProperty never runs.
    StyleConfirmButton();
}

// Defaulted here, where Ui::Dialog is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete the form.
PropertiesDialog::~PropertiesDialog() = default;

void PropertiesDialog::StyleConfirmButton()
{
    const bool empty = form->comboBox->count() == 0;
    form->confirmButton->setEnabled(!empty);
    if (empty) {
        form->confirmButton->setStyleSheet(QStringLiteral(
            ".QPushButton{border-image:url(:/CastrelForKuvo/Resources/images/MainPage/"
            "确定-未激活.png);color:white;}"));
    } else {
        form->confirmButton->setStyleSheet(QStringLiteral(
            "QPushButton{border-image:url(:/CastrelForKuvo/Resources/images/MainPage/确定1.png);"
            "color:white;}\n"
            "QPushButton:hover{border-image:url(:/CastrelForKuvo/Resources/images/MainPage/"
            "确定-悬停.png);}\n"
            "QPushButton:pressed{border-image:url(:/CastrelForKuvo/Resources/images/MainPage/"
            "确定-点击.png);}"));
    }
}

obs_properties_t *PropertiesDialog::CreateProperties()
{
    // The base version gives no list without a source; this branch does not use the source, so a
    // new window capture still gets its choices.
    if (sourceId == "xcomposite_input")
        return CaptureWindowList::properties(CaptureWindowList::read());
    return OBSDialog::CreateProperties();
}

void PropertiesDialog::BindProperty(obs_property_t *property)
{
    if (obs_property_get_type(property) == OBS_PROPERTY_LIST &&
        isPickerProperty(obs_property_name(property)))
        BindListProperty(property);
}

void PropertiesDialog::addListItem(QComboBox *comboBox, obs_property_t *property,
                                   obs_combo_format format, size_t index)
{
    const QString name = QString::fromUtf8(obs_property_list_item_name(property, index));
    if (name.isEmpty())
        return;
    const QVariant value = format == OBS_COMBO_FORMAT_INT || format == OBS_COMBO_FORMAT_FLOAT ||
                                   format == OBS_COMBO_FORMAT_STRING
                               ? WidgetInfo::listItemValue(property, index)
                               : QVariant();
    if (comboBox->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive) == -1)
        comboBox->addItem(name, value);

    if (obs_property_list_item_disabled(property, index)) {
        // Looked up by name because skipped items make the row differ from index: with the names
        // "A", "" and "B", item 2 sits in row 1.
        const int row = comboBox->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (auto *model = qobject_cast<QStandardItemModel *>(comboBox->model()))
            model->item(row)->setFlags(Qt::NoItemFlags);
    }
}

void PropertiesDialog::BindListProperty(obs_property_t *property)
{
    QComboBox *comboBox = form->comboBox;
    const char *name = obs_property_name(property);
    const obs_combo_type type = obs_property_list_type(property);
    const obs_combo_format format = obs_property_list_format(property);
    const size_t count = obs_property_list_item_count(property);

    {
        // Filling the list is not a choice of the host.
        const QSignalBlocker blocker(comboBox);
        for (size_t i = 0; i < count; ++i)
            addListItem(comboBox, property, format, i);
        if (type == OBS_COMBO_TYPE_EDITABLE)
            comboBox->setEditable(true);
    }

    const QString value = WidgetInfo::settingValueText(settings, name, format);
    // Stays false for an editable string list too, so its text is also passed on by the
    // ControlChanged call below.
    bool matched = false;
    {
        const QSignalBlocker blocker(comboBox);
        if (format == OBS_COMBO_FORMAT_STRING && type == OBS_COMBO_TYPE_EDITABLE) {
            comboBox->setEditText(value);
        } else {
            const int found = findItemByValue(comboBox, value, format);
            matched = found != -1;
            // Qt makes the first item current as it is added; without a match the first device
            // that can be chosen is written below, so the list shows what the source really uses.
            comboBox->setCurrentIndex(matched ? found : firstSelectableItem(comboBox));
        }
    }

    if (obs_data_has_autoselect_value(settings, name)) {
        const QString autoselect = WidgetInfo::autoselectValueText(settings, name, format);
        const int autoIndex = findItemByValue(comboBox, autoselect, format);
        const int selected = comboBox->currentIndex();
        // Only the label changes; the row keeps its value. With "Cam A" selected and "Cam B"
        // chosen by the engine, it reads "Cam A（自动选择：Cam B）". Without a match the current row is
        // just the fallback and gets no note.
        if (autoIndex != -1 && matched && selected != autoIndex) {
            comboBox->setItemText(
                selected, QString::fromUtf8(autoSelectFormat)
                              .arg(comboBox->itemText(selected), comboBox->itemText(autoIndex)));
        }
    }

    // With info as the context object, the connection ends when that binding is destroyed.
    WidgetInfo *info = Bind(property, comboBox);
    connect(comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), info,
            &WidgetInfo::ControlChanged);
    if (!matched)
        info->ControlChanged();
    StyleConfirmButton();
}

void PropertiesDialog::on_confirmButton_clicked()
{
    ApplyAndAdd();
    done(1);
}

void PropertiesDialog::on_cancelButton_clicked()
{
    RestoreAndReject();
}
