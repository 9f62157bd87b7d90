/*
 * Fills the dialog's four pages from the profile and the running engine, notes what the host
 * edits, and writes the edits back on confirmation. The load methods run with loading set, so that
 * the signals their own filling sets off are not taken for edits. An edit leaves a page flag,
 * which decides whether applyChanges runs that page's apply method; on the video and bullet pages
 * a second mark for the control decides which keys are written. Quitting drops pending edits, but
 * a reset of the audio or live page has already taken effect by then.
 */
#include "studio/settings/SettingDialog.h"

#include "base/EngineIds.h"
#include "studio/mainwindow.h"
#include "studio/output/StreamBitrate.h"
#include "studio/overlay/BulletSettings.h"
#include "studio/settings/SettingChoices.h"
#include "ui_settingdialog.h"
#include "widgets/ItemDelegate.h"
#include "widgets/alertdialog.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QGuiApplication>
#include <QScreen>

#include <obs.hpp>
#include <util/config-file.h>

#include <utility>
#include <vector>

namespace {

// The values are row numbers of the sources list, 0 to 3: the reset button compares them with
// currentRow(), so their order has to follow the rows in the form.
enum Page { VideoPage, AudioPage, LivePage, BulletPage };

// Name of the dynamic property that marks a control as edited. markSender sets it and the apply
// methods read it; font size, colour and location use member flags instead.
const char changedProperty[] = "changed";

// The video keys of the profile as they stand, so that a video reset the engine refuses can be
// undone: the profile must keep describing the video that actually runs.
class VideoKeys
{
public:
    // Takes the snapshot, so it has to be built before applyVideoPage writes its first key.
    explicit VideoKeys(config_t *config)
        : config(config)
    {
        for (const char *key : {"OutputCX", "OutputCY", "OutputCType", "FPSType", "FPSCommon"}) {
            // Remembers whether the profile itself sets the key. A key that merely shows its
            // default must go back to being unset, or the restore would turn that default into a
            // stored value.
            const bool set = config_has_user_value(config, "Video", key);
            const char *value = set ? config_get_string(config, "Video", key) : nullptr;
            // The text is copied because rewriting the key may free the string the configuration
            // handed out. The key name can stay a plain pointer, as it points to a literal.
            keys.push_back({key, set, value ? value : ""});
        }
    }

    void restore() const
    {
        // Writing numbers back as strings is fine, since the configuration keeps its values as
        // text. This changes the configuration in memory; saving is left to the caller.
        for (const Key &key : keys) {
            if (key.set)
                config_set_string(config, "Video", key.name, key.value.c_str());
            else
                config_remove_value(config, "Video", key.name);
        }
    }

private:
    struct Key
    {
        const char *name;
        bool set;
        std::string value;
    };
    // Borrowed from the main window; the snapshot lives no longer than one pass through
    // applyChanges.
    config_t *config;
    std::vector<Key> keys;
};

} // namespace

