#pragma once

#include <QByteArray>
#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

namespace Ui {
class updatedialog;
}
class DownLoadThread;
class ProofreadThread;

// The self-update window: the current version, or the new version with its release notes; then
// the manifest check, the download of the changed files into the temporary folder with
// "UpdateInfo.ini" for the external updater, the MD5 check of every file and the hand-over.
// Callers run it modally (exec) and destroy it afterwards; Esc closes it on every page.
class UpdateDialog : public QDialog
{
    Q_OBJECT

public:
    UpdateDialog(const QString &newestVersion, bool force, QWidget *parent = nullptr);
    ~UpdateDialog() override;

    // Seam: what follows the updater's start when the host confirms the completion alert. The
    // default quits the application; a test puts something that ends only the dialog instead.
    // An empty function restores the default. GUI thread only.
    static void setQuitFunction(std::function<void()> quit);

    // "MorvaneCastrel/temp/UpdateInfo.ini" under the configuration folder; empty when unknown.
    static QString updateInfoPath();
    // The folder the changed files are downloaded into.
    static QString tempDir();

private slots:
    void on_confirmButton_clicked();
    void on_updateConfirmButton_clicked();
    void on_updateInfoCancelButton_clicked();
    void on_profreadCancelButton_clicked();
    void getFileInfoFinished(int code, QByteArray byteArray, QString url);
    void getVersionInfoFinished(int code, QByteArray byteArray, QString url);
    void getDownloadFileFinished(int code, QByteArray byteArray, QString url);
    void getDownloadFileProgress(int current, int total);
    void proofreadFinished(QVector<QString> updates, QVector<QString> deletes);

private:
    QString versionFolder() const;
    // Fetches "<base>/<name>_<newest version>.<suffix>" and hands the result to slot; maxBytes
    // above 0 cuts the document there (DownLoadThread::setMaxDocumentBytes).
    void fetchDocument(const QString &name, const QString &suffix,
                       void (UpdateDialog::*slot)(int, QByteArray, QString),
                       long long maxBytes = 0);
    bool saveUpdateList();
    void startDownload();
    // Tells the host why the update cannot go on, then closes the dialog.
    void endWithMessage(const QString &message);
    void showDownloadFailure();
    // An alert whose confirmation starts the download run again.
    void showRetry(const QString &message);
    void showUpdateDone();

    std::unique_ptr<Ui::updatedialog> ui;
    QString newestVersion;
    bool force = false;
    bool hasNewVersion = false;
    QVector<QString> updates;
    QVector<QString> deletes;
    // The worker of the latest download run. Only its results count, and only until it fails:
    // results of a replaced or failed run are dropped, so two runs never mix and nothing is
    // counted after a failure.
    QPointer<DownLoadThread> downloadWorker;
    bool downloadCounting = false;
    // Address of each file of the current run -> its relative path.
    QHash<QString, QString> downloadPaths;
    // The text of "UpdateInfo.ini" so far, and whether the file holds all of it.
    QByteArray updateList;
    bool updateListSaved = false;
};
