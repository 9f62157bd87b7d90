#pragma once

#include <QString>
#include <QThread>
#include <QVector>

// Compares the installation with the remote manifest off the GUI thread. One thread serves one
// proofreading: construct, connect threadFinished, start; it deletes itself when done.
class ProofreadThread : public QThread
{
    Q_OBJECT

public:
    ProofreadThread(const QVector<QString> &updates, const QVector<QString> &deletes);
    ~ProofreadThread() override;

    // After threadFinished: whether the installation could be scanned (empty lists then mean
    // that nothing needs changing).
    bool installationScanned() const { return scanned; }

signals:
    void threadFinished(QVector<QString> updates, QVector<QString> deletes);

protected:
    void run() override;

private:
    QVector<QString> updates;
    QVector<QString> deletes;
    bool scanned = false;
};
