// Preloaded (LD_PRELOAD) into the real program by the tests that watch a whole process life
// (support/ProgramProcess starts it; the host signs in by itself): it plays the host from inside
// the process, through the windows' own buttons and slots, step by step as CASTREL_HOST_SCRIPT
// says (steps separated by ","):
//
//   engine       a colour source in the scene, then wait until the main window's preview has
//                its engine display (the engine's graphics thread draws into it)
//   live         the start button, the room chooser's first room, until the stream is live
//   logout       the account menu's logout, confirmed
//   closeLogin   the login window's close button
//   closeMain    the main window's close button, confirmed
//   quit         the application quits with the main window open (as the self-update does)
//   update       the update dialog's "update now" button (the dialog the version check opened)
//   wait         one second
//   realAlerts   from here on alerts run their own modal loop, shown on the X server, for the
//                test to answer there (support/ProgramProcess)
//   windowPicker the add-source row's window capture (获取窗口): its picker, the picker's window
//                list opened and closed with Escape, then 取消
//   pickWindow   the same picker, the main window chosen from its list, then 确定
//   bitrate=N    the settings button, the video page's 码率 entry N, "确认" (frames=N: 帧数)
//   status       the status bar's figures to stderr ("host script: status <figures>")
//
// Until realAlerts, every alert is confirmed (its message goes to stderr as "host script: alert
// <message>"); the room chooser confirms its first room. A step that does not come within 60 s ends
// the process with exit code 3.

#include "app/ObsManager.h"
#include "session/RoomChannelsDialog.h"
#include "session/loginwindow.h"
#include "studio/mainwindow.h"
#include "studio/output/BasicOutputHandler.h"
#include "studio/preview/LiveQTDisplay.h"
#include "studio/settings/SettingDialog.h"
#include "studio/sources/PropertiesDialog.h"
#include "studio/statistics/OBSBasicStatusBar.h"
#include "update/UpdateDialog.h"
#include "widgets/alertdialog.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

template<typename T> T *child(QWidget *window, const char *name)
{
    return window ? window->findChild<T *>(QLatin1String(name)) : nullptr;
}

bool click(QWidget *window, const char *name)
{
    QAbstractButton *button = child<QAbstractButton>(window, name);
    if (!button || !button->isVisible() || !button->isEnabled())
        return false;
    button->click();
    return true;
}

QWidget *shownLoginWindow()
{
    loginwindow *window = App() ? App()->GetLoginWindow() : nullptr;
    return window && window->isVisible() ? window : nullptr;
}

mainwindow *shownMainWindow()
{
    mainwindow *window = App() ? App()->GetMainWindow() : nullptr;
    return window && window->isVisible() ? window : nullptr;
}

// The shown top-level window of this class, if any.
template<typename T> T *shownTopLevel()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *shown = qobject_cast<T *>(window); shown && shown->isVisible())
            return shown;
    }
    return nullptr;
}

// The window picker, opened from the add-source row and closed again: with 取消 after its list
// was opened and closed with Escape, or with 确定 after the main window was chosen. One stage a
// tick: the picker runs its own modal loop, in which the next ticks come.
bool runPickerStep(bool choose)
{
    enum Stage { Open, ShowList, CloseList, Answer, Gone };
    static Stage stage = Open;
    static QPointer<PropertiesDialog> picker;
    switch (stage) {
    case Open: {
        auto *button = child<QAbstractButton>(shownMainWindow(), "windowCaptureBtnPop");
        if (!button || !button->isEnabled())
            return false;
        // Queued: the picker's modal loop must not run inside this tick.
        QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
        stage = ShowList;
        return false;
    }
    case ShowList:
        picker = shownTopLevel<PropertiesDialog>();
        if (!picker)
            return false;
        child<QComboBox>(picker, "comboBox")->showPopup();
        stage = CloseList;
        return false;
    case CloseList: {
        QAbstractItemView *view = child<QComboBox>(picker, "comboBox")->view();
        if (view->isVisible()) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(view, &escape);
            return false;
        }
        stage = Answer;
        return false;
    }
    case Answer: {
        auto *list = child<QComboBox>(picker, "comboBox");
        if (choose) {
            const int row = list->findText(QStringLiteral("Kuvo直播助手"), Qt::MatchContains);
            if (row == -1) {
                fprintf(stderr, "host script: the window list lacks the main window\n");
                std::exit(3);
            }
            list->setCurrentIndex(row);
        }
        QMetaObject::invokeMethod(
            child<QAbstractButton>(picker, choose ? "confirmButton" : "cancelButton"), "click",
            Qt::QueuedConnection);
        stage = Gone;
        return false;
    }
    case Gone:
        // The picker is deleted on close.
        if (picker)
            return false;
        stage = Open;
        return true;
    }
    return false;
}