SettingDialog::SettingDialog(QWidget *parent)
    : QDialog(parent)
    , main(qobject_cast<mainwindow *>(parent))
    , form(new Ui::SettingDialog)
    , locationGroup(new QButtonGroup(this))
{
    form->setupUi(this);

    form->sources->setAttribute(Qt::WA_TranslucentBackground);
    form->sources->setItemDelegate(new ItemDelegate(form->sources));
    for (int row = 0; row < form->sources->count(); ++row)
        form->sources->item(row)->setSizeHint(QSize(form->sources->width(), 35));

    // What a running stream depends on is locked; the live and bullet pages stay editable. The
    // lock is taken once, when the dialog is built.
    const bool streamLocked = main && main->IsStreamActive();
    for (QWidget *control : {static_cast<QWidget *>(form->resolutionComboBox),
                             static_cast<QWidget *>(form->frameComboBox),
                             static_cast<QWidget *>(form->codeRateComboBox),
                             static_cast<QWidget *>(form->mikeComboBox),
                             static_cast<QWidget *>(form->systemAudioComboBox)})
        control->setEnabled(!streamLocked);

    form->sources->setCurrentRow(0);
    form->sources->item(0)->setSelected(true);

    // Names the int version of the signal, as Qt 5 has a second one that carries the text.
    auto onIndexChanged = QOverload<int>::of(&QComboBox::currentIndexChanged);
    connect(form->resolutionComboBox, onIndexChanged, this, &SettingDialog::videoChangedResolution);
    connect(form->frameComboBox, onIndexChanged, this, &SettingDialog::videoChanged);
    connect(form->codeRateComboBox, onIndexChanged, this, &SettingDialog::outputsChanged);
    connect(form->mikeComboBox, onIndexChanged, this, &SettingDialog::audioChanged);
    connect(form->systemAudioComboBox, onIndexChanged, this, &SettingDialog::audioChanged);
    connect(form->showArgsCheckBox, &QCheckBox::toggled, this, &SettingDialog::liveChanged);
    connect(form->toolShowArgsCheckBox, &QCheckBox::toggled, this, &SettingDialog::liveChanged);
    connect(form->bulletTransparentComboBox, onIndexChanged, this,
            &SettingDialog::bulletChangedTransparency);
    for (QWidget *control : {static_cast<QWidget *>(form->resolutionComboBox),
                             static_cast<QWidget *>(form->frameComboBox),
                             static_cast<QWidget *>(form->codeRateComboBox),
                             static_cast<QWidget *>(form->mikeComboBox),
                             static_cast<QWidget *>(form->systemAudioComboBox),
                             static_cast<QWidget *>(form->showArgsCheckBox),
                             static_cast<QWidget *>(form->toolShowArgsCheckBox),
                             static_cast<QWidget *>(form->bulletTransparentComboBox)})
        control->setProperty(changedProperty, false);

    // Filled before the connection below: the first item added to an empty combo becomes current
    // and emits the signal, and loading is not set here to keep that from counting as an edit.
    form->fontComboBox->addItems({QStringLiteral("10"), QStringLiteral("12"), QStringLiteral("14"),
                                  QStringLiteral("16"), QStringLiteral("18"),
                                  QStringLiteral("20")});
    connect(form->fontComboBox, onIndexChanged, this, &SettingDialog::bulletFontSizeChanged);
    form->fontComboBox->setProperty(changedProperty, false);

    // The ids carry meaning: applyBulletPage stores "Location" as checkedId() == 1, so 1 must stay
    // the right side.
    locationGroup->addButton(form->left, 0);
    locationGroup->addButton(form->right, 1);
    // Switching sides fires this twice, once for the button going off and once for the one coming
    // on; the slot just sets flags, so the repeat does no harm.
    connect(locationGroup, &QButtonGroup::idToggled, this, &SettingDialog::bulletLocationChanged);

    loadVideoPage();
    loadAudioPage();
    loadLivePage();
    loadBulletPage();

    // Without a profile the dialog still opens with fallback values, but nothing can be edited,
    // reset or confirmed.
    if (!profile()) {
        form->stackedWidget->setEnabled(false);
        form->confirmButton->setEnabled(false);
        form->resetSetButton->setEnabled(false);
    }
}

SettingDialog::~SettingDialog() = default;

// Null when the parent is not the main window or has no profile. A non-null result therefore also
// proves that main is set, which is why the apply methods use main without testing it.
config_t *SettingDialog::profile() const
{
    return main ? main->ProfileConfig() : nullptr;
}

void SettingDialog::markSender()
{
    // sender() is known only while a slot runs in answer to a signal. It still names the right
    // control when videoChanged or outputsChanged passes the call on to videoChangedResolution;
    // after a plain call there is nothing to mark.
    if (QObject *control = sender())
        control->setProperty(changedProperty, true);
}

// ---- Loading
// -------------------------------------------------------------------------------------

