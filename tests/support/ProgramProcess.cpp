/*
 * Runs the program as a child process and watches it from outside, through its X11 windows and its
 * output. prepare() has to come before start(): it starts the local servers and writes the
 * settings file whose path start() passes on. The window methods look a window up by title at each
 * call and keep no handle, so a window may come and go between calls. Output gathers in output_,
 * filled both while waiting for a window and when it is asked for.
 */
#include "support/ProgramProcess.h"

#include "session/AccountInfo.h"
#include "session/AccountStore.h"
#include "support/HostPointer.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// A variable set to an empty string counts as not set.
QString fromEnvOr(const char *variable, const char *fallback)
{
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}

// Reads up to 1024 units of 32 bits, that is 4096 bytes of UTF-8. A window without the property
// gives an empty title.
QString windowTitle(Display *display, Window window)
{
    const Atom utf8Name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8String = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    QString title;
    if (XGetWindowProperty(display, window, utf8Name, 0, 1024, False, utf8String, &type, &format,
                           &count, &remaining, &data) == Success &&
        data) {
        title = QString::fromUtf8(reinterpret_cast<const char *>(data), int(count));
        XFree(data);
    }
    return title;
}

// The shown window with this title below parent, or None. Under a window manager a program's
// top-level window lies inside the manager's frame, not directly below the root.
Window findWindow(Display *display, const QString &title, Window parent)
{
    Window root = 0;
    Window itsParent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &itsParent, &children, &count))
        return None;
    Window found = None;
    // Depth first, ending at the first match. A window that is not viewable is skipped with all
    // below it, since nothing inside it can be on the screen either.
    for (unsigned int i = 0; i < count && found == None; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) ||
            attributes.map_state != IsViewable)
            continue;
        found = windowTitle(display, children[i]) == title
                    ? children[i]
                    : findWindow(display, title, children[i]);
    }
    XFree(children);
    return found;
}

Window findWindow(Display *display, const QString &title)
{
    return findWindow(display, title, DefaultRootWindow(display));
}

} // namespace

// Without an X server display_ is null, and the window methods then report no window. The error
// handler holds for the whole process and stays after this object is gone.
ProgramProcess::ProgramProcess()
    : display_(XOpenDisplay(nullptr))
{
    // A window may go between listing it and asking for its attributes: Xlib's own handler
    // would end the test for that.
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
}

ProgramProcess::~ProgramProcess()
{
    // The program is ended here, before the members it depends on, such as the settings folder and
    // the servers, are destroyed.
    if (isRunning()) {
        process_.kill();
        process_.waitForFinished(10000);
    }
    if (display_)
        XCloseDisplay(display_);
}

// Titles are compared whole, so this one does not match the login window, whose title begins with
// the same words.
QString ProgramProcess::mainWindowTitle()
{
    return QStringLiteral("Kuvo直播助手");
}

QString ProgramProcess::loginWindowTitle()
{
    return QStringLiteral("Kuvo直播助手-登录");
}

QString ProgramProcess::alertTitle()
{
    return QStringLiteral("alertdialog");
}

// Holds just the additions, meant as the `extra` of start(). They replace inherited values there,
// which is why the present ASAN_OPTIONS are repeated in front of the added option.
QProcessEnvironment ProgramProcess::hostScript(const QString &steps)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("CASTREL_HOST_SCRIPT"), steps);
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(CASTREL_HOST_SCRIPT_LIBRARY));
    // A sanitizer build: the preloaded script comes before the sanitizer's runtime.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":verify_asan_link_order=0"));
    return env;
}

// The order matters: the web server's stream addresses go into the platform's scenario, and the
// ports of both go into the settings.
bool ProgramProcess::prepare()
{
    if (!web_.start() ||
        !web_.addFile(QStringLiteral("update/Version"), CASTREL_VERSION "\nfalse\n"))
        return false;
    QJsonObject scenario =
        QJsonDocument::fromJson(PlatformServerProcess::sampleScenario()).object();
    QJsonArray rooms;
    // Every room gets a stream of its own name, so a push from room 1001 can be told from one from
    // 1002. The new list replaces the sample's rooms; the rest of the scenario stays.
    for (const char *id : {"1001", "1002"})
        rooms.append(QJsonObject{{"roomid", id}, {"pushUrl", web_.rtmpUrl(id)}});
    scenario["rooms"] = rooms;
    if (!platform_.start(QJsonDocument(scenario).toJson()))
        return false;

    // The site settings with this test's servers in them.
    const QString settingsPath = dir_.filePath(QStringLiteral("castrel.ini"));
    // QFile::copy does not overwrite, so a file from an earlier call has to go first.
    QFile::remove(settingsPath);
    if (!QFile::copy(fromEnvOr("CASTREL_SETTINGS", CASTREL_TEST_BIN_DIR "/castrel.ini"),
                     settingsPath))
        return false;
    // The copy takes over the source's permissions; from a read-only source the settings below
    // could not be written.
    QFile::setPermissions(settingsPath, QFile::ReadOwner | QFile::WriteOwner);
    {
        QSettings settings(settingsPath, QSettings::IniFormat);
        settings.setValue(QStringLiteral("Update/BaseUrl"), web_.httpUrl(QStringLiteral("update")));
        settings.setValue(QStringLiteral("Platform/Port"), platform_.port());
        settings.setValue(QStringLiteral("Chat/Port"), platform_.port());
        // Writes now, so that status() also covers a failed write.
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return false;
    }

    // The sample host, saved with automatic sign-in by ticket.
    AccountInfo host;
    host.AccountType = 8;
    host.Username = "host01";
    host.uuid = "10001";
    host.AccessToken = "ticket-10001";
    host.isautologin = true;
    AccountStore::AccountMap accounts;
    AccountStore().save(accounts, host);
    return QFile::exists(accountFilePath());
}

