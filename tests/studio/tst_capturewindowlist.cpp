/*
 * Makes X11 windows with chosen raw properties and checks how CaptureWindowList::read() reports
 * them. Each test passes property sets to makeWindow(), polls listed() until the window manager
 * has announced the id, and then reads the list again. One test compares that list item by item
 * with the "capture_window" property of an xcomposite_input source; the other compares single
 * entries with fixed expected bytes. The ids collect in `made`, which cleanup() empties after each
 * test function or data row.
 */
#include "studio/sources/CaptureWindowList.h"
#include "support/MainWindowFixture.h"
#include "support/ObsManagerTestMain.h"

#include <obs.hpp>

#include <QTest>
#include <QX11Info>

#include <cstdlib>
#include <cstring>

// One property of a window the test makes: name, type, format (8 or 32) and bytes.
struct Property
{
    const char *name;
    const char *type;
    // Must be a whole number of bytes in bits, since makeWindow() divides by format / 8.
    int format;
    QByteArray value;
};
// Lets oddProperties_data() keep the property sets in a QTest column and QFETCH copy them out
// again.
Q_DECLARE_METATYPE(QVector<Property>)

// The window picker's list (CaptureWindowList) on this test's X server under openbox, against
// the engine's own window list where that list is sound, and alone where it is not.
class TestCaptureWindowList : public QObject
{
    Q_OBJECT

    MainWindowFixture fixture;
    // Windows created and not yet destroyed; makeWindow() adds to it and cleanup() destroys them.
    QVector<xcb_window_t> made;

    // Asks the server for the atom and blocks for the reply. The 0 (only_if_exists) makes the
    // server create a name it does not know yet; a failed request gives XCB_ATOM_NONE.
    static xcb_atom_t atom(const char *name)
    {
        xcb_connection_t *connection = QX11Info::connection();
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        // The reply is malloc'ed memory owned by the caller, so the atom is copied out before the
        // free.
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    }

    // A mapped top-level window with exactly these properties, as any X client could make it;
    // it is waited for in the window manager's client list.
    xcb_window_t makeWindow(const QVector<Property> &properties)
    {
        xcb_connection_t *connection = QX11Info::connection();
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const xcb_window_t window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 100, 80,
                          0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        // The properties are set before the map request, so the window manager finds them when it
        // first handles the window. X wants the length in items, not bytes: 8 bytes at format 32
        // are 8 / (32 / 8) = 2 items, at format 8 they are 8.
        for (const Property &property : properties)
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(property.name),
                                atom(property.type), uint8_t(property.format),
                                uint32_t(property.value.size() / (property.format / 8)),
                                property.value.constData());
        xcb_map_window(connection, window);
        // xcb buffers requests: without the flush the map request could stay in the client while
        // the caller polls for the window.
        xcb_flush(connection);
        // Recorded before the caller's first check, so a test that fails while waiting still has
        // its window destroyed.
        made.append(window);
        return window;
    }

    // Reads the whole list afresh on each call, which is what lets QTRY_VERIFY poll it.
    static bool listed(xcb_window_t window)
    {
        for (const CaptureWindowList::Window &entry : CaptureWindowList::read()) {
            if (entry.id == window)
                return true;
        }
        return false;
    }

    // A window missing from the list gives a default-constructed entry, so the caller's
    // comparisons fail rather than the lookup.
    static CaptureWindowList::Window entryOf(xcb_window_t window)
    {
        for (const CaptureWindowList::Window &entry : CaptureWindowList::read()) {
            if (entry.id == window)
                return entry;
        }
        return {};
    }

