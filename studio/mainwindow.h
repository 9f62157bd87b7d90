#pragma once

#include "session/AccountInfo.h"
#include "studio/LiveState.h"
#include "studio/SignalContainer.h"
#include "studio/sources/SourceFileWatch.h"
#include "widgets/FullScreenWindow.h"

#include <QAbstractItemDelegate>
#include <QByteArray>
#include <QMainWindow>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QString>

#include <obs.hpp>
#include <util/config-file.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class mainwindow;
}
namespace google::protobuf {
class Message;
}

class BasicOutputHandler;
class BulletScreen;
class LiveArgs;
class OBSBasicStatusBar;
class PropertiesDialog;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QSlider;
class RoomChannelsDialog;
class alertdialog;

// The studio's main window and the hub of the running studio: it holds the profile configuration,
// the stream service, the output handler, the engine signal connections, the faders and the scene
// references. The application object creates it at the first successful sign-in, starts the engine
// and runs InitEngine() once; a logout hides it and the next sign-in shows it again.
//
// Engine callbacks reach the slots by name (QMetaObject::invokeMethod), so slot names and argument
// types are part of the interface.
//
// Its code lies in one file per concern: mainwindow.cpp (construction, the window and its chrome:
// volume, account menu, settings), mainwindow_engine.cpp (engine set-up, stream service, scene
// collection, shutdown), mainwindow_sources.cpp (scenes, source list, capture buttons, source
// dialogs), mainwindow_preview.cpp, mainwindow_live.cpp (going live, stream output, statistics)
// and mainwindow_chat.cpp (the live chat session).
class mainwindow : public QMainWindow, public FullScreenWindow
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
    // Saves "basic.ini" (see saveConfigSafely); a failure is told to the host once. False when
    // nothing was written.
    bool SaveProfile();
    // "<profiles>/<ProfileDir>[/<file>]" into path; the length, or a value below 1 on failure.
    int ProfileFilePath(char *path, size_t size, const char *file) const;
    bool LoadProfileConfig();
    bool SetProfileDefaults();
    bool ApplyAudioSettings();
    void ApplyAudioDevice(const char *sourceId, const char *deviceId, const char *name,
                          int channel);
    int ApplyVideoSettings();
    // The resets of the engine set-up: with the profile's values, or, when the engine refuses
    // them, with the defaults of the refused keys only (warning.log names them); the host's other
    // values stay.
    bool ApplyAudioSettingsOrDefaults();
    int ApplyVideoSettingsOrDefaults();
    void ReadFrameRate(uint32_t &num, uint32_t &den) const;
    void CommonFrameRate(uint32_t &num, uint32_t &den) const;
    void RebuildOutputs();
    void AddModulePaths();
    void LoadModules();

    obs_service_t *StreamService();
    bool InitStreamService();
    bool LoadStreamService();
    // Points the stream service at the push address, in memory only: the address is a credential
    // and is never written to "service.json" nor logged. "rtmp://host/app/stream" becomes the
    // server "rtmp://host/app" and the key "stream".
    void SetPushUrl(const std::string &url);

    void LoadSceneCollection(const char *path);
    // False, with the host told (once), when the file keeps its old content.
    bool SaveSceneCollection(const char *path);
    obs_data_t *BuildSceneCollectionData(obs_data_array_t *sceneOrder, obs_source_t *currentScene,
                                         obs_source_t *programScene);
    void MakeDefaultScene(bool firstRun);
    void AddDefaultAudioDevices();
    // The scene-collection file of global.ini [Basic] "SceneCollectionFile"; empty on failure.
    std::string SceneCollectionPath() const;

    // True while the output handler pushes a stream; false without a handler.
    bool IsStreamActive() const;

    // ---- Scenes and the source list ----------------------------------------------------------
    // The scene of the scene entry, referenced; null when there is none. GUI thread.
    OBSScene CurrentScene() const;
    void HookEngineSignals();
    void MakeSceneCurrent(obs_source_t *source);
    void ShowSceneSources(obs_scene_t *scene);
    void RemoveAllSources();
    void ClearSourceList();
    // Rows show the scene's items in reverse scene order: row 0 is the topmost item.
    void AddSourceRow(obs_sceneitem_t *item);
    void MoveSourceRow(obs_sceneitem_t *item, int sceneIndex);
    // Row of the item's first occurrence in the list; -1 when it has none.
    int SourceRowOf(obs_sceneitem_t *item) const;
    QListWidgetItem *SelectedSourceRow() const;
    // The scene's items in scene order (bottom first), referenced.
    static std::vector<OBSSceneItem> SceneItemsOf(obs_scene_t *scene);
    static OBSSceneItem RowSceneItem(const QListWidgetItem *row);
    OBSSceneItem SelectedSceneItem() const;
    // Renames source to name unless the name is unchanged, empty or taken by another source, in
    // which case the current row's text goes back to the old name.
    void ApplySourceName(QListWidget *list, obs_source_t *source, const std::string &name);
    // The row context menu, or null when no row lies at point (list coordinates).
    QMenu *BuildSourceMenu(const QPoint &point);

    // Opens the dialog of the source's kind: add mode creates the source's scene item on
    // confirmation, edit mode changes an existing one. Tests replace the dialogs with an opener.
    using SourceDialogOpener =
        std::function<void(mainwindow *window, OBSSource source, const QString &sourceId,
                           const QString &pickerLabel, bool editing)>;
    static void setSourceDialogOpener(SourceDialogOpener opener);
    void OpenSourceDialog(OBSSource source, const QString &sourceId, bool editing);
    // The device, window and monitor picker, closing one still open first.
    void OpenPickerDialog(OBSSource source, const QString &sourceId, const QString &label,
                          bool editing);
    // The picker's label for a source kind ("显示器：", "窗口：" ...), empty for kinds without a
    // picker; window capture is labelled differently when editing.
    static QString PickerLabel(const QString &sourceId, bool editing);
    // The capture buttons: an unused source of the kind, or a new one named after the id, in its
    // dialog. Nothing without a current scene or when the engine lacks the kind.
    void AddSourceOfKind(const char *sourceId);

    // ---- Preview ------------------------------------------------------------------------------
    void CreateEditingShapes();
    void FitPreview(int baseWidth, int baseHeight);
    static void DrawPreview(void *data, uint32_t cx, uint32_t cy);
    // Called by DrawPreview: the whole canvas black before the scene is drawn.
    void DrawPreviewBackground(float width, float height);
    // The engine draws the preview only while it can be seen: the scene has sources and the
    // window is shown and not minimised.
    void UpdatePreviewDrawing();

    // ---- Window -------------------------------------------------------------------------------
    // Closes both volume pop-ups; the central widget calls it on any press.
    void HideVolumeSliders();
    void SetAddSourcePanelOpen(bool open);
    bool IsAddSourcePanelOpen() const { return addSourcePanelOpen; }
    bool IsFullScreenMode() const override { return fullScreenMode; }
    // The output size follows the primary screen unless [Video] "OutputCType" says otherwise.
    void FollowPrimaryScreen();
    // Grows the window by one pixel on every side, as each show does. The growth is remembered so
    // that the saved geometry stays the host's own (the window does not creep from run to run).
    void GrowByOnePixel();
    void RequestAvatar();
    // Shows the downloaded avatar, or the placeholder when the bytes are no picture or one larger
    // than 4096x4096.
    void ShowAvatar(const QByteArray &bytes);

    // ---- Going live and the live chat session -----------------------------------------------
    // Runs the room chooser; true when no room was chosen.
    bool ChooseRoom(std::string &roomId);
    // Asks the platform to open the room for the signed-in host, on the thread pool.
    void GoToLive(const std::string &roomId);
    // The chat session failed: up to three silent new connections (and no more than ten in ten
    // minutes, however often the room is entered), then the host is asked.
    void ReconnectChatServer();
    // The host's message for a stop code of the stream output.
    static QString StopCodeMessage(int code);
    // The overlay line of a room broadcast (business type and message); empty when the broadcast
    // makes none: no message, another type, a gift of another room than roomId, a paid gift
    // without hits. Runs on the socket library's threads.
    static QString BroadcastLine(int type, const google::protobuf::Message *message,
                                 const std::string &roomId);

