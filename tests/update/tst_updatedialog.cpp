// The update dialog run modally under Xvfb against nginx on loopback, with a stand-in updater
// that records its arguments and alerts answered through the alert seam.
#include "UpdateTestFiles.h"
#include "base/AppSettings.h"
#include "support/AlertResponder.h"
#include "support/BulkHttpServer.h"
#include "support/FileSizeLimit.h"
#include "support/NginxProcess.h"
#include "support/TestConfigRoot.h"
#include "update/UpdateDialog.h"
#include "update/UpdateManifest.h"

#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

const QString kFailure = QStringLiteral("下载更新文件失败，请检测网络是否正确连接，完成后请重试!");
const QString kDone = QStringLiteral("更新已完成，请重启");

// The stand-in updater: records its arguments.
const QByteArray kUpdater = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args.tmp\" && mv "
                            "\"$0.args.tmp\" \"$0.args\"\n";

// Version 1.0.7: app.bin changes, two files are new, old.txt goes (see init()).
QByteArray goodManifest()
{
    return "Updater," + md5Of(kUpdater) + "\r\n" + "bin/64bit/app.bin," + md5Of("app v2") + "\r\n" +
           "data/new file.txt," + md5Of("new") + "\r\n" + "data/same.txt," + md5Of("same") +
           "\r\n" + "sub/c.txt," + md5Of("c") + "\r\n";
}

} // namespace

class tst_UpdateDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(nginx.start()); }
    void init();
    void cleanup();

    void pages();
    void happyPath();
    void failedFileGivesOneAlertAndANewRunFetchesAll();
    void md5MismatchHandsNothingOver();
    void updateListNotWritten();
    void endsWithAMessage_data();
    void endsWithAMessage();
    void hugeReleaseNotesAreCut();
    void updaterThatCannotStart_data();
    void updaterThatCannotStart();

private:
    QString www(const QString &path) const { return "castrel/update/" + path; }
    QString temp(const QString &path) const { return config->appDataDir() + "/temp/" + path; }
    QPushButton *button(UpdateDialog &dialog, const char *name)
    {
        return dialog.findChild<QPushButton *>(QLatin1String(name));
    }
    // Runs the dialog modally; `drive` runs once the modal loop is up. A stuck run ends by
    // time-out, noted in timedOut.
    int runModally(UpdateDialog &dialog, std::function<void()> drive)
    {
        timedOut = false;
        QTimer::singleShot(0, &dialog, drive);
        QTimer::singleShot(60000, &dialog, [this, &dialog] {
            timedOut = true;
            dialog.reject();
        });
        return dialog.exec();
    }
    void publishManifest(const QByteArray &manifest)
    {
        QVERIFY(nginx.addFile(www("FileInfo_1.0.7.ini"), manifest));
    }

    NginxProcess nginx;
    std::unique_ptr<TestConfigRoot> config;
    std::unique_ptr<QTemporaryDir> installDir;
    QString root;
    bool timedOut = false;
};

void tst_UpdateDialog::init()
{
    config.reset(new TestConfigRoot);
    installDir.reset(new QTemporaryDir);
    root = installDir->filePath("root");

    // The installation: the program two folders below the root, and the stand-in updater.
    QVERIFY(writeFile(root + "/bin/64bit/app.bin", "app v1"));
    QVERIFY(writeFile(root + "/data/same.txt", "same"));
    QVERIFY(writeFile(root + "/data/old.txt", "old"));
    QVERIFY(writeFile(root + "/Updater", kUpdater));
    QFile::setPermissions(root + "/Updater",
                          QFile::permissions(root + "/Updater") | QFileDevice::ExeOwner);
    setApplicationDir(root + "/bin/64bit");

    // Version 1.0.7 on the server: app.bin changes, two files are new, old.txt goes.
    QVERIFY(nginx.addFile(www("VersionInfo_1.0.7.txt"), "line one\r\n\r\nline three\n"));
    QVERIFY(nginx.addFile(www("RunDir_1.0.7/bin/64bit/app.bin"), "app v2"));
    QVERIFY(nginx.addFile(www("RunDir_1.0.7/data/new file.txt"), "new"));
    QVERIFY(nginx.addFile(www("RunDir_1.0.7/sub/c.txt"), "c"));
    publishManifest(goodManifest());

    AppSettings::instance().setValue("Update/BaseUrl", nginx.httpUrl("castrel/update"));
    AppSettings::instance().setValue("Update/UpdaterName", "Updater");
    UpdateDialog::setQuitFunction([] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->accept();
    });
}

