/*
 * Connects the text source's properties to the form along two paths. BindProperty fills each
 * control from the settings and ties it to a WidgetInfo, which handles the host's changes; the
 * on_..._Changed slots, connected by name in setupUi, pass the same controls' new state to the
 * preview. Because setupUi runs before the first RefreshProperties, filling the controls already
 * updates the preview. Later "update_properties" signals from the engine queue another
 * RefreshProperties on the dialog's thread.
 */
#include "studio/sources/TextDialog.h"

#include "studio/sources/ColorFontHelpers.h"
#include "studio/sources/WidgetInfo.h"

#include "ui_TextDialog.h"

#include <cstring>

namespace {

// The engine's default face has no Chinese glyphs: Chinese in it shows as empty boxes.
const char chineseFace[] = "WenQuanYi Micro Hei";

} // namespace

TextDialog::TextDialog(QWidget *parent, obs_source_t *source, const char *sourceId,
                       UpdateCallback updateCallback, bool editing)
    : OBSDialog(parent, source, sourceId, updateCallback, editing)
    , form(new Ui::TextDialog)
{
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    form->setupUi(this);
    // A new text source starts in a face that draws Chinese; a face already chosen stays.
    if (!editing && !obs_data_has_user_value(settings, "font")) {
        // The new object takes the place of the default font as a whole, so style, size and flags
        // are copied over; with the face alone they would be unset.
        OBSDataAutoRelease defaults = obs_data_get_default_obj(settings, "font");
        OBSDataAutoRelease font = obs_data_create();
        obs_data_set_string(font, "face", chineseFace);
        obs_data_set_string(font, "style", obs_data_get_string(defaults, "style"));
        obs_data_set_int(font, "size", obs_data_get_int(defaults, "size"));
        obs_data_set_int(font, "flags", obs_data_get_int(defaults, "flags"));
        obs_data_set_obj(settings, "font", font);
        if (updateCallback)
            updateCallback(this->source, settings);
    }
    // Runs after the font is stored, so that the font line and the preview start with it.
    RefreshProperties();
    updatePropertiesConnection.Disconnect();
    updatePropertiesConnection.Connect(obs_source_get_signal_handler(this->source),
                                       "update_properties", onUpdateProperties, this);
}

TextDialog::~TextDialog()
{
    // Ends the engine's calls into this object before the form is destroyed. A refresh still
    // queued is dropped by Qt together with its receiver.
    updatePropertiesConnection.Disconnect();
}

// data is the dialog pointer given to Connect. The method is found by name at run time, so
// RefreshProperties has to remain a slot or otherwise invokable.
void TextDialog::onUpdateProperties(void *data, calldata_t *)
{
    // Always queued: the engine may raise the signal on its own thread, or on this one from inside
    // a source update that a control change started; the rebuild must run after that change.
    QMetaObject::invokeMethod(static_cast<TextDialog *>(data), "RefreshProperties",
                              Qt::QueuedConnection);
}

void TextDialog::BindProperty(obs_property_t *property)
{
    const char *name = obs_property_name(property);
    const auto is = [name](const char *other) {
        return std::strcmp(name, other) == 0;
    };

    switch (obs_property_get_type(property)) {
    case OBS_PROPERTY_BOOL:
        if (is("outline") || is("drop_shadow")) {
            QCheckBox *checkBox = is("outline") ? form->outlineCheckBox : form->dropShadowCheckBox;
            // Set before the binding is connected below, so this fill reaches the new binding as
            // no change; the preview slot still hears it if the state differs.
            checkBox->setChecked(obs_data_get_bool(settings, name));
            WidgetInfo *info = Bind(property, checkBox);
            connect(checkBox, &QCheckBox::stateChanged, info, &WidgetInfo::ControlChanged);
        }
        break;
    case OBS_PROPERTY_TEXT: {
        form->textLineEdit->setText(QString::fromUtf8(obs_data_get_string(settings, name)));
        WidgetInfo *info = Bind(property, form->textLineEdit);
        connect(form->textLineEdit, &QLineEdit::textChanged, info, &WidgetInfo::ControlChanged);
        break;
    }
    case OBS_PROPERTY_COLOR:
    case OBS_PROPERTY_COLOR_ALPHA:
        if (is("color1") || is("color2")) {
            QLineEdit *lineEdit = is("color1") ? form->color1LineEdit : form->color2LineEdit;
            QPushButton *button = is("color1") ? form->color1PushButton : form->color2PushButton;
            lineEdit->setText(colorArgbName(colorFromInt(obs_data_get_int(settings, name))));
            // The line edit is the bound control and shows the colour, but the button's click is
            // what triggers the binding. The font case below works the same way.
            WidgetInfo *info = Bind(property, lineEdit);
            connect(button, &QPushButton::clicked, info, &WidgetInfo::ControlChanged);
        }
        break;
    case OBS_PROPERTY_FONT: {
        // obs_data_get_obj returns a new reference, which is released once the description is
        // made.
        obs_data_t *font = obs_data_get_obj(settings, name);
        form->fontLineEdit->setText(fontDescription(font));
        obs_data_release(font);
        WidgetInfo *info = Bind(property, form->fontLineEdit);
        connect(form->fontPushButton, &QPushButton::clicked, info, &WidgetInfo::ControlChanged);
        break;
    }
    default:
        break;
    }
}

void TextDialog::on_textConfirmButton_clicked()
{
    // With an empty text nothing is applied and the dialog stays open for another try.
    if (AlertWhenEmpty(form->textLineEdit->text(), QStringLiteral("请添加文字")))
        return;
    ApplyAndAdd();
    done(1);
}

void TextDialog::on_textCancelButton_clicked()
{
    RestoreAndReject();
}

// Runs only when the description changes, so the new font must be in the settings before the line
// edit's text is set.
void TextDialog::on_fontLineEdit_textChanged(QString text)
{
    if (text.isEmpty())
        return;
    // The preview follows the stored font, not the description.
    obs_data_t *fontObject = obs_data_get_obj(settings, "font");
    QFont font;
    fontFromData(fontObject, font);
    obs_data_release(fontObject);
    form->textPreview->setPreviewFont(font);
}

void TextDialog::on_color1LineEdit_textChanged(QString text)
{
    // An empty name is skipped, and the preview keeps its previous colour.
    if (!text.isEmpty())
        form->textPreview->setColor1(text);
}

void TextDialog::on_color2LineEdit_textChanged(QString text)
{
    if (!text.isEmpty())
        form->textPreview->setColor2(text);
}

void TextDialog::on_outlineCheckBox_stateChanged(int state)
{
    form->textPreview->setOutline(state == Qt::Checked);
}

void TextDialog::on_dropShadowCheckBox_stateChanged(int state)
{
    form->textPreview->setDropShadow(state == Qt::Checked);
}

void TextDialog::on_textLineEdit_textChanged(QString text)
{
    // Unlike the colours, an empty text is passed on, which makes the preview draw no text.
    form->textPreview->setPreviewText(text);
}
