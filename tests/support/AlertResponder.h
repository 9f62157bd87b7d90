#pragma once

#include "widgets/alertdialog.h"

#include <QList>
#include <QString>

#include <functional>

// Answers every alertdialog shown while it lives, without a person: it records each alert and
// answers with the next queued answer (or the default one when the queue is empty).
//
//   AlertResponder alerts(AlertResponder::Confirm);
//   alerts.queue(AlertResponder::Cancel);        // the first alert is cancelled, later ones
//   confirmed window.doSomething(); QCOMPARE(alerts.count(), 1); QCOMPARE(alerts.last().message,
//   QStringLiteral("确认退出？"));
class AlertResponder
{
public:
    enum Answer {
        Confirm, // clicks the confirm button: the dialog closes, then its confirm function runs
        Cancel,  // clicks the cancel button (only valid when it is shown)
        Escape,  // rejects the dialog like the Esc key: no function runs
        Ignore,  // does nothing: the show operation returns as after Esc
    };

    struct Alert
    {
        QString message;
        QString confirmText;
        QString cancelText;
        bool cancelShown = false;
        Answer answer = Confirm;
    };

    explicit AlertResponder(Answer defaultAnswer = Confirm);
    ~AlertResponder();

    void queue(Answer answer);
    // Called with each alert before it is answered (for example to look at its parent).
    void onAlert(std::function<void(alertdialog *)> inspect) { inspect_ = std::move(inspect); }

    int count() const { return alerts_.size(); }
    const QList<Alert> &alerts() const { return alerts_; }
    Alert last() const { return alerts_.isEmpty() ? Alert() : alerts_.last(); }
    void clear() { alerts_.clear(); }

private:
    void answer(alertdialog *dialog);

    Answer defaultAnswer_;
    QList<Answer> queued_;
    QList<Alert> alerts_;
    std::function<void(alertdialog *)> inspect_;
};
