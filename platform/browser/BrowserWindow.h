#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>

class QWebEngineView;

// The window of ShowBrowser: one page on an off-the-record profile, so that nothing of a
// provider's sign-in stays on disk. It deletes itself on close.
class BrowserWindow : public QWidget
{
    Q_OBJECT

public:
    using ResultCallback = std::function<void(const char *)>;

    // The scheme of the program's own result address.
    static const QString resultScheme;

    BrowserWindow(QWidget *parent, const QString &title, ResultCallback callback);
    ~BrowserWindow() override;

    void load(const QUrl &url);

private:
    // The page asked to go to the result address: hand its query over once and close.
    void takeResult(const QUrl &url);

    QWebEngineView *view;
    ResultCallback callback;
};