void tst_UpdateDialog::cleanup()
{
    UpdateDialog::setQuitFunction({});
    setApplicationDir(QString());
    config.reset();
    installDir.reset();
}

void tst_UpdateDialog::pages()
{
    {
        UpdateDialog dialog(currentVersion(), false);
        auto *stack = dialog.findChild<QStackedWidget *>("stackedWidget");
        QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("currentVersionPage"));
        QCOMPARE(dialog.findChild<QLabel *>("currentVersionLabel")->text(),
                 QStringLiteral("当前版本1.0.6"));
    }
    {
        UpdateDialog dialog("1.0.7", false);
        QCOMPARE(dialog.findChild<QLabel *>("updateInfoTitleLabel")->text(),
                 QStringLiteral("发现新版本v1.0.7"));
        dialog.show();
        QVERIFY(button(dialog, "updateInfoCancelButton")->isVisible());
    }
    {
        // The server's text shows as it is: the tags are not swallowed as markup.
        UpdateDialog dialog("2.<b>x</b>", false);
        auto *title = dialog.findChild<QLabel *>("updateInfoTitleLabel");
        QCOMPARE(title->text(), QStringLiteral("发现新版本v2.<b>x</b>"));
        QVERIFY(title->sizeHint().width() >= title->fontMetrics().horizontalAdvance(title->text()));
    }
    {
        // Mandatory: no way to cancel, but Esc still closes.
        UpdateDialog dialog("1.0.7", true);
        const int result = runModally(dialog, [&] {
            QVERIFY(!button(dialog, "updateInfoCancelButton")->isVisible());
            QVERIFY(button(dialog, "updateConfirmButton")->isVisible());
            QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        QCOMPARE(result, int(QDialog::Rejected));
    }
}

void tst_UpdateDialog::happyPath()
{
    // Read to its end: the last line (sub/c.txt) counts without its line end.
    publishManifest(goodManifest().chopped(2));
    AlertResponder alerts(AlertResponder::Confirm);
    UpdateDialog dialog("1.0.7", true);
    QStringList notes;
    const int result = runModally(dialog, [&] {
        auto *list = dialog.findChild<QListView *>("listView");
        QTRY_VERIFY(list->model() && list->model()->rowCount() == 3);
        for (int row = 0; row < 3; ++row)
            notes << list->model()->index(row, 0).data().toString();
        button(dialog, "updateConfirmButton")->click();
        QVERIFY(!button(dialog, "profreadCancelButton")->isVisible());
    });
    QCOMPARE(result, int(QDialog::Accepted)); // the hand-over ended the modal run
    QCOMPARE(notes, (QStringList{"line one", "", "line three"}));

    QCOMPARE(alerts.count(), 1);
    QCOMPARE(alerts.last().message, kDone);
    QVERIFY(!alerts.last().cancelShown);
    QCOMPARE(dialog.findChild<QProgressBar *>("progressBar")->value(), 100);
    QCOMPARE(dialog.findChild<QLabel *>("progressLabel")->text(), QStringLiteral("下载进度：100%"));

    QCOMPARE(readFile(UpdateDialog::updateInfoPath()),
             QByteArray("DeletedFiles:\r\ndata/old.txt\nUpdatedFiles:\r\nbin/64bit/app.bin\r\n"
                        "data/new file.txt\r\nsub/c.txt\r\n"));
    QCOMPARE(md5Of(readFile(temp("bin/64bit/app.bin"))), md5Of("app v2"));
    QCOMPARE(md5Of(readFile(temp("data/new file.txt"))), md5Of("new"));
    QCOMPARE(md5Of(readFile(temp("sub/c.txt"))), md5Of("c"));

    // Detached: it runs on its own and leaves its record.
    QTRY_VERIFY(QFile::exists(root + "/Updater.args"));
    QCOMPARE(QString::fromUtf8(readFile(root + "/Updater.args")),
             QDir(root).absolutePath() + "/bin/64bit\n" + QDir(root).absolutePath() + "\n");
    // The installation itself is the updater's business.
    QCOMPARE(readFile(root + "/bin/64bit/app.bin"), QByteArray("app v1"));
}

void tst_UpdateDialog::failedFileGivesOneAlertAndANewRunFetchesAll()
{
    const QString missing = nginx.wwwRoot() + "/" + www("RunDir_1.0.7/data/new file.txt");
    QVERIFY(QFile::remove(missing));

    UpdateDialog dialog("1.0.7", false);
    AlertResponder alerts(AlertResponder::Confirm);
    alerts.queue(AlertResponder::Confirm); // the failure: a new run
    alerts.queue(AlertResponder::Escape);  // the completion: not confirmed
    QByteArray listAtFailure;
    bool thirdFetched = true;
    alerts.onAlert([&](alertdialog *) {
        if (alerts.count() == 1) {
            listAtFailure = readFile(UpdateDialog::updateInfoPath());
            thirdFetched = QFile::exists(temp("sub/c.txt"));
            // The next run must fetch the first file again and find the second one.
            QFile::remove(temp("bin/64bit/app.bin"));
            writeFile(missing, "new");
        } else {
            QTimer::singleShot(0, &dialog, &QDialog::reject);
        }
    });
    runModally(dialog, [&] { button(dialog, "updateConfirmButton")->click(); });

    QCOMPARE(alerts.count(), 2);
    QCOMPARE(alerts.alerts().at(0).message, kFailure);
    QVERIFY(!alerts.alerts().at(0).cancelShown);
    QCOMPARE(alerts.alerts().at(1).message, kDone);
    QCOMPARE(listAtFailure,
             QByteArray("DeletedFiles:\r\ndata/old.txt\nUpdatedFiles:\r\nbin/64bit/app.bin\r\n"));
    QVERIFY(!thirdFetched);
    QCOMPARE(readFile(UpdateDialog::updateInfoPath()),
             QByteArray("DeletedFiles:\r\ndata/old.txt\nUpdatedFiles:\r\nbin/64bit/app.bin\r\n"
                        "data/new file.txt\r\nsub/c.txt\r\n"));
    QCOMPARE(readFile(temp("bin/64bit/app.bin")), QByteArray("app v2"));
    QVERIFY(!QFile::exists(root + "/Updater.args")); // the completion was not confirmed
}

void tst_UpdateDialog::md5MismatchHandsNothingOver()
{
    QVERIFY(nginx.addFile(www("RunDir_1.0.7/sub/c.txt"), "tampered"));
    UpdateDialog dialog("1.0.7", false);
    AlertResponder alerts(AlertResponder::Escape);
    alerts.onAlert([&](alertdialog *) { QTimer::singleShot(0, &dialog, &QDialog::reject); });
    runModally(dialog, [&] { button(dialog, "updateConfirmButton")->click(); });
    QVERIFY(nginx.addFile(www("RunDir_1.0.7/sub/c.txt"), "c"));

    QCOMPARE(alerts.count(), 1);
    QCOMPARE(alerts.last().message, kFailure);
    QCOMPARE(dialog.findChild<QProgressBar *>("progressBar")->value(), 100);
    // The updater starts only from the completion alert, which never came.
    QVERIFY(!QFile::exists(root + "/Updater.args"));
}

// The list for the updater cannot be written (the disk is full): the old list stays, nothing is
// fetched or handed over, and the host is told and may try again.
void tst_UpdateDialog::updateListNotWritten()
{
    QVERIFY(writeFile(UpdateDialog::updateInfoPath(), "OLD"));
    UpdateDialog dialog("1.0.7", false);
    AlertResponder alerts(AlertResponder::Escape);
    std::unique_ptr<FileSizeLimit> fullDisk;
    QByteArray listAtAlert;
    alerts.onAlert([&](alertdialog *) {
        listAtAlert = readFile(UpdateDialog::updateInfoPath());
        fullDisk.reset();
        QTimer::singleShot(0, &dialog, &QDialog::reject);
    });
    runModally(dialog, [&] {
        // Full from the moment the proofreading has begun (the notes and the manifest are in).
        fullDisk.reset(new FileSizeLimit(2));
        button(dialog, "updateConfirmButton")->click();
    });
    fullDisk.reset();

    QCOMPARE(alerts.count(), 1);
    QCOMPARE(alerts.last().message,
             QStringLiteral("保存更新列表失败，请检查磁盘空间，完成后请重试!"));
    QCOMPARE(listAtAlert, QByteArray("OLD"));
    QCOMPARE(QDir(QFileInfo(UpdateDialog::updateInfoPath()).absolutePath())
                 .entryList(QDir::Files | QDir::Hidden),
             QStringList{"UpdateInfo.ini"});
    QVERIFY(!QFile::exists(temp("bin/64bit/app.bin")));
    QVERIFY(!QFile::exists(root + "/Updater.args"));
}

// Every way the update cannot go on ends in a message, and the dialog closes.
void tst_UpdateDialog::endsWithAMessage_data()
{
    QTest::addColumn<QByteArray>("manifest"); // null: none on the server
    QTest::addColumn<QString>("appDir");      // empty: the installation's
    QTest::addColumn<QString>("message");
    const QString refused = QStringLiteral("更新文件信息有误，无法更新，请稍后重试!");
    for (const char *path : {"../../x", "/etc/x", "a\\b", "C:/x", ""}) {
        QTest::newRow(qPrintable(QStringLiteral("hostile '%1'").arg(QString::fromUtf8(path))))
            << goodManifest() + path + "," + md5Of("x") + "\n"
            << QString() << refused;
    }
    QTest::newRow("empty") << QByteArray("") << QString() << refused;
    QTest::newRow("no manifest")
        << QByteArray() << QString()
        << QStringLiteral("获取更新文件信息失败，请检测网络是否正确连接，完成后请重试!");
    QTest::newRow("nothing to change")
        << "Updater," + md5Of(kUpdater) + "\nbin/64bit/app.bin," + md5Of("app v1") +
               "\ndata/same.txt," + md5Of("same") + "\ndata/old.txt," + md5Of("old") + "\n"
        << QString() << QStringLiteral("本地文件已与新版本一致，无需更新");
    QTest::newRow("installation not found")
        << goodManifest() << QStringLiteral("/")
        << QStringLiteral("无法读取安装目录中的文件，请重新安装后再试!");
}

void tst_UpdateDialog::endsWithAMessage()
{
    QFETCH(QByteArray, manifest);
    QFETCH(QString, appDir);
    QFETCH(QString, message);
    if (manifest.isNull())
        QVERIFY(QFile::remove(nginx.wwwRoot() + "/" + www("FileInfo_1.0.7.ini")));
    else
        publishManifest(manifest);
    if (!appDir.isEmpty())
        setApplicationDir(appDir);
    // Served files that a hostile path would reach, if it were fetched at all.
    QVERIFY(nginx.addFile(www("RunDir_1.0.7/x"), "x"));

    UpdateDialog dialog("1.0.7", true); // mandatory: no cancel button to leave by
    AlertResponder alerts(AlertResponder::Confirm);
    runModally(dialog, [&] { button(dialog, "updateConfirmButton")->click(); });

    QVERIFY(!timedOut); // the dialog closed itself
    QCOMPARE(alerts.count(), 1);
    QCOMPARE(alerts.last().message, message);
    QVERIFY(!alerts.last().cancelShown);
    QVERIFY(!QFile::exists(UpdateDialog::updateInfoPath())); // no delete list, no run
    QVERIFY(!QDir(config->appDataDir() + "/temp").exists());
    QVERIFY(!QFile::exists(config->root() + "/x"));
    QVERIFY(!QFile::exists(installDir->filePath("x")));
    QVERIFY(!QFile::exists(root + "/Updater.args"));
}

// 200 MB of release notes: the list shows their beginning, the transfer stops near what is
// shown, and the window goes on working.
void tst_UpdateDialog::hugeReleaseNotesAreCut()
{
    QByteArray head;
    for (int i = 0; i < 2000; ++i)
        head += "note " + QByteArray::number(i) + "\n";
    const qint64 notesBytes = 200LL * 1024 * 1024;
    BulkHttpServer server(head, notesBytes);
    QVERIFY(server.start());
    AppSettings::instance().setValue("Update/BaseUrl", server.url("castrel/update"));

    UpdateDialog dialog("1.0.7", false);
    QStringList rows;
    runModally(dialog, [&] {
        auto *list = dialog.findChild<QListView *>("listView");
        QTRY_VERIFY_WITH_TIMEOUT(list->model(), 60000);
        for (int row = 0; row < list->model()->rowCount(); ++row)
            rows << list->model()->index(row, 0).data().toString();
        button(dialog, "updateInfoCancelButton")->click();
    });

    QVERIFY(!timedOut);
    // What the system's socket buffers took besides the megabyte read, far from the whole.
    QVERIFY2(server.bytesSent() < 32LL * 1024 * 1024,
             qPrintable(QString::number(server.bytesSent())));
    QCOMPARE(rows.size(), 501);
    QCOMPARE(rows.first(), QStringLiteral("note 0"));
    QCOMPARE(rows.at(499), QStringLiteral("note 499"));
    QCOMPARE(rows.last(), QStringLiteral("……"));
}

void tst_UpdateDialog::updaterThatCannotStart_data()
{
    QTest::addColumn<QString>("updater"); // "missing" or "not executable"
    QTest::newRow("not installed") << "missing";
    QTest::newRow("not executable") << "not executable";
}

// Everything is downloaded but the updater cannot run: no "done", the host is told that the
// update was not applied, and the program does not quit.
void tst_UpdateDialog::updaterThatCannotStart()
{
    QFETCH(QString, updater);
    if (updater == QLatin1String("missing"))
        AppSettings::instance().setValue("Update/UpdaterName", "NotInstalled");
    else
        QVERIFY(QFile::setPermissions(root + "/Updater", QFile::ReadOwner | QFile::WriteOwner));
    bool quit = false;
    UpdateDialog::setQuitFunction([&quit] { quit = true; });

    UpdateDialog dialog("1.0.7", true);
    AlertResponder alerts(AlertResponder::Confirm);
    runModally(dialog, [&] { button(dialog, "updateConfirmButton")->click(); });

    QVERIFY(!timedOut); // the dialog closed itself
    QCOMPARE(alerts.count(), 1);
    QCOMPARE(alerts.last().message,
             QStringLiteral("无法启动更新程序，更新未能完成，请重新安装后再试!"));
    QVERIFY(!quit);
    QCOMPARE(readFile(temp("sub/c.txt")), QByteArray("c")); // kept for a later run
    QVERIFY(!QFile::exists(root + "/Updater.args"));
}

QTEST_MAIN(tst_UpdateDialog)
#include "tst_updatedialog.moc"
