#include "platform/browser/BrowserWindow.h"

#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QtConcurrent>

#include <string>

const QString BrowserWindow::resultScheme = QStringLiteral("morvane");

namespace {

// Catches the navigation to the result address before Qt hands the unknown scheme to the desktop.
class ResultPage : public QWebEnginePage
{
public:
    ResultPage(QWebEngineProfile *profile, QObject *parent,
               std::function<void(const QUrl &)> onResult)
        : QWebEnginePage(profile, parent)
        , onResult(std::move(onResult))
    {
        // Without this a scripted navigation (no user gesture) to a custom scheme never reaches
        // acceptNavigationRequest.
        settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (url.scheme() == BrowserWindow::resultScheme) {
            onResult(url);
            return false;
        }
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }

private:
    std::function<void(const QUrl &)> onResult;
};

} // namespace

BrowserWindow::BrowserWindow(QWidget *parent, const QString &title, ResultCallback callback)
    : QWidget(parent, Qt::Window)
    , view(new QWebEngineView(this))
    , callback(std::move(callback))
{
    setObjectName(QStringLiteral("browserWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(title);
    resize(800, 600);

    // A profile without a storage name keeps cookies and cache in memory only.
    auto *profile = new QWebEngineProfile(this);
    view->setPage(new ResultPage(profile, view, [this](const QUrl &url) { takeResult(url); }));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);

    // Over the window that opened it, as a dialog stands over its parent, yet whole on the screen.
    if (parent) {
        QRect placed = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                           parent->window()->geometry());
        if (QScreen *screen = parent->screen()) {
            const QRect area = screen->availableGeometry();
            placed.moveLeft(qMax(area.left(), qMin(placed.left(), area.right() + 1 - width())));
            placed.moveTop(qMax(area.top(), qMin(placed.top(), area.bottom() + 1 - height())));
        }
        move(placed.topLeft());
    }
}

BrowserWindow::~BrowserWindow()
{
    // The page must go before its profile.
    delete view;
}

void BrowserWindow::load(const QUrl &url)
{
    view->load(url);
}

void BrowserWindow::takeResult(const QUrl &url)
{
    if (!callback)
        return;
    const std::string text = url.query(QUrl::FullyEncoded).toStdString();
    QtConcurrent::run([callback = std::move(callback), text]() { callback(text.c_str()); });
    callback = nullptr;
    // Not from inside the page's navigation handling.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}