// The shell gets path as $0 and the program, appended by start(), as "$@". Binding path onto
// itself makes it a mount point that can be made read-only, in a mount namespace of its own, so
// other processes keep their access. This needs the right to mount. If a mount fails, the program
// does not start. The exec leaves the program in the process that QProcess started, so kill()
// reaches it.
QStringList ProgramProcess::readOnlyWrapper(const QString &path)
{
    const QString mount = QStringLiteral(
        "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" \"$0\" && exec \"$@\"");
    return QStringLiteral("unshare --mount --propagation private sh -c").split(QLatin1Char(' '))
           << mount << path;
}

bool ProgramProcess::start(const QProcessEnvironment &extra, const QStringList &wrapper)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CASTREL_SETTINGS"), dir_.filePath(QStringLiteral("castrel.ini")));
    // Inserted last, so the caller's values win over the inherited ones and the settings path.
    env.insert(extra);
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    const QString program =
        fromEnvOr("CASTREL_BIN_DIR", CASTREL_TEST_BIN_DIR) + QStringLiteral("/CastrelForKuvo");
    if (wrapper.isEmpty())
        process_.start(program, QStringList());
    else
        process_.start(wrapper.first(), wrapper.mid(1) + QStringList{program});
    // True once the process has started; its windows may come much later, see waitForWindow().
    return process_.waitForStarted(10000);
}

bool ProgramProcess::windowShown(const QString &title) const
{
    return display_ && findWindow(display_, title) != None;
}

QRect ProgramProcess::windowGeometry(const QString &title) const
{
    const Window window = display_ ? findWindow(display_, title) : None;
    XWindowAttributes attributes;
    if (window == None || !XGetWindowAttributes(display_, window, &attributes))
        return QRect();
    // On the screen: a window manager's frame holds the window at an offset of its own.
    int x = 0;
    int y = 0;
    Window child = None;
    // Maps the window's own corner (0, 0) to root coordinates.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return QRect(x, y, attributes.width, attributes.height);
}

// Gives up early when the program has ended. A timeout of 0 has expired at once and returns false
// without looking.
bool ProgramProcess::waitForWindow(const QString &title, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (windowShown(title))
            return true;
        if (!isRunning())
            return false;
        // This is the pause between two looks. It also takes in the program's output, so a full
        // pipe does not block the program, and it returns at once if the program ends.
        process_.waitForFinished(100);
        output_ += process_.readAll();
    }
    return false;
}

// Asks as a window manager's close button does, so the program can still react or refuse. True
// means the request was sent, not that the window closed.
bool ProgramProcess::closeWindow(const QString &title)
{
    if (!display_)
        return false;
    const Window window = findWindow(display_, title);
    if (window == None)
        return false;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display_, window, False, NoEventMask, &event) != 0;
    // Xlib buffers requests; without the flush the event could wait here until a later call.
    XFlush(display_);
    return sent;
}

bool ProgramProcess::clickAlertButton(AlertButton button)
{
    const QRect alert = windowGeometry(alertTitle());
    if (alert.isEmpty())
        return false;
    // The alert's form (resources/forms/alertdialog.ui): two 80 x 30 buttons side by side in a
    // row at y 130, confirm then cancel.
    HostPointer::click(alert.topLeft() + QPoint(button == Confirm ? 106 : 232, 145));
    return true;
}

bool ProgramProcess::waitForExit(int timeoutMs)
{
    // The state is checked first because waitForFinished() returns false for a process that has
    // already ended.
    return process_.state() == QProcess::NotRunning || process_.waitForFinished(timeoutMs);
}

// Reading empties the process's buffer, so the bytes are added to those waitForWindow() took. Each
// call returns everything since the start.
QByteArray ProgramProcess::output()
{
    output_ += process_.readAll();
    return output_;
}
