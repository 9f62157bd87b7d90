#pragma once

#include "studio/SignalContainer.h"

#include <QAbstractItemDelegate>
#include <QByteArray>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QString>

#include <obs.hpp>
#include <util/config-file.h>

#include <memory>
#include <string>
#include <vector>

namespace Ui {
class mainwindow;
}

class BasicOutputHandler;
class BulletScreen;
class LiveArgs;
class OBSBasicStatusBar;
class PropertiesDialog;
class QListWidgetItem;
class QSlider;
class RoomChannelsDialog;

// The studio's main window and the hub of the running studio: it holds the profile configuration,
// the stream service, the output handler, the engine signal connections, the faders and the scene
// references. The application object creates it at the first successful sign-in, starts the engine
// and runs InitEngine() once; a logout hides it and the next sign-in shows it again.
//
// Engine callbacks reach the slots by name (QMetaObject::invokeMethod), so slot names and argument
// types are part of the interface.
class mainwindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit mainwindow(QWidget *parent = nullptr);
    ~mainwindow() override;

    // ---- Engine set-up and profile persistence ----------------------------------------------
    // Runs once after the engine started; throws a message text (const char *) on failure.
    void InitEngine();
    // Releases the engine state and writes the window state to "global.ini". Runs once: from the
    // destructor, or earlier when the login window closes after a logout.
    void ShutdownEngine();

    // The profile's "basic.ini"; null when the engine set-up did not get that far.
    config_t *ProfileConfig() const { return profileConfig; }
    // "<profiles>/<ProfileDir>[/<file>]" into path; the length, or a value below 1 on failure.
    int ProfileFilePath(char *path, size_t size, const char *file) const;
    bool LoadProfileConfig();
    bool SetProfileDefaults();
    bool ApplyAudioSettings();
    void ApplyAudioDevice(const char *sourceId, const char *deviceId, const char *name,
                          int channel);
    int ApplyVideoSettings();
    void ReadFrameRate(uint32_t &num, uint32_t &den) const;
    void CommonFrameRate(uint32_t &num, uint32_t &den) const;
    void RebuildOutputs();
    void AddModulePaths();
    void LoadModules();

    obs_service_t *StreamService();
    bool InitStreamService();
    bool LoadStreamService();
    // Points the stream service at the push address, in memory only: the address is a credential
    // and is never written to "service.json" nor logged.
    void SetPushUrl(const std::string &url);

    void LoadSceneCollection(const char *path);
    void SaveSceneCollection(const char *path);
    obs_data_t *BuildSceneCollectionData(obs_data_array_t *sceneOrder, obs_source_t *currentScene,
                                         obs_source_t *programScene);
    void MakeDefaultScene(bool firstRun);
    void AddDefaultAudioDevices();
    // The scene-collection file of global.ini [Basic] "SceneCollectionFile"; empty on failure.
    std::string SceneCollectionPath() const;

    // True while the output handler pushes a stream; false without a handler.
    bool IsStreamActive() const;

    // ---- Scenes (the parts the engine set-up needs) ----------------------------------------
    OBSScene CurrentScene() const;
    void HookEngineSignals();
    void MakeSceneCurrent(obs_source_t *source);
    void ShowSceneSources(obs_scene_t *scene);
    void RemoveAllSources();
    void ClearSourceList();
    void AddSourceRow(obs_sceneitem_t *item);

    // ---- Preview ------------------------------------------------------------------------------
    void CreateEditingShapes();
    void FitPreview(int baseWidth, int baseHeight);
    static void DrawPreview(void *data, uint32_t cx, uint32_t cy);
    void DrawPreviewBackground(float width, float height);

    // ---- Window -------------------------------------------------------------------------------
    // Closes both volume pop-ups; the central widget calls it on any press.
    void HideVolumeSliders();
    void SetAddSourcePanelOpen(bool open);
    bool IsAddSourcePanelOpen() const { return addSourcePanelOpen; }
    bool IsFullScreenMode() const { return fullScreenMode; }
    // The output size follows the primary screen unless [Video] "OutputCType" says otherwise.
    void FollowPrimaryScreen();
    // Grows the window by one pixel on every side, as each show does. The growth is remembered so
    // that the saved geometry stays the host's own (the window does not creep from run to run).
    void GrowByOnePixel();
    void RequestAvatar();

    // The version check: fetches "<update server>/Version" and hands the result to receiver's
    // slot checkUpdateFinished(int, QByteArray, QString). The login window uses it too.
    static void runVersionCheck(QObject *receiver);
    // Line 1 of the version file is the newest version; line 2 exactly "true" makes it mandatory.
    static void parseVersionFile(const QByteArray &bytes, QString &version, bool &forced);