// The settings dialog's video page: the entry of that text in the combo box, then "确认".
bool chooseInSettings(const char *comboName, const QString &text)
{
    // Not asked, asked (the dialog not yet shown), shown.
    static int stage = 0;
    auto *dialog = shownTopLevel<SettingDialog>();
    if (!dialog) {
        if (stage == 2) {
            stage = 0;
            return true;
        }
        // The button's slot runs the dialog's own event loop: clicked from a later turn of this
        // one, so that this script's timer goes on inside it.
        auto *button = child<QPushButton>(shownMainWindow(), "settingBtn");
        if (stage == 0 && button && button->isEnabled()) {
            QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
            stage = 1;
        }
        return false;
    }
    stage = 2;
    auto *combo = child<QComboBox>(dialog, comboName);
    const int entry = combo ? combo->findText(text) : -1;
    if (entry < 0) {
        fprintf(stderr, "host script: no entry %s in %s\n", qPrintable(text), comboName);
        std::exit(3);
    }
    combo->setCurrentIndex(entry);
    click(dialog, "confirmButton");
    return false;
}

// One step: true once it is done.
bool runStep(const QString &step, QDeadlineTimer &pause)
{
    if (step.startsWith(QLatin1String("bitrate=")))
        return chooseInSettings("codeRateComboBox", step.section(QLatin1Char('='), 1));
    if (step.startsWith(QLatin1String("frames=")))
        return chooseInSettings("frameComboBox", step.section(QLatin1Char('='), 1));
    if (step == QLatin1String("status")) {
        mainwindow *window = shownMainWindow();
        if (!window || !window->liveStatusBar)
            return false;
        fprintf(stderr, "host script: status %s\n",
                qUtf8Printable(window->liveStatusBar->Texts().join(QLatin1Char(' '))));
        return true;
    }
    if (step == QLatin1String("engine")) {
        mainwindow *window = shownMainWindow();
        auto *preview = child<LiveQTDisplay>(window, "preview");
        if (preview && preview->GetDisplay())
            return true;
        // The preview shows once the scene holds something; the engine then draws into it.
        static bool sourceAdded = false;
        const OBSScene scene = window ? window->CurrentScene() : OBSScene();
        if (scene && !sourceAdded) {
            OBSDataAutoRelease settings = obs_data_create();
            obs_data_set_int(settings, "width", 320);
            obs_data_set_int(settings, "height", 180);
            OBSSourceAutoRelease color =
                obs_source_create("color_source_v3", "colour", settings, nullptr);
            obs_scene_add(scene, color);
            sourceAdded = true;
        }
        return false;
    }
    if (step == QLatin1String("live")) {
        mainwindow *window = shownMainWindow();
        if (!window)
            return false;
        if (window->IsStreamActive() && window->outputHandler->streamingActive)
            return true;
        if (!window->live.hostWantsLive)
            click(window, "startLiveBtn");
        return false;
    }
    if (step == QLatin1String("logout")) {
        mainwindow *window = shownMainWindow();
        if (window)
            window->logoutActionTriggered();
        return window;
    }
    if (step == QLatin1String("closeLogin"))
        return click(shownLoginWindow(), "closeButton");
    if (step == QLatin1String("closeMain"))
        return click(shownMainWindow(), "closeBtn");
    if (step == QLatin1String("update")) {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (qobject_cast<UpdateDialog *>(window) && click(window, "updateConfirmButton"))
                return true;
        }
        return false;
    }
    if (step == QLatin1String("windowPicker") || step == QLatin1String("pickWindow"))
        return runPickerStep(step == QLatin1String("pickWindow"));
    if (step == QLatin1String("quit")) {
        QCoreApplication::quit();
        return true;
    }
    if (step == QLatin1String("realAlerts")) {
        alertdialog::setExecHook({});
        return true;
    }
    if (step == QLatin1String("wait")) {
        if (pause.isForever())
            pause.setRemainingTime(1000);
        if (!pause.hasExpired())
            return false;
        pause = QDeadlineTimer(QDeadlineTimer::Forever);
        return true;
    }
    fprintf(stderr, "host script: unknown step %s\n", qPrintable(step));
    std::exit(3);
}

void startHostScript()
{
    const QStringList steps =
        qEnvironmentVariable("CASTREL_HOST_SCRIPT").split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (steps.isEmpty())
        return;
    alertdialog::setExecHook([](alertdialog *alert) {
        fprintf(stderr, "host script: alert %s\n", qUtf8Printable(alert->message()));
        alert->confirmButton()->click();
    });
    RoomChannelsDialog::setExecHook(
        [](RoomChannelsDialog *chooser) { chooser->confirmButton()->click(); });

    auto *timer = new QTimer;
    auto next = std::make_shared<int>(0);
    auto deadline = std::make_shared<QDeadlineTimer>(60000);
    auto pause = std::make_shared<QDeadlineTimer>(QDeadlineTimer::Forever);
    QObject::connect(timer, &QTimer::timeout, [=] {
        if (*next >= steps.size()) {
            timer->stop();
            return;
        }
        const QString step = steps.at(*next);
        if (runStep(step, *pause)) {
            fprintf(stderr, "host script: %s done\n", qPrintable(step));
            ++*next;
            *deadline = QDeadlineTimer(60000);
        } else if (deadline->hasExpired()) {
            fprintf(stderr, "host script: %s did not come; windows:\n", qPrintable(step));
            for (QWidget *window : QApplication::topLevelWidgets())
                fprintf(stderr, "  %s%s\n", window->metaObject()->className(),
                        window->isVisible() ? " (shown)" : "");
            std::exit(3);
        }
    });
    timer->start(100);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startHostScript)
