/*
 * Leads the user through a self-update, each stage started by the result of the one before.
 * Confirming fetches the manifest, parseFileInfo() stores it process-wide, a ProofreadThread
 * derives the updates and deletes lists from it, and startDownload() fetches the updates into
 * tempDir() while the updater's list grows file by file. At 100 percent showUpdateDone() checks
 * the files against the manifest and starts the updater. Workers report through queued signals, so
 * the members are touched on the GUI thread alone and need no lock. A run that fails can start
 * again with the same two lists.
 */
#include "update/UpdateDialog.h"

#include "base/AppPaths.h"
#include "base/FileUtil.h"
#include "platform/socket/SocketStatus.h"
#include "update/DownLoadThread.h"
#include "update/ProofreadThread.h"
#include "update/UpdateManifest.h"
#include "widgets/alertdialog.h"

#include "ui_updatedialog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QStringListModel>
#include <QUrl>

namespace {

// Each segment percent-encoded on its own, so the "/" between them stays a separator.
QString encodePath(const QString &path)
{
    // "data/a b#.txt" becomes "data/a%20b%23.txt"; left as it is, the "#" would end the path and
    // begin a fragment.
    QStringList segments = path.split(QLatin1Char('/'));
    for (QString &segment : segments)
        segment = QString::fromLatin1(QUrl::toPercentEncoding(segment));
    return segments.join(QLatin1Char('/'));
}

std::function<void()> &quitFunction()
{
    // Created on first use and returned by reference, so setQuitFunction() writes the same object
    // that showUpdateDone() calls.
    static std::function<void()> quit;
    return quit;
}

// Release notes beyond these bounds are not shown: a huge document must not stall the window.
// Their download stops at maxNotesDownload, well past what is shown, so that the rows are whole.
constexpr int maxNotesBytes = 64 * 1024;
constexpr int maxNotesRows = 500;
constexpr long long maxNotesDownload = 1024 * 1024;

const QString updaterFailureText =
    QStringLiteral("无法启动更新程序，更新未能完成，请重新安装后再试!");
const QString listFailureText = QStringLiteral("保存更新列表失败，请检查磁盘空间，完成后请重试!");

// cut: the download stopped before the document's end.
QStringList notesRows(const QByteArray &body, bool cut)
{
    QStringList rows = textLines(body.left(maxNotesBytes));
    // A body of 600 short rows shows 500 and the mark, 501 in all; one of exactly 500 rows within
    // the byte limit gets no mark.
    if (cut || body.size() > maxNotesBytes || rows.size() > maxNotesRows) {
        rows = rows.mid(0, maxNotesRows);
        rows.append(QStringLiteral("……"));
    }
    return rows;
}

} // namespace

UpdateDialog::UpdateDialog(const QString &newestVersion, bool force, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::updatedialog)
    , newestVersion(newestVersion)
    , force(force)
{
    // Also connects the on_..._clicked slots to the buttons by name: renaming a slot or a button
    // breaks that without a compile error.
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);

    // One of the two holds when this program is older and neither when it is not, so force alone
    // does not bring up the update page.
    hasNewVersion = isForcedUpdate(currentVersion(), newestVersion, force) ||
                    isOptionalUpdate(currentVersion(), newestVersion, force);
    if (hasNewVersion) {
        ui->stackedWidget->setCurrentWidget(ui->updateInfoPage);
        fetchDocument(QStringLiteral("VersionInfo"), QStringLiteral("txt"),
                      &UpdateDialog::getVersionInfoFinished, maxNotesDownload);
        ui->updateInfoTitleLabel->setText(QStringLiteral("发现新版本v%1").arg(newestVersion));
        if (force) {
            ui->updateBtnLayout->removeWidget(ui->updateInfoCancelButton);
            ui->updateInfoCancelButton->hide();
        }
    } else {
        ui->stackedWidget->setCurrentWidget(ui->currentVersionPage);
        ui->currentVersionLabel->setText(QStringLiteral("当前版本%1").arg(currentVersion()));
    }
}

// Defined here because the header only declares Ui::updatedialog, and unique_ptr needs the full
// type to delete it.
UpdateDialog::~UpdateDialog() = default;

void UpdateDialog::setQuitFunction(std::function<void()> quit)
{
    quitFunction() = std::move(quit);
}