signals:
    void quit();
    void showLoginWindow();
    void RenameSourceItem();

public slots:
    // StartStreaming .. StreamingReconnect: going live declares them here.
    void on_closeBtn_clicked();
    void on_maxBtn_clicked();
    void on_miniBtn_clicked();
    void on_myRoomLink_clicked();
    // on_settingBtn_clicked, on_startLiveBtn_clicked and the source slots: declared by their code.
    // The settings dialog, then the overlay takes the settings it may have changed.
    void on_settingBtn_clicked();
    void on_audioBtn_clicked();
    void on_mikeBtn_clicked();
    void on_leftTopButton_clicked();
    void onToggleSwitchToggled(bool checked);
    void onPrimaryScreenChanged();
    void audioVolSliderChanged(int vol);
    void mikeVolSliderChanged(int vol);
    void showAudioVolumeSlider();
    void hideAudioVolumeSlider();
    void showMikeVolumeSlider();
    void hideMikeVolumeSlider();
    void updateActionTriggered();
    void logoutActionTriggered();
    void checkUpdateFinished(int code, QByteArray byteArray, QString url);
    void receiveShow();
    void SaveProjectDeferred();
    void SaveProject();
    void SaveProjectNow();
    void AddScene(OBSSource source);
    void AddSceneItem(OBSSceneItem item);
    void RenameSources(QString newName, QString prevName);
    void ActivateAudioSource(OBSSource source);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void logoutConfirmed(bool whileLive);
    void fitPreviewToVideo();

public:
    // Members by the names the rest of the studio uses; reached directly by its code.
    std::unique_ptr<Ui::mainwindow> form;
    QSlider *audioVolumeSlider = nullptr;
    QSlider *mikeVolumeSlider = nullptr;
    QPointer<PropertiesDialog> pickerDialog;
    QPointer<RoomChannelsDialog> roomChooser;
    bool addSourcePanelOpen = false;
    bool fullScreenMode = false;
    int chatReconnectCount = 0;
    config_t *profileConfig = nullptr;
    bool selectionSyncActive = false;
    int previewLeft = 0;
    int previewTop = 0;
    int previewWidth = 0;
    int previewHeight = 0;
    float previewZoom = 0.0f;
    OBSService streamService;
    std::vector<std::shared_ptr<OBSSignal>> engineSignals;
    // Created by RebuildOutputs once the output handlers exist; null until then.
    BasicOutputHandler *outputHandler = nullptr;
    OBSWeakSource currentSceneRef;
    OBSWeakSource programSceneRef;
    obs_fader_t *desktopFader = nullptr;
    QMap<QString, obs_fader_t *> mediaFaders;
    obs_fader_t *mikeFader = nullptr;
    gs_vertbuffer_t *boxShape = nullptr;
    gs_vertbuffer_t *leftEdgeShape = nullptr;
    gs_vertbuffer_t *topEdgeShape = nullptr;
    gs_vertbuffer_t *rightEdgeShape = nullptr;
    gs_vertbuffer_t *bottomEdgeShape = nullptr;
    gs_vertbuffer_t *handleShape = nullptr;
    bool editPropertiesOn = false;
    bool sceneDuplicationOn = true;
    bool swapScenesOn = true;
    int saveBlockCounter = 1;
    bool previewOn = true;
    bool collectionChanged = false;
    QListWidgetItem *sceneEntry = nullptr;
    // guestAccount (the live chat's guest AccountInfo) joins here with the platform session.
    BulletScreen *bulletScreen = nullptr;
    OBSBasicStatusBar *liveStatusBar = nullptr;
    LiveArgs *liveArgs = nullptr;

private:
    bool engineShutDown = false;
    bool firstShowDone = false;
    int showGrowth = 0; // pixels added on every side by the shows so far
};
