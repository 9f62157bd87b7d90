/*
 * Answers alert dialogs in place of a person: a hook, set for as long as the object lives, records
 * each dialog's texts, picks an answer and carries it out.
 */
#include "support/AlertResponder.h"

#include <QPushButton>

AlertResponder::AlertResponder(Answer defaultAnswer)
    : defaultAnswer_(defaultAnswer)
{
    alertdialog::setExecHook([this](alertdialog *dialog) { answer(dialog); });
}

AlertResponder::~AlertResponder()
{
    // The hook captures this, so it must not outlive the object.
    alertdialog::setExecHook({});
}

void AlertResponder::queue(Answer answer)
{
    queued_.append(answer);
}

void AlertResponder::answer(alertdialog *dialog)
{
    Alert alert;
    alert.message = dialog->message();
    alert.confirmText = dialog->confirmText();
    alert.cancelText = dialog->cancelText();
    alert.cancelShown = dialog->isCancelShown();
    // Queued answers are used in order, one per alert.
    alert.answer = queued_.isEmpty() ? defaultAnswer_ : queued_.takeFirst();
    alerts_.append(alert);
    if (inspect_)
        inspect_(dialog);

    switch (alert.answer) {
    case Confirm:
        dialog->confirmButton()->click();
        break;
    case Cancel:
        dialog->cancelButton()->click();
        break;
    case Escape:
        dialog->reject();
        break;
    case Ignore:
        break;
    }
}