signals:
    void quit();
    // The host logged out, or must sign in again: the application object opens the login window.
    void showLoginWindow();
    void RenameSourceItem();

public slots:
    void on_closeBtn_clicked();
    void on_maxBtn_clicked() override;
    void on_miniBtn_clicked();
    void on_myRoomLink_clicked();
    void on_startLiveBtn_clicked();
    void StreamingReconnect();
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
    void RemoveSceneItem(OBSSceneItem item);
    void ReorderSources(OBSScene scene);
    void SelectSceneItem(OBSScene scene, OBSSceneItem item, bool select);
    void RenameSources(QString newName, QString prevName);
    void SourceNameEdited(QWidget *editor, QAbstractItemDelegate::EndEditHint endHint);
    void ActivateAudioSource(OBSSource source);
    void on_sources_itemSelectionChanged();
    void on_sources_itemDoubleClicked(QListWidgetItem *row);
    void on_sources_customContextMenuRequested(const QPoint &point);
    void editSouceListItem();
    void on_addSourceBtn_clicked();
    void on_reduceSourceBtn_clicked();
    void on_upSourceBtn_clicked();
    void on_downSourceBtn_clicked();
    void on_screenCaptureBtn_clicked();
    void on_windowCaptureBtn_clicked();
    void on_videoCaptureBtn_clicked();
    void on_pictureCaptureBtn_clicked();
    void on_textCaptureBtn_clicked();
    void on_movieCaptureBtn_clicked();
    void on_screenCaptureBtnPop_clicked();
    void on_windowCaptureBtnPop_clicked();
    void on_videoCaptureBtnPop_clicked();
    void on_pictureCaptureBtnPop_clicked();
    void on_textCaptureBtnPop_clicked();
    void on_movieCaptureBtnPop_clicked();

    // ---- Stream output and live statistics ---------------------------------------------------
    // The output handler's engine signals arrive here by name, queued on the GUI thread.
    void StartStreaming();
    void StopStreaming();
    void StreamingStart();
    void StreamingStop(int errorcode);
    void StreamDelayStarting(int sec);
    void StreamDelayStopping(int sec);
    // The statistics strips on request (after the "Live" settings changed).
    void ShowToolStatusBar();
    void HideToolStatusBar();
    void ShowLiveArgs();
    void HideLiveArgs();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // "确认退出？", asked by the close button and the desktop's close: true when confirmed.
    bool confirmQuit();
    void logoutConfirmed(bool whileLive);

    // Going live: results on the GUI thread; request is GoToLive's number for the result, url the
    // push address of its reply.
    void onGoToLiveSucceeded(int request, const std::string &roomId, const std::string &url);
    void onGoToLiveFailed(int request, int status, const std::string &message);
    void returnToLoginConfirmed();
    void stopLiveConfirmed();
    void reconnectLiveConfirmed();
    // A restart or the host's "重连": connect runs after delay unless the host stops meanwhile;
    // the start button says that the stream is reconnecting.
    void connectAgainLater(std::chrono::milliseconds delay, std::function<void()> connect);

    // The live chat session; session is the number of the session a result belongs to.
    // A new chat session; one that is not an automatic reconnect (a stream start, the host's
    // "重连") also forgets the reconnects counted so far.
    void connectChatServer(bool reconnecting = false);
    void endChatSession();
    void onChatServerConnected(quint64 session);
    void onGuestSignedIn(quint64 session);
    void onRoomEntered(quint64 session);
    void onChatSocketClosed(quint64 session, int status);
    // The result of one chat step (sign-in, room entry): on the GUI thread, while the session is
    // current, a failure reconnects and a success runs next.
    using ChatStepCallback = std::function<void(const int &status, const std::string &message)>;
    ChatStepCallback chatStep(quint64 session, const QString &failureLine,
                              void (mainwindow::*next)(quint64));
    // The output streams, starts or is being closed: the host can only stop.
    bool streamBusy() const;
    // [Live] "ShowArgsOnTool" / "ShowArgsOnDesktop"; false without a profile.
    bool liveKey(const char *key) const;
    void showLiveStatistics();
    void hideLiveStatistics();
    // The statistics end with the stream: detach the bar, hide both as the "Live" keys say.
    void endLiveStatistics();
    // The stream has ended for good (a stop, a failure, a start the output refused): the button
    // and the statistics return to idle; a failure the host did not ask for is reported.
    void streamEnded(int errorcode);
    // The stream has ended for good: "您正在直播，是否停止？", when it still waits for an answer,
    // closes without running its confirm.
    void closeStopQuestion();
    void fitPreviewToVideo();
    // Page, preview display and preview visibility follow the row count.
    void UpdateSourcePage();

