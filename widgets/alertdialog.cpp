/*
 * Configures the dialog and then runs it, either through the modal loop or through the installed
 * hook. showAlert() only takes the cancel button away when asked and passes on to
 * showAlertWithButton(), which fills in texts and functions.
 */
#include "widgets/alertdialog.h"

#include "ui_alertdialog.h"

namespace {

alertdialog::ExecHook &execHook()
{
    // One hook serves all dialogs and is created on first use.
    static alertdialog::ExecHook hook;
    return hook;
}

} // namespace

alertdialog::alertdialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::alertdialog)
{
    // setupUi() connects the on_..._clicked slots by name, so they must match the button object
    // names.
    ui->setupUi(this);
}

// Defined here because unique_ptr needs the complete Ui type to delete it.
alertdialog::~alertdialog() = default;

void alertdialog::showAlert(const QString &message, Function confirm, bool showCancel)
{
    if (!showCancel) {
        ui->btnHorizontalLayout->removeWidget(ui->cancelButton);
        ui->cancelButton->hide();
        ui->btnHorizontalLayout->update();
    }
    showAlertWithButton(message, std::move(confirm), Function(), showCancel, QString());
}

void alertdialog::showAlertWithButton(const QString &message, Function confirm, Function cancel,
                                      bool showCancel, const QString &confirmText)
{
    // False leaves the button as it stands; showAlert() has hidden it beforehand.
    if (showCancel) {
        ui->btnHorizontalLayout->addWidget(ui->cancelButton);
        ui->cancelButton->show();
        ui->btnHorizontalLayout->update();
    }
    // Empty texts and functions keep what is already set.
    if (!message.isEmpty())
        ui->label->setText(message);
    if (!confirmText.isEmpty())
        ui->confirmButton->setText(confirmText);
    if (confirm)
        confirmFunction = std::move(confirm);
    if (cancel)
        cancelFunction = std::move(cancel);

    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    if (execHook()) {
        // Copied: the hook may install another one while it runs.
        const ExecHook hook = execHook();
        hook(this);
        return;
    }
    exec();
}

void alertdialog::setExecHook(ExecHook hook)
{
    execHook() = std::move(hook);
}

QString alertdialog::message() const
{
    return ui->label->text();
}

QString alertdialog::confirmText() const
{
    return ui->confirmButton->text();
}

QString alertdialog::cancelText() const
{
    return ui->cancelButton->text();
}

bool alertdialog::isCancelShown() const
{
    // isVisibleTo() answers correctly even while the dialog itself is not shown, as when a hook
    // runs.
    return ui->cancelButton->isVisibleTo(this);
}

QPushButton *alertdialog::confirmButton() const
{
    return ui->confirmButton;
}

QPushButton *alertdialog::cancelButton() const
{
    return ui->cancelButton;
}

void alertdialog::on_confirmButton_clicked()
{
    // Closing first takes the alert off the screen before the function runs, which may open
    // another window.
    close();
    if (confirmFunction)
        confirmFunction();
}

void alertdialog::on_cancelButton_clicked()
{
    close();
    if (cancelFunction)
        cancelFunction();
}
