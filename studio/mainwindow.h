#pragma once

#include <QByteArray>
#include <QMainWindow>
#include <QString>

class QPushButton;

// The studio's main window and the hub of the running studio. The application object creates it
// at the first successful sign-in, starts the engine and runs InitEngine(); a logout hides it.
class mainwindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit mainwindow(QWidget *parent = nullptr);
    ~mainwindow() override;

    // The engine set-up, run once after the engine started; throws a message text on failure.
    void InitEngine();
    // The engine shutdown: from the destructor and when the login window closes after a logout.
    void ShutdownEngine();

    // Used by the shared widgets (central widget, title bar).
    void HideVolumeSliders();
    void SetAddSourcePanelOpen(bool open);
    bool IsAddSourcePanelOpen() const { return addSourcePanelOpen; }
    bool IsFullScreenMode() const { return fullScreenMode; }

signals:
    void quit();
    void showLoginWindow();
    void RenameSourceItem();

public slots:
    void on_maxBtn_clicked();
    void checkUpdateFinished(int code, QByteArray byteArray, QString url);

private:
    bool addSourcePanelOpen = false;
    bool fullScreenMode = false;
    bool engineShutDown = false;
};
