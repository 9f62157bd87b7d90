#pragma once

#include <QDialog>

#include <obs.h>
#include <util/config-file.h>

#include <memory>

namespace Ui {
class SettingDialog;
}
class QButtonGroup;
class QColor;
class QComboBox;
class mainwindow;

// The host's settings: video (output size, frame rate, bitrate), audio devices, the live
// statistics strips and the overlay's look, on four pages of the profile's "basic.ini". Every
// control the host changes is marked; "确认" writes only the marked pages and has the main window
// apply them. Each opening reads the stored values afresh.
//
// While a stream is active the video and audio controls, and their pages' resets, are locked: the
// engine cannot reset its video with outputs running, and swapping an audio source would cut the
// stream's sound. Without a started engine (no profile configuration) nothing can be stored, so
// the pages, "确认" and "恢复默认设置" are disabled and only "退出" works.
class SettingDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SettingDialog(QWidget *parent = nullptr);
    ~SettingDialog() override;

private slots:
    void on_quitButton_clicked();
    void on_confirmButton_clicked();
    void on_resetSetButton_clicked();
    void videoChangedResolution();
    void videoChanged();
    void outputsChanged();
    void audioChanged();
    void liveChanged();
    void on_colorButton_clicked();
    void bulletChangedTransparency();
    void bulletFontSizeChanged();
    void bulletLocationChanged(int id, bool checked);

private:
    config_t *profile() const;
    void markSender();

    void loadVideoPage();
    void showStreamBitrate(int64_t kbps);
    void loadAudioPage();
    void fillDeviceList(QComboBox *combo, obs_properties_t *properties, uint32_t channel);
    void loadLivePage();
    void loadBulletPage();
    void showColor(const QColor &color);

    void applyChanges();
    void applyVideoPage();
    void applyAudioPage();
    void applyLivePage();
    void applyBulletPage();

    mainwindow *main;
    std::unique_ptr<Ui::SettingDialog> form;
    QButtonGroup *locationGroup;
    bool loading = true;
    bool videoPageChanged = false;
    bool audioPageChanged = false;
    bool livePageChanged = false;
    bool bulletPageChanged = false;
    bool fontColorChanged = false;
    bool fontSizeChanged = false;
    bool locationChanged = false;
};
