// URL and avatar downloads against nginx on loopback.
#include "platform/socket/HttpDownloadService.h"
#include "platform/socket/LoginService.h"
#include "platform/socket/SocketClient.h"
#include "platform/socket/SocketStatus.h"
#include "support/BulkHttpServer.h"
#include "support/NginxProcess.h"
#include "support/RefusingLoopbackPort.h"

#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// The outcome of one GetUrlData() call, filled in by its callback and read by the tests once the
// call has returned.
struct Download
{
    // Should end at 1. fetch() turns it into -1 when the context pointer did not come back, so one
    // check on this count covers both.
    int calls = 0;
    int code = 0;
    QByteArray body;
    void *context = nullptr;
};

// Runs one download and returns what the callback reported. Nothing waits here: the callback has
// to run before GetUrlData() returns, which is also why it may capture the locals by reference.
Download fetch(const QString &url)
{
    Download result;
    int marker = 0;
    HttpDownloadService().GetUrlData(
        url.toStdString(),
        [&](int code, const char *data, unsigned int length, void *context) {
            ++result.calls;
            result.code = code;
            // Copies the bytes, so the body stays valid after the callback has ended.
            result.body = QByteArray(data, int(length));
            result.context = context;
        },
        &marker);
    // The address of marker belongs to this call alone. If the callback never ran, context is
    // still null and calls becomes -1 as well.
    if (result.context != &marker)
        result.calls = -1;
    return result;
}

} // namespace

class tst_HttpDownload : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase() once, init() before each test, and the tests in the order
    // declared here.
    void initTestCase();
    void init();
    void getUrlData_data();
    void getUrlData();
    void bodyAboveTheCapFails();
    void avatarOnlyOnSuccess();
    // Last: the cancel is for good.
    void cancelAllEndsTransfers();

private:
    NginxProcess nginx_;
    RefusingLoopbackPort refusing_;
};

void tst_HttpDownload::initTestCase()
{
    QVERIFY(nginx_.start());
    QVERIFY(nginx_.addFile("update/Version", "1.0.1\ntrue\n"));
    // 65,536 bytes, to exceed the 1000-byte caps in bodyAboveTheCapFails().
    QVERIFY(nginx_.addFile("big.bin", QByteArray(64 * 1024, 'x')));
    QVERIFY(nginx_.addFile("avatar.bin", QByteArray(3 * 1024 * 1024, 'x')));
}

// The options are shared by the whole process, so a cap set by one test would otherwise hold for
// the next.
void tst_HttpDownload::init()
{
    SocketClient::SetOptions(SocketOptions());
}

void tst_HttpDownload::getUrlData_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("200") << nginx_.httpUrl("update/Version") << 200 << QByteArray("1.0.1\ntrue\n");
    // Only the beginning of nginx's error page is given, because getUrlData() compares the body as
    // a prefix.
    QTest::newRow("404 keeps the error page")
        << nginx_.httpUrl("missing") << 404 << QByteArray("<html>");
    QTest::newRow("refused port") << QStringLiteral("http://127.0.0.1:%1/x").arg(refusing_.port())
                                  << SocketStatus::NoConnection << QByteArray();
    // Local files are no download: neither content nor a success code may come back.
    QTest::newRow("not http") << QStringLiteral("file:///etc/hostname")
                              << SocketStatus::NoConnection << QByteArray();
    QTest::newRow("empty address") << QString() << SocketStatus::NoConnection << QByteArray();
}

void tst_HttpDownload::getUrlData()
{
    QFETCH(QString, url);
    QFETCH(int, code);
    QFETCH(QByteArray, body);
    const Download result = fetch(url);
    QCOMPARE(result.calls, 1);
    QCOMPARE(result.code, code);
    QVERIFY(result.body.startsWith(body));
    // Every array starts with an empty one, so the prefix check proves nothing for these rows.
    if (body.isEmpty())
        QVERIFY(result.body.isEmpty());
}

void tst_HttpDownload::bodyAboveTheCapFails()
{
    SocketOptions options;
    options.httpMaxBodyBytes = 1000;
    SocketClient::SetOptions(options);
    const Download result = fetch(nginx_.httpUrl("big.bin"));
    QCOMPARE(result.calls, 1);
    // The code replaces the server's 200, and the part already received is not handed out.
    QCOMPARE(result.code, SocketStatus::BodyTooLarge);
    QVERIFY(result.body.isEmpty());

    // A cap of the service's own, below the options' one.
    SocketClient::SetOptions(SocketOptions());
    int code = 0;
    long long received = 0;
    HttpDownloadService(1000).StreamUrlData(
        nginx_.httpUrl("big.bin").toStdString(),
        [&](const char *, size_t length) { received += (long long)length; },
        [&](int c, const char *, unsigned int, void *) { code = c; });
    QCOMPARE(code, SocketStatus::BodyTooLarge);
    // Chunks may have been passed on before the cap was hit, but their sum never exceeds it.
    QVERIFY(received <= 1000);
}

void tst_HttpDownload::avatarOnlyOnSuccess()
{
    // Returns the number of callbacks with the bytes, so a failure must still call back exactly
    // once, with nothing in it.
    auto avatar = [](const QString &url) {
        QByteArray bytes;
        int calls = 0;
        LoginService().GetAvatarData(url.toStdString(), [&](int, const char *data, int length) {
            ++calls;
            bytes = QByteArray(data, length);
        });
        return std::make_pair(calls, bytes);
    };
    QCOMPARE(avatar(nginx_.httpUrl("update/Version")),
             std::make_pair(1, QByteArray("1.0.1\ntrue\n")));
    // GetUrlData() passes on a 404's error page; here it must not be taken for a picture.
    QCOMPARE(avatar(nginx_.httpUrl("missing.png")), std::make_pair(1, QByteArray()));
    // A body of megabytes is no avatar.
    QCOMPARE(avatar(nginx_.httpUrl("avatar.bin")), std::make_pair(1, QByteArray()));
}

// At the program's exit: a transfer from a server fallen silent ends at once (curl's low-speed
// limit would give it 30 s), and the next one does not start.
void tst_HttpDownload::cancelAllEndsTransfers()
{
    BulkHttpServer silent(QByteArray("x"), 1000);
    silent.setStallAfter(1);
    QVERIFY(silent.start());
    // Written on the transfer's thread and read on this one; 0 means that the callback has not run
    // yet.
    std::atomic_int code{0};
    // On a thread of its own: this thread's event loop serves the byte.
    std::thread transfer([&code, url = silent.url("avatar").toStdString()] {
        HttpDownloadService().GetUrlData(
            url, [&code](int c, const char *, unsigned int, void *) { code = c; });
    });
    // Joins on an early return from a failed check too, since destroying a joinable std::thread
    // terminates the program.
    const auto joinTransfer = qScopeGuard([&transfer] { transfer.join(); });
    // The byte sent shows that the transfer is under way, so the cancel meets a running one.
    QTRY_COMPARE(silent.bytesSent(), 1);
    QCOMPARE(code.load(), 0);

    HttpDownloadService::cancelAll();
    QTRY_VERIFY_WITH_TIMEOUT(code.load() != 0, 5000);
    QCOMPARE(code.load(), int(SocketStatus::NoConnection));
    // The same address gave 200 in getUrlData(), so the failure comes from the cancel.
    QCOMPARE(fetch(nginx_.httpUrl("update/Version")).code, int(SocketStatus::NoConnection));
}

QTEST_GUILESS_MAIN(tst_HttpDownload)
#include "tst_httpdownload.moc"
