// The main window's going live (the host's start and stop, the go-live request) and the stream
// output with its live statistics. Their state and its transitions: LiveState.

#include "studio/mainwindow.h"

#include "base/MessageHandler.h"
#include "base/PostToGuiThread.h"
#include "session/PlatformRequests.h"
#include "session/RoomChannelsDialog.h"
#include "session/SessionData.h"
#include "studio/mainwindow_p.h"
#include "studio/output/BasicOutputHandler.h"
#include "studio/overlay/BulletScreen.h"
#include "studio/statistics/LiveArgs.h"
#include "studio/statistics/OBSBasicStatusBar.h"
#include "ui_mainwindow.h"
#include "widgets/alertdialog.h"

#include <QDebug>
#include <QMutexLocker>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

// Going live
// ================================================================================================

namespace {

// Go-live requests run one at a time: each result adapter writes the shared push addresses
// before its result reaches the GUI thread, so a forgotten request (logout, then a new go-live)
// that answered late could otherwise overwrite the current request's addresses before they are
// read.
QMutex goLiveRequestLock;

// The push address without its path, which carries the stream's credential.
QString pushAddressForLog(const std::string &url)
{
    return QUrl(QString::fromStdString(url))
        .toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                  QUrl::RemoveFragment);
}

} // namespace

QString mainwindow::StopCodeMessage(int code)
{
    // The engine's stop codes (obs-defs.h). OBS_OUTPUT_DISCONNECTED never gets here: it leads to
    // the reconnect offer. An encoder error (-8 in this engine) is a stream failure like any other.
    switch (code) {
    case OBS_OUTPUT_BAD_PATH:
        return QStringLiteral("无效的推流地址");
    case OBS_OUTPUT_CONNECT_FAILED:
        return QStringLiteral("连接推流服务器失败");
    case OBS_OUTPUT_INVALID_STREAM:
        return QStringLiteral("非法的流");
    case OBS_OUTPUT_DISCONNECTED:
        return QStringLiteral("您已与服务端断开连接");
    default:
        return QStringLiteral("推流发生异常");
    }
}

void mainwindow::on_startLiveBtn_clicked()
{
    if (live.goLivePending)
        return;
    // Without an output handler (it could not be built) there is nothing to go live with.
    if (!outputHandler) {
        alertdialog alert(this);
        alert.showAlert(StopCodeMessage(OBS_OUTPUT_ERROR), nullptr, true);
        return;
    }
    // Live, or (re)starting after a stop code: the host can only stop.
    if (streamBusy()) {
        alertdialog alert(this);
        stopQuestion = &alert;
        alert.showAlert(
            QStringLiteral("您正在直播，是否停止？"), [this] { stopLiveConfirmed(); }, true);
        return;
    }
    std::string roomId;
    if (!ChooseRoom(roomId))
        GoToLive(roomId);
}

bool mainwindow::ChooseRoom(std::string &roomId)
{
    if (roomChooser)
        roomChooser->close();
    roomChooser = new RoomChannelsDialog(this);
    roomChooser->setModal(true);
    roomChooser->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    roomChooser->setAttribute(Qt::WA_TranslucentBackground);
    roomChooser->exec();
    roomId.clear();
    if (roomChooser) {
        roomId = roomChooser->chosenRoomId;
        roomChooser->deleteLater();
    }
    return roomId.empty();
}

void mainwindow::GoToLive(const std::string &roomId)
{
    setStartButton(form->startLiveBtn, QStringLiteral("正在连接"), false);
    if (bulletScreen)
        bulletScreen->showConnecting();
    qDebug().noquote()
        << QStringLiteral("开始GoToLive，roomId:%1").arg(QString::fromLocal8Bit(roomId.c_str()));

    const int request = live.goLiveRequested();
    const AccountInfo host = currentUserSnapshot();
    const std::string uuid = host.getUuid();
    const std::string ticket = host.getAccessToken();
    QPointer<mainwindow> self(this);
    QThreadPool::globalInstance()->start([self, roomId, uuid, ticket, request] {
        QMutexLocker locker(&goLiveRequestLock);
        requestGoToLive(roomId, uuid, ticket,
                        [self, roomId, request](const int &status, const std::string &message) {
                            // This request's own addresses, taken while no other can write them.
                            const std::string url =
                                !preferredPushUrl.empty() ? preferredPushUrl : defaultPushUrl;
                            postToGuiThread([self, roomId, request, status, message, url] {
                                if (!self)
                                    return;
                                if (status != 0)
                                    self->onGoToLiveFailed(request, status, message);
                                else
                                    self->onGoToLiveSucceeded(request, roomId, url);
                            });
                        });
    });
}