private slots:
    void initTestCase() { QVERIFY(fixture.open()); }
    void cleanupTestCase() { fixture.close(); }

    // QTest runs this after failed tests too, so one row's windows are not carried into the next.
    void cleanup()
    {
        for (xcb_window_t window : made)
            xcb_destroy_window(QX11Info::connection(), window);
        xcb_flush(QX11Info::connection());
        made.clear();
    }

    // Windows that the engine's list names soundly (the program's own, names in UTF-8 or
    // Latin-1 text, none at all, no class, an empty _NET_WM_NAME, two of one name): the same
    // items, in the same order, with the same "capture_window" values.
    void sameItemsAsTheEnginesList()
    {
        // WM_CLASS is two zero-terminated strings, instance then class. The explicit sizes keep
        // the inner zeros, where a plain literal would end at the first: "inst1\0Class1\0" is 5 +
        // 1 + 6 + 1 = 13 bytes.
        const QVector<QVector<Property>> windows{
            {{"_NET_WM_NAME", "UTF8_STRING", 8, "b-lower"},
             {"WM_CLASS", "STRING", 8, QByteArray("inst1\0Class1\0", 13)}},
            {{"_NET_WM_NAME", "UTF8_STRING", 8, "A-upper"},
             {"WM_CLASS", "STRING", 8, QByteArray("Zinst\0AClass\0", 13)}},
            {{"WM_CLASS", "STRING", 8, QByteArray("noname\0NoName\0", 14)}},
            {{"_NET_WM_NAME", "STRING", 8, "of type STRING"},
             {"WM_CLASS", "STRING", 8, QByteArray("odd\0Odd\0", 8)}},
            {{"_NET_WM_NAME", "UTF8_STRING", 8, "no class"}},
            {{"_NET_WM_NAME", "UTF8_STRING", 8, ""},
             {"WM_NAME", "STRING", 8, "fallback"},
             {"WM_CLASS", "STRING", 8, QByteArray("fb\0Fb\0", 6)}},
            {{"_NET_WM_NAME", "UTF8_STRING", 8, "窗口 Zeta"},
             {"WM_CLASS", "STRING", 8, QByteArray("z\0Z\0", 4)}},
            {{"_NET_WM_NAME", "UTF8_STRING", 8, "窗口 Zeta"},
             {"WM_CLASS", "STRING", 8, QByteArray("z2\0Z2\0", 6)}},
        };
        // Each window is listed before the next is made, so all eight are present when both lists
        // are read.
        for (const QVector<Property> &properties : windows) {
            const xcb_window_t window = makeWindow(properties);
            QTRY_VERIFY(listed(window));
        }

        const QVector<CaptureWindowList::Window> ours = CaptureWindowList::read();
        // The eight windows made here plus at least one of the program's own.
        QVERIFY(ours.size() >= windows.size() + 1);
        QStringList expected;
        {
            // The inner block releases the source at its end, after the property list taken from
            // it is destroyed. The item strings belong to that list, so they are copied into
            // `expected` first.
            OBSSourceAutoRelease capture =
                obs_source_create_private("xcomposite_input", "engine's list", nullptr);
            obs_properties_t *properties = obs_source_properties(capture);
            obs_property_t *list = obs_properties_get(properties, "capture_window");
            QVERIFY(list);
            for (size_t i = 0; i < obs_property_list_item_count(list); ++i)
                expected << QString::fromUtf8(obs_property_list_item_name(list, i)) + " = " +
                                QString::fromUtf8(obs_property_list_item_string(list, i));
            obs_properties_destroy(properties);
        }
        QStringList actual;
        for (const CaptureWindowList::Window &window : ours)
            actual << QString::fromUtf8(window.name) + " = " +
                          QString::fromUtf8(window.settingValue());
        // Compares count, order, names and values at once; the order comes from the engine and is
        // not written down here.
        QCOMPARE(actual, expected);

        // What the picker binds: the same list as one property.
        obs_properties_t *properties = CaptureWindowList::properties(ours);
        obs_property_t *list = obs_properties_get(properties, "capture_window");
        QCOMPARE(obs_property_list_type(list), OBS_COMBO_TYPE_LIST);
        QCOMPARE(obs_property_list_format(list), OBS_COMBO_FORMAT_STRING);
        QCOMPARE(obs_property_list_item_count(list), size_t(ours.size()));
        QCOMPARE(QByteArray(obs_property_list_item_string(list, 0)), ours.first().settingValue());
        obs_properties_destroy(properties);
    }

    // Names and classes the engine's list cuts, misreads or breaks on (a Latin-1 WM_NAME ends
    // it): what the host reads instead, and every read bounded.
    void oddProperties_data()
    {
        QTest::addColumn<QVector<Property>>("properties");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("windowClass");
        // Instance "c", class "C": the rows expect the instance, "c", as windowClass.
        const QByteArray cls("c\0C\0", 4);
        // Four Latin-1 bytes go in and five UTF-8 bytes are expected, as é takes two.
        QTest::newRow("WM_NAME in Latin-1")
            << QVector<Property>{{"WM_NAME", "STRING", 8, "caf\xe9"},
                                 {"WM_CLASS", "STRING", 8, cls}}
            << QByteArray("café") << QByteArray("c");
        QTest::newRow("WM_NAME in COMPOUND_TEXT")
            << QVector<Property>{{"WM_NAME", "COMPOUND_TEXT", 8, "ctext"},
                                 {"WM_CLASS", "STRING", 8, cls}}
            << QByteArray("ctext") << QByteArray("c");
        // The literal gives 12 bytes with no terminator, and all of them count as the instance.
        QTest::newRow("WM_CLASS without its zero")
            << QVector<Property>{{"_NET_WM_NAME", "UTF8_STRING", 8, "name"},
                                 {"WM_CLASS", "STRING", 8, "onlyinstance"}}
            << QByteArray("name") << QByteArray("onlyinstance");
        // 4 ASCII bytes plus 4 characters of 3 bytes each make 16.
        QTest::newRow("a name of 16 bytes, no room for a zero")
            << QVector<Property>{{"_NET_WM_NAME", "UTF8_STRING", 8, "Kuvo直播助手"},
                                 {"WM_CLASS", "STRING", 8, cls}}
            << QByteArray("Kuvo直播助手") << QByteArray("c");
        // The type is right but the format is not, so the name has to come from WM_NAME.
        QTest::newRow("_NET_WM_NAME of 32-bit items")
            << QVector<Property>{{"_NET_WM_NAME", "UTF8_STRING", 32, QByteArray(8, 'x')},
                                 {"WM_NAME", "STRING", 8, "plain"},
                                 {"WM_CLASS", "STRING", 8, cls}}
            << QByteArray("plain") << QByteArray("c");
        // With no WM_NAME to fall back on, the placeholder "unknown" is expected.
        QTest::newRow("_NET_WM_NAME of another type")
            << QVector<Property>{{"_NET_WM_NAME", "ATOM", 8, "atoms"},
                                 {"WM_CLASS", "STRING", 8, cls}}
            << QByteArray("unknown") << QByteArray("c");
        QTest::newRow("a zero inside the name")
            << QVector<Property>{{"_NET_WM_NAME", "UTF8_STRING", 8, QByteArray("front\0back", 10)},
                                 {"WM_CLASS", "STRING", 8, cls}}
            << QByteArray("front") << QByteArray("c");
        // 1 << 20 is 1048576 bytes, of which the first 4096 are expected back.
        QTest::newRow("a name of 1 MiB is cut")
            << QVector<Property>{{"_NET_WM_NAME", "UTF8_STRING", 8, QByteArray(1 << 20, 'n')},
                                 {"WM_CLASS", "STRING", 8, cls}}
            << QByteArray(4096, 'n') << QByteArray("c");
    }

    void oddProperties()
    {
        QFETCH(QVector<Property>, properties);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, windowClass);
        const xcb_window_t window = makeWindow(properties);
        QTRY_VERIFY(listed(window));
        const CaptureWindowList::Window entry = entryOf(window);
        QCOMPARE(entry.name, name);
        QCOMPARE(entry.windowClass, windowClass);
        // The value is the decimal window id, the name and the instance, joined by CR LF: id
        // 4194305 in the first row would give "4194305\r\ncafé\r\nc".
        QCOMPARE(entry.settingValue(),
                 QByteArray::number(window) + "\r\n" + name + "\r\n" + windowClass);
    }
};

CASTREL_TEST_MAIN(TestCaptureWindowList)
#include "tst_capturewindowlist.moc"
