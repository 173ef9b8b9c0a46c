/*
 * Plain value holder for the poll window's windowed state. It is made of getter and setter pairs
 * with no checks or side effects. Each flag starts false, and the frame starts at QVRect's own
 * default. QVPanel fills a fresh one before entering full screen and reads it back on leaving.
 */
#pragma once

#include "support/QVGeometry.h"

// The windowed state of the poll window, saved on entering full screen.
class QVWindowSettings {
public:
    QVRect windowFrame() const { return windowFrame_; }
    void setWindowFrame(QVRect frame) { windowFrame_ = frame; }
    bool autoHideWindowBorder() const { return autoHideWindowBorder_; }
    void setAutoHideWindowBorder(bool value) { autoHideWindowBorder_ = value; }
    bool hasShadow() const { return hasShadow_; }
    void setHasShadow(bool value) { hasShadow_ = value; }
    bool borderlessWindow() const { return borderlessWindow_; }
    void setBorderlessWindow(bool value) { borderlessWindow_ = value; }
    bool isDraggable() const { return isDraggable_; }
    void setIsDraggable(bool value) { isDraggable_ = value; }
    bool isResizeable() const { return isResizeable_; }
    void setIsResizeable(bool value) { isResizeable_ = value; }
    bool isFullscreen() const { return isFullscreen_; }
    void setIsFullscreen(bool value) { isFullscreen_ = value; }

private:
    QVRect windowFrame_;
    bool autoHideWindowBorder_ = false;
    bool hasShadow_ = false;
    // Whether the border was hidden at save time. On restore it selects makeInactive, and it adds
    // the title bar height to the frame when the border then shows.
    bool borderlessWindow_ = false;
    bool isDraggable_ = false;
    bool isResizeable_ = false;
    bool isFullscreen_ = false;
};