void mainwindow::onGoToLiveSucceeded(int request, const std::string &roomId, const std::string &url)
{
    if (url.empty()) {
        // Without a push address the stream would go to whatever the service held before.
        onGoToLiveFailed(request, 3, "获取推流地址失败，请稍后重试");
        return;
    }
    // A result the host no longer waits for (stopped, logged out, closed) goes nowhere.
    if (!live.goLiveSucceeded(request))
        return;
    setLiveRoomId(roomId);
    SetPushUrl(url);
    StartStreaming();
    qDebug().noquote()
        << QStringLiteral("%1：开播成功，推流地址：%2").arg(0).arg(pushAddressForLog(url));
    form->myRoomLink->show();
}

void mainwindow::onGoToLiveFailed(int request, int status, const std::string &message)
{
    if (!live.goLiveFailed(request))
        return;
    closeStopQuestion();
    alertdialog alert(this);
    alertdialog::Function confirm;
    if (status == 1001)
        confirm = [this] {
            returnToLoginConfirmed();
        };
    alert.showAlert(QString::fromLocal8Bit(message.c_str()), confirm, true);
    if (bulletScreen)
        bulletScreen->showConnectionResult(false);
    qDebug().noquote() << QStringLiteral("%1：开播失败，%2")
                              .arg(status)
                              .arg(QString::fromLocal8Bit(message.c_str()));
    setStartButton(form->startLiveBtn, QStringLiteral("开始直播"), true);
}

void mainwindow::returnToLoginConfirmed()
{
    loggedInAccount.clear();
    emit showLoginWindow();
    hide();
}

void mainwindow::stopLiveConfirmed()
{
    // A connection waiting to be made again has no output to report a stop: idle at once.
    if (live.forgetGoLive())
        setStartButton(form->startLiveBtn, QStringLiteral("开始直播"), true);
    form->myRoomLink->hide();
    StopStreaming();
    setLiveRoomId(std::string());
    endChatSession();
}

void mainwindow::reconnectLiveConfirmed()
{
    StopStreaming();
    const std::string roomId = liveRoomIdCopy();
    if (roomId.empty())
        return;
    // Asked at once, the ingest may still hold the dropped connection and refuse the stream.
    connectAgainLater(live.reconnectDelay(1), [this, roomId] { GoToLive(roomId); });
}

void mainwindow::connectAgainLater(std::chrono::milliseconds delay, std::function<void()> connect)
{
    // The host can still stop meanwhile (the stop confirmation), which cancels the wait.
    setStartButton(form->startLiveBtn, QStringLiteral("正在重连"), true);
    const int ticket = live.reconnectScheduled();
    QTimer::singleShot(delay, this, [this, ticket, connect = std::move(connect)] {
        if (live.reconnectDue(ticket))
            connect();
    });
}

void mainwindow::StreamingReconnect()
{
    closeStopQuestion();
    setStartButton(form->startLiveBtn, QStringLiteral("开始直播"), true);
    form->myRoomLink->hide();
    live.reconnectOffered();
    StopStreaming();
    endChatSession();
    alertdialog alert(this);
    alert.showAlertWithButton(
        QStringLiteral("您已与服务端断开连接"), [this] { reconnectLiveConfirmed(); }, nullptr, true,
        QStringLiteral("重连"));
}

// ================================================================================================
// Stream output and live statistics
// ================================================================================================

bool mainwindow::liveKey(const char *key) const
{
    return profileConfig && config_get_bool(profileConfig, "Live", key);
}

void mainwindow::StartStreaming()
{
    live.streamRequested();
    SaveProject();
    // Without a handler (the engine set-up stopped early) there is nothing to go live with.
    const bool accepted = outputHandler && outputHandler->beginStream(StreamService());
    live.startAccepted(accepted);
    if (accepted)
        return;
    const char *error = outputHandler ? obs_output_get_last_error(outputHandler->streamOutput)
                                      : "no output handler";
    qWarning().noquote() << QStringLiteral("the stream output did not start: %1")
                                .arg(maskPushAddresses(QString::fromUtf8(error ? error : "")));
    streamEnded(OBS_OUTPUT_ERROR);
}

