#include "studio/SaveFailureAlerts.h"

#include "widgets/alertdialog.h"

#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QList>
#include <QPair>

namespace {

struct Record
{
    bool told[3] = {false, false, false};
    // Failures not yet shown, in the order they came, with the file each names.
    QList<QPair<SaveFailureAlerts::Kind, QString>> pending;
    bool showing = false;
};

Record &record()
{
    static Record record;
    return record;
}

QString failureMessage(SaveFailureAlerts::Kind kind, const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    switch (kind) {
    case SaveFailureAlerts::SceneCollection:
        return QStringLiteral("场景未能保存到 %1。请清理磁盘空间或检查文件夹 %2 的权限，"
                              "下次修改场景时会再次保存。")
            .arg(path, folder);
    case SaveFailureAlerts::Profile:
        return QStringLiteral("设置未能保存到 %1。请清理磁盘空间或检查文件夹 %2 的权限，"
                              "下次修改设置时会再次保存。")
            .arg(path, folder);
    case SaveFailureAlerts::GlobalConfig:
        break;
    }
    return QStringLiteral("窗口的位置和大小未能保存到 %1。请清理磁盘空间或检查文件夹 %2 的权限。")
        .arg(path, folder);
}

} // namespace

void SaveFailureAlerts::saved(Kind kind, const QString &path, bool success)
{
    Record &r = record();
    if (success) {
        // Saved after all: nothing of this kind is lost any more, and a later failure is news.
        r.told[kind] = false;
        for (int i = r.pending.size() - 1; i >= 0; --i) {
            if (r.pending.at(i).first == kind)
                r.pending.removeAt(i);
        }
        return;
    }
    if (r.told[kind])
        return;
    r.told[kind] = true;
    qWarning().noquote() << QStringLiteral("could not save %1").arg(path);
    r.pending.append({kind, path});
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, &SaveFailureAlerts::showPending,
                                  Qt::QueuedConnection);
}

void SaveFailureAlerts::showPending()
{
    Record &r = record();
    // An alert's modal run delivers queued calls: one alert at a time, the rest after it.
    if (r.showing)
        return;
    r.showing = true;
    while (!r.pending.isEmpty()) {
        const QPair<Kind, QString> failure = r.pending.takeFirst();
        alertdialog alert(QApplication::activeWindow());
        alert.showAlert(failureMessage(failure.first, failure.second), nullptr, false);
        // While the event loop is ending no modal run starts: the dialog returns at once and is
        // still up, unanswered. The failure waits for the application object.
        if (alert.isVisible()) {
            r.pending.prepend(failure);
            break;
        }
    }
    r.showing = false;
}
