#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

namespace Ui {
class alertdialog;
}
class QPushButton;

// The program's one message box: a frameless, translucent, modal dialog with a message, a confirm
// button and an optional cancel button. Construct it on the stack with the calling window as
// parent, call one show operation once, let it go out of scope. A button's function runs after
// the dialog has been hidden and before the show operation returns; Esc closes without running
// either.
//
// Test seam: while an exec hook is installed (setExecHook), the show operations call the hook with
// the fully configured dialog instead of running the modal loop. The hook reads the dialog
// through message(), confirmText(), cancelText() and isCancelShown(), and answers like a host
// would: confirmButton()->click() (or QTest::mouseClick), cancelButton()->click(), or reject()
// for Esc. A hook that does none of these leaves the alert as if it had been closed by Esc.
// tests/support/AlertResponder.h wraps this for test suites.
class alertdialog : public QDialog
{
    Q_OBJECT

public:
    using Function = std::function<void()>;
    using ExecHook = std::function<void(alertdialog *)>;

    explicit alertdialog(QWidget *parent = nullptr);
    ~alertdialog() override;

    void showAlert(const QString &message, Function confirm, bool showCancel);
    void showAlertWithButton(const QString &message, Function confirm, Function cancel,
                             bool showCancel, const QString &confirmText);

    // GUI thread only; an empty hook restores the real modal run.
    static void setExecHook(ExecHook hook);

    QString message() const;
    QString confirmText() const;
    QString cancelText() const;
    bool isCancelShown() const;
    QPushButton *confirmButton() const;
    QPushButton *cancelButton() const;

public slots:
    void on_confirmButton_clicked();
    void on_cancelButton_clicked();

private:
    std::unique_ptr<Ui::alertdialog> ui;
    Function confirmFunction;
    Function cancelFunction;
};