void SettingDialog::loadVideoPage()
{
    loading = true;
    form->resolutionComboBox->addItems(
        SettingChoices::resolutions(QGuiApplication::primaryScreen()->geometry().size()));
    if (config_t *config = profile()) {
        // The profile stores the position in the list, not the size, so the same number can mean
        // another resolution on another screen.
        form->resolutionComboBox->setCurrentIndex(
            int(config_get_uint(config, "Video", "OutputCType")));
        const int frame = form->frameComboBox->findText(
            QString::fromUtf8(config_get_string(config, "Video", "FPSCommon")));
        // A stored rate that is not offered leaves the form's own selection showing. It stays in
        // the profile unless the host picks another, because the control is then unmarked.
        if (frame >= 0)
            form->frameComboBox->setCurrentIndex(frame);
        showStreamBitrate(StreamBitrate::current(main));
    }
    loading = false;
}

// The bitrate that streams. One that is none of the choices (a profile's own) is shown as what it
// is, put among them in order, rather than as a choice that does not stream.
void SettingDialog::showStreamBitrate(int64_t kbps)
{
    QComboBox *combo = form->codeRateComboBox;
    const QString text = QString::number(kbps);
    int entry = combo->findText(text);
    // Relies on the choices being in ascending order. With 1000, 2000 and 3000 on offer, 2500
    // passes the first two and goes in at index 2. A bitrate of 0 or less is not added, and the
    // selection stays as it was.
    if (entry < 0 && kbps > 0) {
        entry = 0;
        while (entry < combo->count() && combo->itemText(entry).toLongLong() < kbps)
            ++entry;
        combo->insertItem(entry, text);
    }
    if (entry >= 0)
        combo->setCurrentIndex(entry);
}

void SettingDialog::loadAudioPage()
{
    // The device lists come from the engine's audio modules; without an engine there are none.
    if (!obs_initialized())
        return;
    loading = true;
    const std::pair<QComboBox *, const char *> lists[] = {
        {form->mikeComboBox, EngineIds::InputAudioSourceId()},
        {form->systemAudioComboBox, EngineIds::OutputAudioSourceId()}};
    // The output channels the two devices play on, microphone 3 and system sound 1; applyAudioPage
    // passes the same numbers, so both places must change together.
    const uint32_t channels[] = {3, 1};
    for (int i = 0; i < 2; ++i) {
        obs_properties_t *properties = obs_get_source_properties(lists[i].second);
        if (properties)
            fillDeviceList(lists[i].first, properties, channels[i]);
        obs_properties_destroy(properties);
    }
    loading = false;
}

void SettingDialog::fillDeviceList(QComboBox *combo, obs_properties_t *properties, uint32_t channel)
{
    obs_property_t *devices = obs_properties_get(properties, "device_id");
    if (!devices)
        return;

    // The device in use is read from the source on the channel, not from the profile. hasCurrent
    // keeps "no source there" apart from a source whose device id is empty.
    QString current;
    bool hasCurrent = false;
    // Both calls hand out a counted reference, which the auto-release types give back at the end
    // of the block.
    if (OBSSourceAutoRelease source = obs_get_output_source(channel)) {
        OBSDataAutoRelease settings = obs_source_get_settings(source);
        current = QString::fromUtf8(obs_data_get_string(settings, "device_id"));
        hasCurrent = true;
    }

    const size_t count = obs_property_list_item_count(devices);
    for (size_t i = 0; i < count; ++i) {
        // The name is what the host sees; the id travels as item data and is what applyAudioPage
        // hands over. Both are copied, so they outlive the property list, which the caller
        // destroys.
        combo->addItem(QString::fromUtf8(obs_property_list_item_name(devices, i)),
                       QString::fromUtf8(obs_property_list_item_string(devices, i)));
    }
    // Without a source the first device stays selected, as it does when the search below finds no
    // match. That is display only and is not applied by itself.
    if (!hasCurrent)
        return;
    // Exact, case-sensitive: two devices may differ only in case.
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemData(i).toString() == current) {
            combo->setCurrentIndex(i);
            break;
        }
    }
}

