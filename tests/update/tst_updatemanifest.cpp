#include "UpdateTestFiles.h"
#include "support/TestConfigRoot.h"
#include "update/UpdateManifest.h"

#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

class tst_UpdateManifest : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test and data row. The folder a test has set disappears with its
    // QTemporaryDir, so the setting must not carry over to the next one.
    void cleanup() { setApplicationDir(QString()); }

    void versionComparison_data()
    {
        // Column a is the current version and b the one on the server; older says whether a is
        // behind b.
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("older");
        QTest::newRow("patch newer") << "1.0.6"
                                     << "1.0.7" << true;
        QTest::newRow("same") << "1.0.6"
                              << "1.0.6" << false;
        QTest::newRow("older remote") << "1.0.6"
                                      << "0.9.9" << false;
        QTest::newRow("minor newer") << "1.0.6"
                                     << "1.1.0" << true;
        // As text "10" would sort before "6"; as numbers 10 is greater, so this is an update.
        QTest::newRow("numeric not textual") << "1.0.6"
                                             << "1.0.10" << true;
        // Only the current version's components are compared: a fourth one is not.
        QTest::newRow("fourth component not compared") << "1.0.6"
                                                       << "1.0.6.1" << false;
        // The fourth component, 1, has no counterpart on the other side, and the current version
        // does not count as older for it.
        QTest::newRow("longer current") << "1.0.6.1"
                                        << "1.0.6" << false;
        QTest::newRow("trailing zero") << "1.0.6"
                                       << "1.0.6.0" << false;
        QTest::newRow("empty component is 0") << "1..6"
                                              << "1.0.7" << true;
        // "1.x.6" reads as 1.0.6, which equals the other side, so nothing is older.
        QTest::newRow("non-number is 0") << "1.x.6"
                                         << "1.0.6" << false;
    }
    void versionComparison()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, older);
        QCOMPARE(isVersionOlder(a, b), older);
        // For an older version exactly one of the two holds, chosen by the force flag: forced with
        // true, optional with false. For a version that is not older both stay false.
        QCOMPARE(isForcedUpdate(a, b, true), older);
        QCOMPARE(isForcedUpdate(a, b, false), false);
        QCOMPARE(isOptionalUpdate(a, b, false), older);
        QCOMPARE(isOptionalUpdate(a, b, true), false);
    }

    void versionDocument_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("valid");
        QTest::newRow("LF") << QByteArray("1.0.7\ntrue\n") << "1.0.7" << true << true;
        QTest::newRow("CR LF") << QByteArray("1.0.7\r\ntrue\r\n") << "1.0.7" << true << true;
        QTest::newRow("no final line end")
            << QByteArray("1.0.7\r\ntrue") << "1.0.7" << true << true;
        QTest::newRow("BOM") << QByteArray("\xef\xbb\xbf"
                                           "1.0.7\ntrue\n")
                             << "1.0.7" << true << true;
        QTest::newRow("optional") << QByteArray("1.0.7\nfalse\n") << "1.0.7" << false << true;
        QTest::newRow("one line") << QByteArray("1.0.7\r\n") << "1.0.7" << false << true;
        QTest::newRow("case matters") << QByteArray("1.0.7\nTrue\n") << "1.0.7" << false << true;
        QTest::newRow("empty") << QByteArray() << "" << false << false;
        // What a version may be: no title or log line of a server's choosing.
        QTest::newRow("eight components of nine digits")
            << QByteArray("123456789.1.2.3.4.5.6.7\n") << "123456789.1.2.3.4.5.6.7" << false
            << true;
        QTest::newRow("ten digits")
            << QByteArray("1234567890.0.1\ntrue\n") << "1234567890.0.1" << true << false;
        QTest::newRow("nine components")
            << QByteArray("1.2.3.4.5.6.7.8.9\n") << "1.2.3.4.5.6.7.8.9" << false << false;
        QTest::newRow("empty component") << QByteArray("1..7\n") << "1..7" << false << false;
        QTest::newRow("letters") << QByteArray("1.0.7a\n") << "1.0.7a" << false << false;
        QTest::newRow("error page") << QByteArray("<html>\ntrue\n") << "<html>" << true << false;
    }
    void versionDocument()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, version);
        QFETCH(bool, force);
        QFETCH(bool, valid);
        const VersionDocument document = parseVersionDocument(body);
        QCOMPARE(document.version, version);
        QCOMPARE(document.force, force);
        QCOMPARE(document.valid, valid);
    }

    void remoteManifestAccepted()
    {
        // A line counts only if it has exactly two fields. The lines with one field, three fields
        // or nothing are skipped without spoiling the rest, while "empty-md5," has two and stays,
        // with an empty digest.
        QVERIFY(parseFileInfo("bin/a.dll,aa\n"
                              "path-alone\n"
                              "x,y,z\n"
                              "\n"
                              "empty-md5,\r\n"
                              "bin/a.dll,bb\r\n"
                              "dir/\xe4\xb8\xad.txt,cc")); // the last line needs no line end
        Manifest expected;
        expected.insert(QStringLiteral("bin/a.dll"), QStringLiteral("bb")); // the last line wins
        // Qt treats a null and an empty QString as equal, so this matches whichever of them the
        // parser stores.
        expected.insert(QStringLiteral("empty-md5"), QString());
        expected.insert(QStringLiteral("dir/中.txt"), QStringLiteral("cc"));
        QCOMPARE(remoteManifest(), expected);
    }

    void remoteManifestRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty") << QByteArray();
        // One field, three fields and empty lines: all are skipped, and a list with nothing left
        // is refused as a whole.
        QTest::newRow("no valid line") << QByteArray("a\nb,c,d\n\n");
        // Paths that could lead out of the installation or name one file in two ways: parent and
        // current folder steps, absolute and drive paths, backslashes, empty components and a
        // control character.
        const char *hostile[] = {"../../x", "/etc/x", "a\\b", "C:/x", "",
                                 "a/./b",   "a//b",   "a/b/", "a\tb", "a/.."};
        for (const char *path : hostile) {
            // The good line comes first and is valid by itself, so the refusal shows that a single
            // bad path rejects the entire list.
            QTest::newRow(qPrintable(QStringLiteral("hostile '%1'").arg(QString::fromUtf8(path))))
                << QByteArray("good.dll,00\n") + path + ",11\n";
        }
    }
    void remoteManifestRefused()
    {
        QFETCH(QByteArray, body);
        // A good list goes in first, so that the empty manifest at the end proves the refusal has
        // cleared it. Otherwise an old list could be used after a failed download.
        QVERIFY(parseFileInfo("seed,00\n"));
        QVERIFY(!parseFileInfo(body));
        QVERIFY(remoteManifest().isEmpty());
    }

    void updateAndDeleteLists()
    {
        const auto manifest = [](std::initializer_list<std::pair<const char *, const char *>> l) {
            Manifest m;
            for (const auto &entry : l)
                m.insert(QString::fromUtf8(entry.first), QString::fromUtf8(entry.second));
            return m;
        };
        // An entry already present shows that the function appends to the list it is given and
        // does not clear it.
        QVector<QString> updates{QStringLiteral("kept")};
        QVector<QString> deletes;
        // The local manifest comes first, the remote one second. b is the same in both and is left
        // alone, c has another digest and d is new, so both are updated; a exists only locally and
        // goes on the delete list.
        collectUpdatedFiles(manifest({{"a", "1"}, {"b", "2"}, {"c", "3"}}),
                            manifest({{"b", "2"}, {"c", "9"}, {"d", "4"}}), updates);
        collectDeletedFiles(manifest({{"a", "1"}, {"b", "2"}, {"c", "3"}}),
                            manifest({{"b", "2"}, {"c", "9"}, {"d", "4"}}), deletes);
        QCOMPARE(updates, (QVector<QString>{"kept", "c", "d"}));
        QCOMPARE(deletes, (QVector<QString>{"a"}));

        // Case matters: two different paths.
        updates.clear();
        deletes.clear();
        // The digests are equal and only the case of the folder differs, so the new spelling is
        // fetched and the old one deleted.
        collectUpdatedFiles(manifest({{"Bin/a.dll", "1"}}), manifest({{"bin/a.dll", "1"}}),
                            updates);
        collectDeletedFiles(manifest({{"Bin/a.dll", "1"}}), manifest({{"bin/a.dll", "1"}}),
                            deletes);
        QCOMPARE(updates, (QVector<QString>{"bin/a.dll"}));
        QCOMPARE(deletes, (QVector<QString>{"Bin/a.dll"}));
    }

    void proofreadsTheInstallation()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("root"));
        QVERIFY(writeFile(root + "/bin/64bit/app", "app v1"));
        QVERIFY(writeFile(root + "/data/same.txt", "same"));
        QVERIFY(writeFile(root + "/data/old.txt", "old"));
        QVERIFY(writeFile(root + "/data/.hidden", "hidden"));
        QVERIFY(writeFile(root + "/locked.bin", "locked"));
        // Without any permission the file cannot be read for its digest. It must still be listed,
        // with an empty digest, and not drop out of the manifest.
        QFile::setPermissions(root + "/locked.bin", QFileDevice::Permissions());
        setApplicationDir(root + "/bin/64bit");

        QVERIFY(scanInstallRoot());
        QCOMPARE(installRoot().absolutePath(), QDir(root).absolutePath());
        const Manifest local = localManifest();
        QCOMPARE(local.value("bin/64bit/app").toLatin1(), md5Of("app v1"));
        QCOMPARE(local.value("data/same.txt").toLatin1(), md5Of("same"));
        QVERIFY(!local.contains("data/.hidden"));
        // app, same.txt, old.txt and locked.bin; the hidden file is not counted.
        QCOMPARE(local.size(), 4);
        // Permission bits do not stop root, who gets the real digest here, so the expectation
        // holds for ordinary users only.
        if (geteuid() != 0) // root reads any file
            QCOMPARE(local.value("locked.bin"), QString());

        // app has a new digest, same.txt is unchanged, new/file does not exist locally, and
        // old.txt is not named at all. locked.bin carries the digest of its true content, which
        // differs from the empty local one unless root could read it.
        QVERIFY(parseFileInfo("bin/64bit/app," + md5Of("app v2") + "\ndata/same.txt," +
                              md5Of("same") + "\nlocked.bin," + md5Of("locked") + "\nnew/file," +
                              md5Of("new") + "\n"));
        QVector<QString> updates;
        QVector<QString> deletes;
        proofread(updates, deletes);
        QVERIFY(updates.startsWith("bin/64bit/app"));
        QVERIFY(updates.endsWith("new/file"));
        // An unreadable file counts as changed and is fetched again; run as root, its digest
        // matches and it stays off the list.
        QCOMPARE(updates.contains("locked.bin"), geteuid() != 0);
        QVERIFY(deletes.contains("data/old.txt"));
        QVERIFY(!deletes.contains("data/same.txt"));
        QVERIFY(std::is_sorted(deletes.begin(), deletes.end()));
    }

    // Links are neither listed nor followed, so nothing outside the installation, and nothing of
    // it under a second name, can land on the delete list.
    void scanLeavesLinksOut_data()
    {
        QTest::addColumn<QString>("link");   // below the installation root
        QTest::addColumn<QString>("target"); // below the temporary folder
        QTest::newRow("link to an outside folder") << "data/ext"
                                                   << "outside";
        QTest::newRow("alias of bin/") << "bin2"
                                       << "root/bin";
        QTest::newRow("link to an outside file") << "data/secret.txt"
                                                 << "outside/secret.txt";
        QTest::newRow("link to a file of its own") << "data/again.txt"
                                                   << "root/data/same.txt";
        // A scan that followed this link would enter data again and again without an end.
        QTest::newRow("link back into the tree") << "data/loop"
                                                 << "root/data";
        // A symbolic link can be made although its target does not exist, so the scan meets an
        // entry that leads nowhere.
        QTest::newRow("dangling link") << "gone"
                                       << "nowhere";
    }
    void scanLeavesLinksOut()
    {
        QFETCH(QString, link);
        QFETCH(QString, target);
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("root"));
        QVERIFY(writeFile(root + "/bin/64bit/app", "app"));
        QVERIFY(writeFile(root + "/data/same.txt", "same"));
        QVERIFY(writeFile(dir.filePath("outside/secret.txt"), "secret"));
        QVERIFY(QFile::link(dir.filePath(target), root + "/" + link));
        setApplicationDir(root + "/bin/64bit");

        // The remote list names only the program, so every other path the scan reports ends up on
        // the delete list. A link that slipped into the scan would show there.
        QVERIFY(parseFileInfo("bin/64bit/app," + md5Of("app") + "\n"));
        QVector<QString> updates;
        QVector<QString> deletes;
        // No scan is called beforehand: proofread does it itself, and the local manifest checked
        // next comes from this call.
        QVERIFY(proofread(updates, deletes));
        QCOMPARE(localManifest().keys(), (QStringList{"bin/64bit/app", "data/same.txt"}));
        QVERIFY(updates.isEmpty());
        QCOMPARE(deletes, QVector<QString>{"data/same.txt"});
    }

    void proofreadWithoutInstallRootChangesNothing()
    {
        // No installation root can be found above "/". The scan reports failure, and proofread
        // passes it on with both lists untouched, so that nothing gets deleted on the strength of
        // a failed scan.
        setApplicationDir(QStringLiteral("/"));
        QVERIFY(!scanInstallRoot());
        QVector<QString> updates;
        QVector<QString> deletes;
        QVERIFY(!proofread(updates, deletes));
        QVERIFY(updates.isEmpty());
        QVERIFY(deletes.isEmpty());
    }

    void generatesManifest()
    {
        TestConfigRoot configRoot;
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("root"));
        QVERIFY(writeFile(root + "/bin/64bit/app", "app"));
        QVERIFY(writeFile(root + "/b.txt", "b"));
        QVERIFY(writeFile(root + "/a.txt", "a"));
        setApplicationDir(root + "/bin/64bit");

        config_t *config = nullptr;
        // The file does not exist yet; CONFIG_OPEN_ALWAYS lets the call succeed all the same. It
        // lies beside the root folder and not in it, so it does not turn up in the manifest.
        QCOMPARE(config_open(&config, qPrintable(dir.filePath("global.ini")), CONFIG_OPEN_ALWAYS),
                 CONFIG_SUCCESS);
        const QString output =
            configRoot.appDataDir() + QStringLiteral("/FileInfo_%1.ini").arg(currentVersion());
        QVERIFY(!generateManifest(config)); // the switch is off by default
        QVERIFY(!QFile::exists(output));

        config_set_bool(config, "Version", "GenerateManifest", true);
        QVERIFY(generateManifest(config));
        // The lines are sorted by path, not by the order of creation: b.txt was written before
        // a.txt. Each one has the form "path,digest" with a plain LF at its end.
        const QByteArray first = "a.txt," + md5Of("a") + "\nb.txt," + md5Of("b") +
                                 "\nbin/64bit/app," + md5Of("app") + "\n";
        QCOMPARE(readFile(output), first);
        QVERIFY(parseFileInfo(first)); // publishable as the remote manifest

        QVERIFY(QFile::remove(root + "/b.txt"));
        // The second run scans afresh and replaces the earlier output, so the removed b.txt is
        // gone and no old line remains.
        QVERIFY(generateManifest(config));
        QCOMPARE(readFile(output),
                 "a.txt," + md5Of("a") + "\nbin/64bit/app," + md5Of("app") + "\n");
        config_close(config);
    }
};

QTEST_GUILESS_MAIN(tst_UpdateManifest)
#include "tst_updatemanifest.moc"
