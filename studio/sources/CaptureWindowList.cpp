/*
 * Turns the X server's list of client windows into sorted picker entries. The parameterised read()
 * looks up the atoms, fetches the client list from the root window, then makes two or three
 * property requests per window and waits for each reply. Raw property bytes go through readText(),
 * which bounds them, and names then pass to decodeName(), which converts by property type. The
 * helpers keep no state between calls, so each read() is a fresh snapshot; properties() only
 * formats the snapshot it is given.
 */
#include "studio/sources/CaptureWindowList.h"

#include <QString>
#include <QX11Info>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {
// The most bytes read of one name or class (a longer title is cut: the host reads its start),
// and the most windows listed.
constexpr uint32_t maxTextBytes = 4096;
constexpr uint32_t maxWindows = 4096;

const QByteArray unknown = QByteArrayLiteral("unknown");

// XCB hands replies over as malloc'd blocks that the caller must free; a null reply is simply not
// freed.
template<typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The 1 asks for existing atoms only, so nothing is created on the server. A name nobody has
// interned gives XCB_ATOM_NONE, the same as a failed request.
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 1, uint16_t(qstrlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// read() fills this by position, so the order of the fields must match its initialiser.
struct Atoms
{
    xcb_atom_t clientList;
    xcb_atom_t netWmName;
    xcb_atom_t utf8String;
    xcb_atom_t compoundText;
};

// One text property of a window: its bytes up to the first zero (at most maxTextBytes) and its
// type. Only 8-bit properties are text. Sets gone when the window no longer exists.
struct Text
{
    QByteArray bytes;
    xcb_atom_t type = XCB_ATOM_NONE;
};

Text readText(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property, bool &gone)
{
    // The length is requested in 32-bit units: 4096 / 4 = 1024 units, which is 4096 bytes. The
    // leading 0 leaves the property in place on the window.
    xcb_generic_error_t *error = nullptr;
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, window, property,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, maxTextBytes / 4),
                               &error),
        &std::free);
    if (error) {
        // The flag is only ever raised, so one variable can collect the outcome of several reads.
        // Other errors, such as a property atom of XCB_ATOM_NONE, just give empty text.
        gone = gone || error->error_code == XCB_WINDOW;
        std::free(error);
        return {};
    }
    Text text;
    // A property the window lacks is no error: its reply has format 0 and ends here with empty
    // text.
    if (!reply || reply->format != 8)
        return text;
    const int length = std::min(xcb_get_property_value_length(reply.get()), int(maxTextBytes));
    const auto *value = static_cast<const char *>(xcb_get_property_value(reply.get()));
    // Without a zero the search stops at length, so no terminator is required. The WM_CLASS bytes
    // "xterm", zero, "XTerm", zero become "xterm".
    text.bytes = QByteArray(value, int(std::find(value, value + length, '\0') - value));
    text.type = reply->type;
    return text;
}

// A name as UTF-8 by its property's type (ICCCM: STRING is Latin-1); empty for a type that is
// not text.
QByteArray decodeName(const Text &text, const Atoms &atoms, Display *display)
{
    if (text.bytes.isEmpty())
        return {};
    if (text.type == atoms.utf8String)
        return text.bytes;
    if (text.type == XCB_ATOM_STRING)
        return QString::fromLatin1(text.bytes).toUtf8();
    if (text.type != atoms.compoundText || !display)
        return {};
    // Xlib's converter takes a property structure; it borrows the bytes of text, which must
    // outlive the call.
    XTextProperty property;
    property.value = reinterpret_cast<unsigned char *>(const_cast<char *>(text.bytes.constData()));
    property.encoding = text.type;
    property.format = 8;
    property.nitems = static_cast<unsigned long>(text.bytes.size());
    char **list = nullptr;
    int count = 0;
    QByteArray name;
    // Negative results are failures. A positive one counts characters that could not be converted,
    // and the list is still usable then.
    if (Xutf8TextPropertyToTextList(display, &property, &list, &count) >= Success && list) {
        for (int i = 0; i < count; ++i)
            name += list[i];
        XFreeStringList(list);
    }
    return name;
}

