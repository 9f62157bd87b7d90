#pragma once

// What a title bar (TitleWidget) asks of a window that toggles full screen: the main window.
class FullScreenWindow
{
public:
    virtual bool IsFullScreenMode() const = 0;
    // Toggles between full screen and the normal size.
    virtual void on_maxBtn_clicked() = 0;

protected:
    ~FullScreenWindow() = default;
};
