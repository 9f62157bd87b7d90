#include "update/UpdateDialog.h"

#include "app/AppPaths.h"
#include "app/FileUtil.h"
#include "update/DownLoadThread.h"
#include "update/ProofreadThread.h"
#include "update/UpdateManifest.h"
#include "widgets/alertdialog.h"

#include "ui_updatedialog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QStringListModel>
#include <QUrl>

namespace {

// Each segment percent-encoded on its own, so the "/" between them stays a separator.
QString encodePath(const QString &path)
{
    QStringList segments = path.split(QLatin1Char('/'));
    for (QString &segment : segments)
        segment = QString::fromLatin1(QUrl::toPercentEncoding(segment));
    return segments.join(QLatin1Char('/'));
}

std::function<void()> &quitFunction()
{
    static std::function<void()> quit;
    return quit;
}

} // namespace

UpdateDialog::UpdateDialog(const QString &newestVersion, bool force, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::updatedialog)
    , newestVersion(newestVersion)
    , force(force)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);

    hasNewVersion = isForcedUpdate(currentVersion(), newestVersion, force) ||
                    isOptionalUpdate(currentVersion(), newestVersion, force);
    if (hasNewVersion) {
        ui->stackedWidget->setCurrentWidget(ui->updateInfoPage);
        fetchDocument(QStringLiteral("VersionInfo"), QStringLiteral("txt"),
                      &UpdateDialog::getVersionInfoFinished);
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

UpdateDialog::~UpdateDialog() = default;

void UpdateDialog::setQuitFunction(std::function<void()> quit)
{
    quitFunction() = std::move(quit);
}

QString UpdateDialog::updateInfoPath()
{
    char path[512];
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
                                 void (UpdateDialog::*slot)(int, QByteArray, QString))
{
    auto *worker = new DownLoadThread(
        QStringLiteral("%1/%2_%3.%4").arg(updateBaseUrl(), name, encodePath(newestVersion), suffix),
        false, QString(), QString());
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
        return;
    }
    qDebug("获取更新文件信息成功");
    if (!parseFileInfo(byteArray)) {
        // Proofreading against it would put every installed file on the delete list.
        qWarning("update manifest refused: empty, incomplete or unsafe");
        return;
    }
    auto *thread = new ProofreadThread(updates, deletes);
    connect(thread, &ProofreadThread::threadFinished, this, &UpdateDialog::proofreadFinished);
    thread->start();
}

void UpdateDialog::getVersionInfoFinished(int code, QByteArray byteArray, QString)
{
    if (code != 200) {
        qDebug("获取更新日志内容失败");
        return;
    }
    qDebug("获取更新日志内容成功");
    ui->listView->setModel(new QStringListModel(textLines(byteArray), this));
}

void UpdateDialog::proofreadFinished(QVector<QString> updates, QVector<QString> deletes)
{
    if (updates.isEmpty() && deletes.isEmpty()) {
        // Nothing to change, or the installation could not be scanned: no hand-over.
        qWarning("proofreading found nothing to update");
        return;
    }
    ui->stackedWidget->setCurrentWidget(ui->progressPage);
    this->updates = updates;
    this->deletes = deletes;
    startDownload();
}

void UpdateDialog::startDownload()
{
    const QString listPath = updateInfoPath();
    if (listPath.isEmpty())
        return;
    // The previous run has stopped fetching; let it end before this one writes the same files.
    if (downloadWorker)
        downloadWorker->wait();

    QDir().mkpath(QFileInfo(listPath).absolutePath());
    QFile list(listPath);
    if (list.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QByteArray head = "DeletedFiles:\r\n";
        for (const QString &path : qAsConst(deletes)) {
            if (isSafeRelativePath(path))
                head += path.toUtf8() + '\n';
        }
        head += "UpdatedFiles:\r\n";
        list.write(head);
        list.close();
    }

    ui->progressBar->setValue(0);
    ui->progressLabel->setText(QStringLiteral("下载进度：0%"));
    const QString folder = versionFolder();
    QVector<QString> addresses;
    downloadPaths.clear();
    for (const QString &path : qAsConst(updates)) {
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
        showDownloadFailure();
        return;
    }
    qDebug("下载文件成功");
    const QString listPath = updateInfoPath();
    if (listPath.isEmpty())
        return;
    QFile list(listPath);
    if (list.open(QIODevice::WriteOnly | QIODevice::Append))
        list.write((downloadPaths.value(url) + QStringLiteral("\r\n")).toUtf8());
}

void UpdateDialog::getDownloadFileProgress(int current, int total)
{
    if (!downloadCounting || sender() != downloadWorker || total <= 0)
        return;
    const int percent = int(float(current) / float(total) * 100.0f);
    ui->progressBar->setValue(percent);
    ui->progressLabel->setText(QStringLiteral("%1%2%3").arg(
        QStringLiteral("下载进度："), QString::number(percent), QStringLiteral("%")));
    if (percent >= 100)
        showUpdateDone();
}

void UpdateDialog::showDownloadFailure()
{
    alertdialog alert(this);
    alert.showAlert(
        QStringLiteral("下载更新文件失败，请检测网络是否正确连接，完成后请重试!"),
        [this] { startDownload(); }, false);
}

void UpdateDialog::showUpdateDone()
{
    const Manifest remote = remoteManifest();
    for (const QString &path : qAsConst(updates)) {
        const QString file = tempDir() + QLatin1Char('/') + path;
        if (!fileExists(file) || fileMd5Hex(file) != remote.value(path)) {
            qWarning("downloaded file missing or not as the manifest says: %s",
                     qUtf8Printable(path));
            showDownloadFailure();
            return;
        }
    }
    alertdialog alert(this);
    alert.showAlert(
        QStringLiteral("更新已完成，请重启"),
        [] {
            runUpdater();
            if (quitFunction())
                quitFunction()();
            else
                QCoreApplication::quit();
        },
        false);
}
