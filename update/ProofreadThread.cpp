/*
 * Runs proofread() on a worker thread, stores its result before emitting threadFinished so that
 * receivers can read it, and deletes itself once the thread has ended.
 */
#include "update/ProofreadThread.h"

#include "update/UpdateManifest.h"

ProofreadThread::ProofreadThread(const QVector<QString> &updates, const QVector<QString> &deletes)
    : updates(updates)
    , deletes(deletes)
{
    qRegisterMetaType<QVector<QString>>("QVector<QString>");
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

ProofreadThread::~ProofreadThread()
{
    wait();
}

void ProofreadThread::run()
{
    scanned = proofread(updates, deletes);
    emit threadFinished(updates, deletes);
}
