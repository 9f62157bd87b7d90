#include "update/VersionCheck.h"

#include "update/DownLoadThread.h"
#include "update/UpdateManifest.h"

void updateActionTriggered(QObject *receiver)
{
    auto *thread =
        new DownLoadThread(QStringLiteral("%1/%2").arg(updateBaseUrl(), QStringLiteral("Version")),
                           false, QString(), QString());
    // A version file is a few bytes: a longer body is not read on, and fails the check.
    thread->setMaxDocumentBytes(maxVersionDocumentBytes);
    // By slot name: the login window and the main window both answer it.
    QObject::connect(thread, SIGNAL(finished(int, QByteArray, QString)), receiver,
                     SLOT(checkUpdateFinished(int, QByteArray, QString)));
    thread->start();
}
