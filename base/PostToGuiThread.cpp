#include "base/PostToGuiThread.h"

#include <QCoreApplication>
#include <QObject>

void postToGuiThread(std::function<void()> work)
{
    // The carrier's destruction, queued to the application object, is the hand-over: the connection
    // ends with the carrier while the posted invocation stays in the GUI thread's queue.
    QObject carrier;
    QObject::connect(
        &carrier, &QObject::destroyed, qApp, [work = std::move(work)](QObject *) { work(); },
        Qt::QueuedConnection);
}
