#include "studio/SaveFailureAlerts.h"

#include "widgets/alertdialog.h"

#include <QDebug>
#include <QFileInfo>
#include <QWidget>

namespace {

QString failureMessage(SaveFailureAlerts::Kind kind, const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QString &file = path;
    switch (kind) {
    case SaveFailureAlerts::SceneCollection:
        return QStringLiteral("场景未能保存到 %1。请清理磁盘空间或检查文件夹 %2 的权限，"
                              "下次修改场景时会再次保存。")
            .arg(file, folder);
    case SaveFailureAlerts::Profile:
        return QStringLiteral("设置未能保存到 %1。请清理磁盘空间或检查文件夹 %2 的权限，"
                              "下次修改设置时会再次保存。")
            .arg(file, folder);
    case SaveFailureAlerts::GlobalConfig:
        break;
    }
    return QStringLiteral("窗口的位置和大小未能保存到 %1。请清理磁盘空间或检查文件夹 %2 的权限。")
        .arg(file, folder);
}

} // namespace

SaveFailureAlerts::SaveFailureAlerts(QWidget *window)
    : window(window)
{}

void SaveFailureAlerts::saved(Kind kind, const QString &path, bool success)
{
    if (success) {
        // Saved after all: nothing of this kind is lost any more, and a later failure is news.
        told[kind] = false;
        for (int i = pending.size() - 1; i >= 0; --i) {
            if (pending.at(i).first == kind)
                pending.removeAt(i);
        }
        return;
    }
    if (told[kind])
        return;
    told[kind] = true;
    qWarning().noquote() << QStringLiteral("could not save %1").arg(path);
    pending.append({kind, path});
    QMetaObject::invokeMethod(this, &SaveFailureAlerts::showPending, Qt::QueuedConnection);
}

void SaveFailureAlerts::showPending()
{
    // An alert's modal run delivers queued calls: one alert at a time, the rest after it.
    if (showing)
        return;
    showing = true;
    while (!pending.isEmpty()) {
        const QPair<Kind, QString> failure = pending.takeFirst();
        alertdialog alert(window && window->isVisible() ? window.data() : nullptr);
        alert.showAlert(failureMessage(failure.first, failure.second), nullptr, false);
    }
    showing = false;
}
