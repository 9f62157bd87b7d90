#pragma once

#include "base/AppSettings.h"
#include "support/NginxProcess.h"

#include <QByteArray>
#include <QFile>

// Answers the login window's version check, which runs at every show: nginx on loopback serves
// "update/Version" and the setting Update/BaseUrl points at it. A test that shows a login window
// needs one (or an AlertResponder): otherwise the failed check's alert waits for a person.
//
//   VersionServer versions;
//   QVERIFY(versions.start());                  // the running version, not mandatory
//   versions.setDocument("9.9.9\ntrue\n");       // a mandatory update
//   versions.setDocument(QByteArray());          // no document: the check fails
class VersionServer
{
public:
    bool start(const QByteArray &document = QByteArray(CASTREL_VERSION "\nfalse\n"))
    {
        if (!nginx_.start() || !setDocument(document))
            return false;
        AppSettings::instance().setValue(QStringLiteral("Update/BaseUrl"),
                                         nginx_.httpUrl(QStringLiteral("update")));
        return true;
    }

    bool setDocument(const QByteArray &document)
    {
        if (document.isEmpty()) {
            const QString path = nginx_.wwwRoot() + QStringLiteral("/update/Version");
            return !QFile::exists(path) || QFile::remove(path);
        }
        return nginx_.addFile(QStringLiteral("update/Version"), document);
    }

private:
    NginxProcess nginx_;
};
