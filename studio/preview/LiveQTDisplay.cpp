#include "studio/preview/LiveQTDisplay.h"

#include <QCoreApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>

#include <obs-nix-platform.h>

LiveQTDisplay::LiveQTDisplay(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    qRegisterMetaType<LiveQTDisplay *>("LiveQTDisplay*");
    // Only the display itself needs a native window; native siblings would lose the style
    // sheets' transparency over them.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);

    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_StaticContents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_NativeWindow);
    connectWindowSignals();
}

// The native window exists only once the widget is created, which for a form's widget is when the
// main window is first shown; until then the paint and resize events bring us here again.
void LiveQTDisplay::connectWindowSignals()
{
    QWindow *window = windowHandle();
    if (windowSignalsConnected || !window)
        return;
    windowSignalsConnected = true;
    connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible)
            return;
        if (!display)
            EnsureDisplay();
        else
            resizeDisplay();
    });
    connect(window, &QWindow::screenChanged, this, [this](QScreen *) {
        EnsureDisplay();
        resizeDisplay();
    });
}

LiveQTDisplay::~LiveQTDisplay()
{
    obs_display_destroy(display);
}

QSize LiveQTDisplay::devicePixelSize() const
{
    const qreal ratio = devicePixelRatioF();
    return QSize(qRound(width() * ratio), qRound(height() * ratio));
}

void LiveQTDisplay::resizeDisplay()
{
    if (!display)
        return;
    const QSize size = devicePixelSize();
    obs_display_resize(display, uint32_t(size.width()), uint32_t(size.height()));
}

void LiveQTDisplay::EnsureDisplay()
{
    connectWindowSignals();
    if (display || !windowHandle() || !windowHandle()->isExposed() || !obs_initialized())
        return;

    const QSize size = devicePixelSize();
    gs_init_data info = {};
    info.window.id = uint32_t(winId());
    info.window.display = obs_get_nix_platform_display();
    info.cx = uint32_t(size.width());
    info.cy = uint32_t(size.height());
    info.num_backbuffers = 0;
    info.format = GS_RGBA;
    info.zsformat = GS_ZS_NONE;
    info.adapter = 0;

    // Cleared to black before every frame: the preview's ground.
    display = obs_display_create(&info, 0);
    if (display)
        emit DisplayCreated(this);
}

QPaintEngine *LiveQTDisplay::paintEngine() const
{
    return nullptr;
}

void LiveQTDisplay::paintEvent(QPaintEvent *event)
{
    EnsureDisplay();
    QWidget::paintEvent(event);
}

void LiveQTDisplay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    EnsureDisplay();
    if (isVisible())
        resizeDisplay();
    emit DisplayResized();
}
