#pragma once

class QObject;

// The version check of the main window's update entry and of the login window: fetches the update
// server's "Version" document on a DownLoadThread and delivers the result to the receiver's slot
// checkUpdateFinished(int code, QByteArray byteArray, QString url), queued on the receiver's
// thread. A failed fetch arrives as a code other than 200, and so does a document longer than
// maxVersionDocumentBytes (its transfer stops there). parseVersionDocument()
// (update/UpdateManifest.h) reads the body; one without a valid version is a failed check too.
void updateActionTriggered(QObject *receiver);
