/*
 * Edits two engine objects in one dialog: the picture source, through the base class, and a
 * chroma-key filter on it, whose opacity the slider sets. The constructor binds the source's path
 * first and then looks for the filter or creates it. Slider moves go into the filter's settings
 * object, and the filter is updated on confirmation. Source and filter have separate settings and
 * separate copies of them, so cancelling restores both.
 */
#include "studio/sources/PictureDialog.h"

#include "studio/sources/WidgetInfo.h"

#include "ui_PictureDialog.h"

#include <cstring>

// The versioned "chroma_key_filter_v2" keeps its opacity as a fraction; this one as a percentage,
// which is what the slider shows.
const char *const PictureDialog::chromaKeyFilterId = "chroma_key_filter";

namespace {
bool filterTypeRegistered(const char *id)
{
    const char *registered = nullptr;
    // The enumeration returns false past the last registered type, which ends the search.
    for (size_t i = 0; obs_enum_filter_types(i, &registered); ++i) {
        if (std::strcmp(registered, id) == 0)
            return true;
    }
    return false;
}
} // namespace

PictureDialog::PictureDialog(QWidget *parent, obs_source_t *source, const char *sourceId,
                             UpdateCallback updateCallback, bool editing)
    : OBSDialog(parent, source, sourceId, updateCallback, editing)
    , form(new Ui::PictureDialog)
{
    // setupUi also connects the on_..._... slots by name, so the slider's slot already reacts when
    // SetUpChromaKeyFilter sets the first value.
    form->setupUi(this);
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    RefreshProperties();
    SetUpChromaKeyFilter();
}

PictureDialog::~PictureDialog()
{
    // These are null when no filter was set up, which the release calls accept. opacityProperty
    // points into filterProperties and so is not freed by itself.
    obs_data_release(filterSettings);
    obs_data_release(filterInitialSettings);
    obs_properties_destroy(filterProperties);
    obs_source_release(chromaKeyFilter);
}

void PictureDialog::SetUpChromaKeyFilter()
{
    // The copy is created before the early return, so it exists even when the filter does not.
    filterInitialSettings = obs_data_create();
    // Without the filters module there is no filter to add: an unknown id would still give an
    // engine object that does nothing, so the slider is switched off instead.
    if (!source || !filterTypeRegistered(chromaKeyFilterId)) {
        form->transparencySlider->setEnabled(false);
        return;
    }

    const char *displayName = obs_source_get_display_name(chromaKeyFilterId);
    const char *name = displayName ? displayName : chromaKeyFilterId;
    // Both the lookup and the creation return a reference that the dialog owns, so the destructor
    // releases the filter the same way in either case.
    chromaKeyFilter = obs_source_get_filter_by_name(source, name);
    if (!chromaKeyFilter) {
        chromaKeyFilter = obs_source_create(chromaKeyFilterId, name, nullptr, nullptr);
        obs_source_filter_add(source, chromaKeyFilter);
    }

    filterSettings = obs_source_get_settings(chromaKeyFilter);
    // Copied before the slider is set below, because setting it can write an opacity into
    // filterSettings through the slot.
    obs_data_apply(filterInitialSettings, filterSettings);

    obs_properties_destroy(filterProperties);
    filterProperties = obs_source_properties(chromaKeyFilter);
    for (obs_property_t *property = obs_properties_first(filterProperties); property;
         obs_property_next(&property)) {
        if (std::strcmp(obs_property_name(property), "opacity") == 0) {
            // Stored before setValue, whose slot needs the property to know which key to write.
            opacityProperty = property;
            form->transparencySlider->setValue(
                static_cast<int>(obs_data_get_int(filterSettings, "opacity")));
        }
    }
}

void PictureDialog::BindProperty(obs_property_t *property)
{
    if (obs_property_get_type(property) != OBS_PROPERTY_PATH)
        return;
    form->pathLineEdit->setText(
        QString::fromUtf8(obs_data_get_string(settings, obs_property_name(property))));
    form->addPictureLabel->setText(QString::fromUtf8(obs_property_description(property)));
    // A refresh replaces this binding, and the click connection goes with the old one.
    WidgetInfo *info = Bind(property, form->pathLineEdit);
    connect(form->selectPictureButton, &QPushButton::clicked, info, &WidgetInfo::ControlChanged);
}

void PictureDialog::on_transparencySlider_valueChanged(int value)
{
    // Without a filter both pointers stay null and a move changes just the label; 75 shows as
    // "75%".
    if (filterSettings && opacityProperty)
        obs_data_set_int(filterSettings, obs_property_name(opacityProperty), value);
    form->percentLabel->setText(QStringLiteral("%1%").arg(value));
}

void PictureDialog::on_confirmButton_clicked()
{
    // An empty path keeps the dialog open, with nothing added and the filter not updated.
    if (AlertWhenEmpty(form->pathLineEdit->text(), QStringLiteral("请添加图片")))
        return;
    ApplyAndAdd();
    // The base class knows nothing of the filter, so the slider's value is passed on here.
    if (chromaKeyFilter)
        obs_source_update(chromaKeyFilter, filterSettings);
    done(1);
}

void PictureDialog::on_cancelButton_clicked()
{
    // This covers the source alone; the filter's settings are put back separately below.
    RestoreSettings();
    if (chromaKeyFilter) {
        // Cleared first, so that a value the slider added is gone too, not only changed ones.
        obs_data_clear(filterSettings);
        obs_source_update(chromaKeyFilter, filterInitialSettings);
    }
    done(0);
}