void SettingDialog::loadLivePage()
{
    config_t *config = profile();
    if (!config)
        return;
    loading = true;
    form->toolShowArgsCheckBox->setChecked(config_get_bool(config, "Live", "ShowArgsOnTool"));
    form->showArgsCheckBox->setChecked(config_get_bool(config, "Live", "ShowArgsOnDesktop"));
    loading = false;
}

void SettingDialog::loadBulletPage()
{
    config_t *config = profile();
    loading = true;
    const int transparency = config ? int(config_get_int(config, "Bullet", "Transparency")) : 0;
    // Entry i stands for (i + 1) x 10 %, so a stored 70 selects entry 6. A value of 1 to 4 selects
    // nothing and survives a confirmation as long as the host leaves the combo alone.
    form->bulletTransparentComboBox->setCurrentIndex(SettingChoices::opacityEntry(transparency));

    const QColor color(config ? QString::fromUtf8(config_get_string(config, "Bullet", "FontColor"))
                              : QString());
    // A missing or unreadable colour shows as the same yellow that loadBulletSettings falls back
    // to.
    showColor(color.isValid() ? color : QColor(QStringLiteral("#ffff00")));

    const int fontSize = config ? int(config_get_int(config, "Bullet", "FontSize")) : 0;
    // 0 counts as not set and shows as 14. A size that is not offered, say 15, gives index -1 and
    // an empty combo; fontSizeChanged stays false, so the stored 15 is kept.
    form->fontComboBox->setCurrentIndex(
        form->fontComboBox->findText(QString::number(fontSize == 0 ? 14 : fontSize)));

    const bool right = config && config_get_bool(config, "Bullet", "Location");
    // An exclusive group ignores switching off its checked button; it goes off when the other one
    // is checked. With right set, it is the second call that moves the choice.
    form->left->setChecked(!right);
    form->right->setChecked(right);
    loading = false;
}

void SettingDialog::showColor(const QColor &color)
{
    // The palette holds the colour; the style sheet paints it (a styled button ignores the
    // palette's fill).
    form->colorButton->setStyleSheet(
        QStringLiteral("QPushButton{ border:none; background-color: %1; }").arg(color.name()));
    // The palette is the one place the chosen colour is kept: the colour dialog starts from it and
    // applyBulletPage stores it.
    QPalette palette = form->colorButton->palette();
    palette.setBrush(QPalette::Button, color);
    form->colorButton->setPalette(palette);
    form->colorButton->setAutoFillBackground(true);
    form->colorButton->repaint();
}

// ---- Marks
// ---------------------------------------------------------------------------------------

void SettingDialog::videoChangedResolution()
{
    if (loading)
        return;
    videoPageChanged = true;
    markSender();
}

void SettingDialog::videoChanged()
{
    videoChangedResolution();
}

void SettingDialog::outputsChanged()
{
    // The bitrate sits on the video page, so changing it alone also makes applyChanges run the
    // video reset.
    videoChangedResolution();
}

void SettingDialog::audioChanged()
{
    if (loading)
        return;
    audioPageChanged = true;
    markSender();
}

void SettingDialog::liveChanged()
{
    if (loading)
        return;
    livePageChanged = true;
    markSender();
}

void SettingDialog::bulletChangedTransparency()
{
    if (loading)
        return;
    bulletPageChanged = true;
    markSender();
}

void SettingDialog::bulletFontSizeChanged()
{
    if (loading)
        return;
    // The size has its own flag, so a font edit does not cause the other bullet keys to be
    // rewritten.
    bulletPageChanged = true;
    fontSizeChanged = true;
}

void SettingDialog::bulletLocationChanged(int, bool)
{
    if (loading)
        return;
    bulletPageChanged = true;
    locationChanged = true;
}