void mainwindow::StopStreaming()
{
    live.stopRequested();
    SaveProject();
    if (IsStreamActive())
        outputHandler->endStream();
    endLiveStatistics();
}

void mainwindow::StreamingStart()
{
    if (!live.streamStarted(LiveState::Clock::now())) {
        // Stopped or logged out while the output connected: it does not stay live.
        StopStreaming();
        return;
    }
    setStartButton(form->startLiveBtn, QStringLiteral("停止直播"), true);
    // Every stream start, restarts included, opens a new chat session.
    connectChatServer();
    if (liveStatusBar && outputHandler)
        liveStatusBar->AttachStreamOutput(outputHandler->streamOutput);
    showLiveStatistics();
}

bool mainwindow::streamBusy() const
{
    return live.busy(IsStreamActive());
}

void mainwindow::StreamingStop(int errorcode)
{
    // The data capture has ended here (the handler holds the stop back until then). A failed
    // output may still hold its connection to the ingest, though, and the ingest refuses a second
    // publisher of the stream: the connection is closed first, and the stop is handled once that
    // close has stopped the output again, so that a restart or a new go-live finds it idle.
    switch (live.streamStopped(errorcode, outputHandler != nullptr, LiveState::Clock::now())) {
    case LiveState::StopStep::CloseFirst:
        outputHandler->abortStream();
        return;
    case LiveState::StopStep::Restart:
        connectAgainLater(live.reconnectDelay(live.streamRestartCount), [this] {
            SetPushUrl(defaultPushUrl);
            StartStreaming();
            if (live.hostWantsLive) // not when the output refused the start
                form->myRoomLink->show();
        });
        return;
    case LiveState::StopStep::OfferReconnect:
        StreamingReconnect();
        return;
    case LiveState::StopStep::End:
        streamEnded(errorcode);
        return;
    }
}

void mainwindow::streamEnded(int errorcode)
{
    closeStopQuestion();
    const bool failed = live.streamEnded(errorcode);
    setStartButton(form->startLiveBtn, QStringLiteral("开始直播"), true);
    endLiveStatistics();
    if (!failed)
        return;
    alertdialog alert(this);
    alert.showAlert(StopCodeMessage(errorcode), nullptr, true);
}

void mainwindow::closeStopQuestion()
{
    // Left standing, its confirm would stop a stream that is no longer there.
    if (stopQuestion)
        stopQuestion->reject();
}

void mainwindow::StreamDelayStarting(int)
{
    setStartButton(form->startLiveBtn, QStringLiteral("停止直播"), true);
    showLiveStatistics();
}

void mainwindow::StreamDelayStopping(int)
{
    setStartButton(form->startLiveBtn, QStringLiteral("开始直播"), true);
    hideLiveStatistics();
}

void mainwindow::showLiveStatistics()
{
    if (liveKey("ShowArgsOnTool") && liveStatusBar)
        liveStatusBar->show();
    if (liveKey("ShowArgsOnDesktop") && liveArgs)
        liveArgs->show();
}

void mainwindow::hideLiveStatistics()
{
    if (liveKey("ShowArgsOnTool") && liveStatusBar)
        liveStatusBar->hide();
    if (liveKey("ShowArgsOnDesktop") && liveArgs)
        liveArgs->hide();
}

void mainwindow::endLiveStatistics()
{
    if (liveStatusBar)
        liveStatusBar->DetachStreamOutput();
    hideLiveStatistics();
}

void mainwindow::ShowToolStatusBar()
{
    if (liveStatusBar && IsStreamActive())
        liveStatusBar->show();
}

void mainwindow::HideToolStatusBar()
{
    if (liveStatusBar)
        liveStatusBar->hide();
}

void mainwindow::ShowLiveArgs()
{
    if (liveArgs && IsStreamActive()) {
        liveArgs->show();
        liveArgs->repaint();
    }
}

void mainwindow::HideLiveArgs()
{
    if (liveArgs)
        liveArgs->hide();
}