bool lessIgnoringAsciiCase(const QByteArray &left, const QByteArray &right)
{
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    };
    return std::lexicographical_compare(
        left.begin(), left.end(), right.begin(), right.end(), [&](char a, char b) {
            // Compared as unsigned, bytes of non-ASCII UTF-8 sort after ASCII: 0xC3 is 195, above
            // 'z' at 122, but would be negative as a signed char.
            return static_cast<unsigned char>(lower(a)) < static_cast<unsigned char>(lower(b));
        });
}
} // namespace

QByteArray CaptureWindowList::Window::settingValue() const
{
    // The id is written in decimal: window 4194307 named "Notes" with class "notes" gives
    // "4194307\r\nNotes\r\nnotes".
    return QByteArray::number(id) + "\r\n" + name + "\r\n" + windowClass;
}

QVector<CaptureWindowList::Window> CaptureWindowList::read(xcb_connection_t *connection,
                                                           Display *display)
{
    QVector<Window> windows;
    if (!connection || xcb_connection_has_error(connection))
        return windows;
    const Atoms atoms{internAtom(connection, "_NET_CLIENT_LIST"),
                      internAtom(connection, "_NET_WM_NAME"), internAtom(connection, "UTF8_STRING"),
                      internAtom(connection, "COMPOUND_TEXT")};
    // This is the root of the first screen.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;

    Reply<xcb_get_property_reply_t> clients(
        xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, root, atoms.clientList, XCB_ATOM_WINDOW, 0, maxWindows),
            nullptr),
        &std::free);
    if (!clients || clients->type != XCB_ATOM_WINDOW || clients->format != 32)
        return windows;
    // The length is in bytes and each id takes four, so 40 bytes are 10 windows.
    const int count = std::min(xcb_get_property_value_length(clients.get()) / 4, int(maxWindows));
    const auto *ids = static_cast<const xcb_window_t *>(xcb_get_property_value(clients.get()));

    for (int i = 0; i < count; ++i) {
        bool gone = false;
        Window window;
        window.id = ids[i];
        window.name =
            decodeName(readText(connection, window.id, atoms.netWmName, gone), atoms, display);
        // This also covers a _NET_WM_NAME that exists but is empty or of a type decodeName()
        // rejects.
        if (window.name.isEmpty())
            window.name =
                decodeName(readText(connection, window.id, XCB_ATOM_WM_NAME, gone), atoms, display);
        // WM_CLASS is the instance name, a zero, the class name: the instance it is.
        const Text windowClass = readText(connection, window.id, XCB_ATOM_WM_CLASS, gone);
        window.windowClass = windowClass.type == XCB_ATOM_STRING
                                 ? QString::fromLatin1(windowClass.bytes).toUtf8()
                                 : QByteArray();
        // Closed since the window manager listed it.
        if (gone)
            continue;
        if (window.name.isEmpty())
            window.name = unknown;
        if (window.windowClass.isEmpty())
            window.windowClass = unknown;
        windows.append(window);
    }
    // Stability keeps windows whose names differ only in ASCII case, such as "Files" and "files",
    // in client list order.
    std::stable_sort(windows.begin(), windows.end(), [](const Window &left, const Window &right) {
        return lessIgnoringAsciiCase(left.name, right.name);
    });
    return windows;
}

QVector<CaptureWindowList::Window> CaptureWindowList::read()
{
    return read(QX11Info::connection(), QX11Info::display());
}

obs_properties_t *CaptureWindowList::properties(const QVector<Window> &windows)
{
    // The caller owns the returned list and releases it with obs_properties_destroy().
    obs_properties_t *properties = obs_properties_create();
    obs_property_t *list = obs_properties_add_list(properties, "capture_window", "Window",
                                                   OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
    for (const Window &window : windows)
        obs_property_list_add_string(list, window.name.constData(),
                                     window.settingValue().constData());
    return properties;
}