// Connected by name in setupUi, like the other on_..._clicked slots: renaming the button or the
// slot breaks the link without a compile error.
void SettingDialog::on_colorButton_clicked()
{
    const QColor color = QColorDialog::getColor(
        form->colorButton->palette().color(QPalette::Button), this, QStringLiteral("设置颜色"));
    // Cancelling the colour dialog returns an invalid colour, which leaves the old one and its
    // flags alone.
    if (!color.isValid())
        return;
    showColor(color);
    bulletPageChanged = true;
    fontColorChanged = true;
}

// ---- Buttons
// -------------------------------------------------------------------------------------

void SettingDialog::on_quitButton_clicked()
{
    close();
}

void SettingDialog::on_confirmButton_clicked()
{
    // The dialog closes afterwards even when the engine refused the video settings.
    applyChanges();
    close();
}

void SettingDialog::on_resetSetButton_clicked()
{
    if (!profile())
        return;

    // While a stream runs the video and audio pages' resets still act, on their disabled combos
    // too: the audio devices change at once, the video choice waits for "确认".
    switch (form->sources->currentRow()) {
    case VideoPage:
        // These calls work through the change signals, which mark the controls for applyVideoPage.
        // A combo already at its default emits nothing and stays unmarked.
        form->resolutionComboBox->setCurrentIndex(0);
        form->frameComboBox->setCurrentIndex(2);
        form->codeRateComboBox->setCurrentText(QStringLiteral("2000"));
        break;
    case AudioPage:
        for (QComboBox *combo : {form->mikeComboBox, form->systemAudioComboBox}) {
            // The first device in the list serves as the default; an empty list has none to
            // select.
            if (combo->count() > 0)
                combo->setCurrentIndex(0);
        }
        applyAudioPage();
        break;
    case LivePage:
        form->toolShowArgsCheckBox->setChecked(true);
        form->showArgsCheckBox->setChecked(false);
        applyLivePage();
        break;
    case BulletPage:
        // Entry 9 is 100 %. Like the rest of this page's reset, it waits for confirmation.
        form->bulletTransparentComboBox->setCurrentIndex(9);
        showColor(QColor(QStringLiteral("#ffff00")));
        // Set by hand because showColor emits no signal that would mark the page; the combos and
        // the side buttons mark themselves.
        bulletPageChanged = true;
        fontColorChanged = true;
        form->fontComboBox->setCurrentText(QStringLiteral("14"));
        form->left->setChecked(true);
        form->right->setChecked(false);
        break;
    default:
        break;
    }
}

// ---- Applying
// ------------------------------------------------------------------------------------

void SettingDialog::applyChanges()
{
    config_t *config = profile();
    if (!config)
        return;

    if (videoPageChanged) {
        const VideoKeys before(config);
        applyVideoPage();
        // Reached for any edit on the video page. A refusal rolls back the video keys alone: the
        // bitrate is not among them, so a new one stays.
        const int result = main->ApplyVideoSettings();
        if (result != OBS_VIDEO_SUCCESS) {
            // The engine kept its video: the profile keeps describing it, and the host learns
            // that the new size or frame rate did not take.
            before.restore();
            alertdialog alert(this);
            alert.showAlert(result == OBS_VIDEO_CURRENTLY_ACTIVE
                                ? QStringLiteral("正在直播，视频设置未能生效，已保留原来的设置")
                                : QStringLiteral("视频设置未能生效，已保留原来的设置"),
                            nullptr, false);
        }
    }
    if (audioPageChanged)
        applyAudioPage();
    if (livePageChanged)
        applyLivePage();
    if (bulletPageChanged)
        applyBulletPage();

    // Comes after the rollback, so that the profile is saved with the restored video keys. Both
    // saves run even when no page was changed.
    main->SaveProfile();
    main->SaveProject();
}