public:
    // Members by the names the rest of the studio uses; reached directly by its code.
    std::unique_ptr<Ui::mainwindow> form;
    QSlider *audioVolumeSlider = nullptr;
    QSlider *mikeVolumeSlider = nullptr;
    QPointer<PropertiesDialog> pickerDialog;
    QPointer<RoomChannelsDialog> roomChooser;
    // The stop question while it waits for the host's answer.
    QPointer<alertdialog> stopQuestion;
    // Keeps the sources' files usable while they are loaded (SourceFileWatch.h).
    SourceFileWatch *sourceFileWatch = new SourceFileWatch(this);
    bool addSourcePanelOpen = false;
    bool fullScreenMode = false;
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
    // What the draw callback reads on the engine's graphics thread: previewStateLock guards the
    // preview geometry (previewLeft .. previewZoom) and drawScene, the current scene for drawing,
    // which the GUI thread replaces with the scene entry.
    QMutex previewStateLock;
    OBSScene drawScene;
    // The live chat session's account; filled before each guest sign-in. guestAccountMutex.
    AccountInfo guestAccount;
    QMutex guestAccountMutex;
    // The way to being live: the host's intent, the go-live request, the output's start and
    // stop, restarts and the chat sessions with their reconnects.
    LiveState live;
    BulletScreen *bulletScreen = nullptr;
    OBSBasicStatusBar *liveStatusBar = nullptr;
    LiveArgs *liveArgs = nullptr;
    // Test seam: sees every line just after the overlay took it (GUI thread).
    std::function<void(const QString &)> bulletObserver;

private:
    bool engineShutDown = false;
    bool firstShowDone = false;
    int showGrowth = 0; // pixels added on every side by the shows so far
};
