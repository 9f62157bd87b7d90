#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

class QWidget;

// Tells the host when a file of the studio could not be saved (a full disk, a folder that turned
// read-only): once per kind of file until a save of that kind succeeds again, so a failing disk
// gives one alert, not one per change. What was not saved stays in memory, and the next change
// saves it again.
//
// The alert shows from the event loop, never inside the save that failed: its modal run must not
// re-enter saving, and a save never waits for the host. Where no event-loop turn follows (the
// engine shutdown), showPending() shows it at once. GUI thread.
class SaveFailureAlerts : public QObject
{
    Q_OBJECT

public:
    enum Kind { SceneCollection, Profile, GlobalConfig };

    // The alerts stand over window while it is shown.
    explicit SaveFailureAlerts(QWidget *window);

    // The result of one save of the file of this kind at path.
    void saved(Kind kind, const QString &path, bool success);

public slots:
    void showPending();

private:
    QPointer<QWidget> window;
    bool told[3] = {false, false, false};
    // Failures not yet shown, in the order they came, with the file each names.
    QList<QPair<Kind, QString>> pending;
    bool showing = false;
};