void SettingDialog::applyVideoPage()
{
    config_t *config = profile();
    const int index = form->resolutionComboBox->currentIndex();
    uint64_t width = 0;
    uint64_t height = 0;
    // The list has at most seven entries, four from the screen, two fixed and perhaps "1920x1080",
    // hence 0 to 6. For "1280x720" the x is at 4, which gives 1280 from the left part and 720 from
    // the rest.
    if (index >= 0 && index <= 6) {
        const QString text = form->resolutionComboBox->currentText();
        const int x = text.indexOf(QLatin1Char('x'));
        width = text.left(x).toULongLong();
        height = text.mid(x + 1).toULongLong();
    }

    // The size and its list index are written together, so that the next load selects the entry
    // the size came from.
    if (form->resolutionComboBox->property(changedProperty).toBool()) {
        config_set_uint(config, "Video", "OutputCX", width);
        config_set_uint(config, "Video", "OutputCY", height);
        config_set_uint(config, "Video", "OutputCType", uint64_t(index));
    }
    if (form->frameComboBox->property(changedProperty).toBool()) {
        config_set_uint(config, "Video", "FPSType", 0);
        config_set_string(config, "Video", "FPSCommon",
                          form->frameComboBox->currentText().toUtf8().constData());
    }
    if (form->codeRateComboBox->property(changedProperty).toBool()) {
        const QString bitrate = form->codeRateComboBox->currentText();
        config_set_string(config, "AdvOut", "FFVBitrate", bitrate.toUtf8().constData());
        // The new bitrate is chosen before the outputs are rebuilt, and both happen before
        // applyChanges resets the video.
        StreamBitrate::choose(main, bitrate.toLongLong());
        main->RebuildOutputs();
    }
}

void SettingDialog::applyAudioPage()
{
    const auto deviceOf = [](const QComboBox *combo) {
        // Returns the bytes by value: the temporary lives until the call it is passed to has
        // ended, so its constData() must not be kept in a variable. With nothing selected the id
        // is an empty string, not null.
        return combo->currentIndex() < 0 ? QByteArray() : combo->currentData().toString().toUtf8();
    };
    // Both devices are applied even when just one was edited, since this page has a single flag
    // and the reset calls this method directly.
    main->ApplyAudioDevice(EngineIds::OutputAudioSourceId(),
                           deviceOf(form->systemAudioComboBox).constData(), "系统声音", 1);
    main->ApplyAudioDevice(EngineIds::InputAudioSourceId(),
                           deviceOf(form->mikeComboBox).constData(), "麦克风", 3);
    main->SaveProject();
}

void SettingDialog::applyLivePage()
{
    config_t *config = profile();
    const bool onTool = form->toolShowArgsCheckBox->isChecked();
    const bool onDesktop = form->showArgsCheckBox->isChecked();
    config_set_bool(config, "Live", "ShowArgsOnTool", onTool);
    config_set_bool(config, "Live", "ShowArgsOnDesktop", onDesktop);
    // The bars follow at once, so a reset of this page shows its effect while the dialog is still
    // open.
    if (onTool)
        main->ShowToolStatusBar();
    else
        main->HideToolStatusBar();
    if (onDesktop)
        main->ShowLiveArgs();
    else
        main->HideLiveArgs();
    main->SaveProject();
}

void SettingDialog::applyBulletPage()
{
    config_t *config = profile();
    if (form->bulletTransparentComboBox->property(changedProperty).toBool()) {
        config_set_int(
            config, "Bullet", "Transparency",
            SettingChoices::transparencyOf(form->bulletTransparentComboBox->currentText()));
    }
    if (fontColorChanged) {
        // name() gives "#rrggbb" without alpha; opacity is stored separately under "Transparency".
        config_set_string(
            config, "Bullet", "FontColor",
            form->colorButton->palette().color(QPalette::Button).name().toUtf8().constData());
    }
    if (fontSizeChanged)
        config_set_int(config, "Bullet", "FontSize", form->fontComboBox->currentText().toInt());
    if (locationChanged)
        config_set_bool(config, "Bullet", "Location", locationGroup->checkedId() == 1);
    // Has to come after the writes above, as it reads the overlay's values back from this
    // configuration.
    loadBulletSettings(config);
}
