#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QString>

// Lets one log line per kind through per interval and counts the lines it holds back, so that a
// peer that sends bad data over and over grows the log by a line per interval, not per item.
// Any thread; one lock guards the counts.
//
//   int heldBack = 0;
//   if (logThrottle().admit(QStringLiteral("broadcast 1"), heldBack))
//       qDebug() << "undecodable chat item" << heldBack << "more held back";
class LogThrottle
{
public:
    explicit LogThrottle(qint64 intervalMs = 10000);

    // True when a line of this kind may be written now; heldBack then says how many lines of
    // the kind were held back since the last one let through.
    bool admit(const QString &kind, int &heldBack);

private:
    struct Kind
    {
        qint64 lastMs = 0;
        int heldBack = 0;
    };

    const qint64 intervalMs_;
    QElapsedTimer clock_;
    QMutex lock_; // guards kinds_
    QHash<QString, Kind> kinds_;
};

// The program's one throttle (10 s per kind).
LogThrottle &logThrottle();
