#pragma once

#include <QWidget>

#include <obs.h>

// A native-window widget into which the engine renders: it owns one engine display, created once
// the window is exposed. Qt never paints it.
class LiveQTDisplay : public QWidget
{
    Q_OBJECT

public:
    explicit LiveQTDisplay(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~LiveQTDisplay() override;

    obs_display_t *GetDisplay() const { return display; }
    // Creates the engine display when the window is exposed and there is none yet.
    void EnsureDisplay();

signals:
    void DisplayCreated(LiveQTDisplay *window);
    void DisplayResized();

protected:
    QPaintEngine *paintEngine() const override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QSize devicePixelSize() const;
    void resizeDisplay();
    void connectWindowSignals();

    obs_display_t *display = nullptr;
    bool windowSignalsConnected = false;
};

Q_DECLARE_METATYPE(LiveQTDisplay *)