QString UpdateDialog::updateInfoPath()
{
    char path[512];
    // An empty path makes saveUpdateList() fail, so no download begins without a place for the
    // list.
    if (get_app_config_path(path, sizeof(path), "MorvaneCastrel/temp/UpdateInfo.ini") <= 0)
        return QString();
    return QString::fromUtf8(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

QString UpdateDialog::tempDir()
{
    return appDataDir() + QStringLiteral("/temp");
}

QString UpdateDialog::versionFolder() const
{
    return QStringLiteral("%1/RunDir_%2").arg(updateBaseUrl(), encodePath(newestVersion));
}

void UpdateDialog::fetchDocument(const QString &name, const QString &suffix,
                                 void (UpdateDialog::*slot)(int, QByteArray, QString),
                                 long long maxBytes)
{
    // The worker has no parent and no pointer to it is kept: if the dialog goes first, Qt drops
    // the connection and a late result reaches nobody. All four values go into one arg() call,
    // because chained calls could take the "%20" of an encoded version for a place marker.
    auto *worker = new DownLoadThread(
        QStringLiteral("%1/%2_%3.%4").arg(updateBaseUrl(), name, encodePath(newestVersion), suffix),
        false, QString(), QString());
    worker->setMaxDocumentBytes(maxBytes);
    connect(worker, QOverload<int, QByteArray, QString>::of(&DownLoadThread::finished), this, slot);
    worker->start();
}

void UpdateDialog::on_confirmButton_clicked()
{
    close();
}

void UpdateDialog::on_updateConfirmButton_clicked()
{
    ui->stackedWidget->setCurrentWidget(ui->profreadPage);
    ui->profreadCancelButton->setVisible(!force);
    fetchDocument(QStringLiteral("FileInfo"), QStringLiteral("ini"),
                  &UpdateDialog::getFileInfoFinished);
}

void UpdateDialog::on_updateInfoCancelButton_clicked()
{
    close();
}

void UpdateDialog::on_profreadCancelButton_clicked()
{
    close();
}

void UpdateDialog::getFileInfoFinished(int code, QByteArray byteArray, QString)
{
    if (code != 200) {
        qDebug("获取更新文件信息失败");
        endWithMessage(
            QStringLiteral("获取更新文件信息失败，请检测网络是否正确连接，完成后请重试!"));
        return;
    }
    qDebug("获取更新文件信息成功");
    if (!parseFileInfo(byteArray)) {
        // Proofreading against it would put every installed file on the delete list.
        qWarning("update manifest refused: empty or unsafe");
        endWithMessage(QStringLiteral("更新文件信息有误，无法更新，请稍后重试!"));
        return;
    }
    // Started only after parseFileInfo() has stored the remote manifest, which the thread compares
    // against. It works on copies; the members stay as they are until proofreadFinished() puts the
    // filled lists in their place.
    auto *thread = new ProofreadThread(updates, deletes);
    connect(thread, &ProofreadThread::threadFinished, this, &UpdateDialog::proofreadFinished);
    thread->start();
}

void UpdateDialog::getVersionInfoFinished(int code, QByteArray byteArray, QString)
{
    // Notes cut at the download limit are still worth showing, provided some bytes came. Any other
    // failure is only logged, since the update does not depend on the notes.
    const bool cut = code == SocketStatus::BodyTooLarge && !byteArray.isEmpty();
    if (code != 200 && !cut) {
        qDebug("获取更新日志内容失败");
        return;
    }
    qDebug("获取更新日志内容成功");
    // setModel() does not take ownership, so the dialog is made the model's parent.
    ui->listView->setModel(new QStringListModel(notesRows(byteArray, cut), this));
}

void UpdateDialog::proofreadFinished(QVector<QString> updates, QVector<QString> deletes)
{
    if (updates.isEmpty() && deletes.isEmpty()) {
        // No hand-over: the updater would have nothing to do, or nothing is known of the
        // installation.
        const auto *thread = qobject_cast<ProofreadThread *>(sender());
        // A failed scan and an installation that already matches both arrive as two empty lists;
        // only the thread's flag tells them apart.
        if (thread && !thread->installationScanned()) {
            qWarning("proofreading: the installation could not be scanned");
            endWithMessage(QStringLiteral("无法读取安装目录中的文件，请重新安装后再试!"));
        } else {
            qDebug("proofreading found nothing to update");
            endWithMessage(QStringLiteral("本地文件已与新版本一致，无需更新"));
        }
        return;
    }
    ui->stackedWidget->setCurrentWidget(ui->progressPage);
    // Kept in the members because a retry calls startDownload() again without another
    // proofreading.
    this->updates = updates;
    this->deletes = deletes;
    startDownload();
}

bool UpdateDialog::saveUpdateList()
{
    // Replaced as a whole, so the updater never finds a half-written list.
    const QString listPath = updateInfoPath();
    if (!listPath.isEmpty() && replaceFileContent(listPath, updateList))
        return true;
    qWarning("the update list %s cannot be written", qUtf8Printable(listPath));
    return false;
}

// Begins a run from the start, first from proofreadFinished() and later from the alert of
// showRetry(). A retry rewrites the list and fetches every update again, including files that had
// already arrived.
void UpdateDialog::startDownload()
{
    // The previous run has stopped fetching; let it end before this one writes the same files.
    if (downloadWorker)
        downloadWorker->wait();

    // With "bin/old.dll" to delete and "data/a.txt" fetched, the finished list reads
    // DeletedFiles:, bin/old.dll, UpdatedFiles:, data/a.txt. The updated part comes last so that
    // each arriving file can simply be appended.
    updateList = "DeletedFiles:\r\n";
    for (const QString &path : qAsConst(deletes)) {
        // These paths come from the local scan, which does not check names as parseFileInfo()
        // does; one with a colon, for example, stays off the list.
        if (isSafeRelativePath(path))
            updateList += path.toUtf8() + '\n';
    }
    updateList += "UpdatedFiles:\r\n";
    updateListSaved = saveUpdateList();
    if (!updateListSaved) {
        // An older list would be handed over instead: no run without this one.
        showRetry(listFailureText);
        return;
    }

    ui->progressBar->setValue(0);
    ui->progressLabel->setText(QStringLiteral("下载进度：0%"));
    const QString folder = versionFolder();
    QVector<QString> addresses;
    downloadPaths.clear();
    for (const QString &path : qAsConst(updates)) {
        // The worker reports the address exactly as queued, so the encoded form is the key that
        // leads back to the relative path without decoding.
        const QString address = folder + QLatin1Char('/') + encodePath(path);
        addresses.append(address);
        downloadPaths.insert(address, path);
    }
    downloadWorker = nullptr;
    downloadCounting = false;
    if (addresses.isEmpty()) {
        // Only deletions: nothing to fetch, hand over at once.
        ui->progressBar->setValue(100);
        ui->progressLabel->setText(QStringLiteral("下载进度：100%"));
        showUpdateDone();
        return;
    }
    // The prefix includes the "/" so that exactly the relative path remains: for "data/a b.txt"
    // the address ends in "data/a%20b.txt" and the file lands in tempDir() as "data/a b.txt",
    // where showUpdateDone() looks for it.
    auto *worker = new DownLoadThread(addresses, true, folder + QLatin1Char('/'), tempDir());
    connect(worker, QOverload<int, QByteArray, QString>::of(&DownLoadThread::finished), this,
            &UpdateDialog::getDownloadFileFinished);
    connect(worker, &DownLoadThread::progress, this, &UpdateDialog::getDownloadFileProgress);
    downloadWorker = worker;
    downloadCounting = true;
    worker->start();
}

void UpdateDialog::getDownloadFileFinished(int code, QByteArray, QString url)
{
    if (!downloadCounting || sender() != downloadWorker)
        return;
    if (code != 200) {
        qDebug() << "下载文件失败" << url;
        // Nothing more of this run counts, its progress included.
        downloadCounting = false;
        // The flag is cleared before this alert and not after it: confirming the alert starts a
        // new run, which sets the flag again.
        showDownloadFailure();
        return;
    }
    qDebug("下载文件成功");
    // The worker emits finished before progress for the same file, so the last path is in the list
    // before 100 percent leads to showUpdateDone().
    updateList += (downloadPaths.value(url) + QStringLiteral("\r\n")).toUtf8();
    // After one failed save the downloads go on but no further save is tried; showUpdateDone()
    // then offers a retry instead of the hand-over.
    if (updateListSaved)
        updateListSaved = saveUpdateList();
}

void UpdateDialog::getDownloadFileProgress(int current, int total)
{
    if (!downloadCounting || sender() != downloadWorker || total <= 0)
        return;
    // Truncated, not rounded: 199 of 200 gives 99.5 and shows 99, so completion does not begin one
    // file early.
    const int percent = int(float(current) / float(total) * 100.0f);
    ui->progressBar->setValue(percent);
    ui->progressLabel->setText(QStringLiteral("%1%2%3").arg(
        QStringLiteral("下载进度："), QString::number(percent), QStringLiteral("%")));
    if (percent >= 100)
        showUpdateDone();
}

void UpdateDialog::endWithMessage(const QString &message)
{
    alertdialog alert(this);
    alert.showAlert(message, nullptr, false);
    close();
}

void UpdateDialog::showDownloadFailure()
{
    showRetry(QStringLiteral("下载更新文件失败，请检测网络是否正确连接，完成后请重试!"));
}

void UpdateDialog::showRetry(const QString &message)
{
    alertdialog alert(this);
    alert.showAlert(
        message, [this] { startDownload(); }, false);
}

void UpdateDialog::showUpdateDone()
{
    if (!updateListSaved) {
        showRetry(listFailureText);
        return;
    }
    const Manifest remote = remoteManifest();
    for (const QString &path : qAsConst(updates)) {
        const QString file = tempDir() + QLatin1Char('/') + path;
        // The MD5 texts are compared with case, so the manifest must hold lower-case digits.
        // fileMd5Hex() is empty for a missing file and would equal an empty manifest entry;
        // fileExists() rules that out. One mismatch sends the whole run back to the start.
        if (!fileExists(file) || fileMd5Hex(file) != remote.value(path)) {
            qWarning("downloaded file missing or not as the manifest says: %s",
                     qUtf8Printable(path));
            showDownloadFailure();
            return;
        }
    }
    // Without an updater that runs, the downloaded files would never be put in place: the host
    // is told, and the program goes on as it is.
    if (!updaterCanStart()) {
        endWithMessage(updaterFailureText);
        return;
    }
    alertdialog alert(this);
    alert.showAlert(
        QStringLiteral("更新已完成，请重启"),
        [this] {
            // The updater is started before quitting, so that the program is still there to report
            // a failed start.
            if (!runUpdater()) {
                endWithMessage(updaterFailureText);
                return;
            }
            if (quitFunction())
                quitFunction()();
            else
                QCoreApplication::quit();
        },
        false);
}
