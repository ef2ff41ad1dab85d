#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <optional>

class QWidget;

namespace corvanel {

// What the shell needs of the desktop's window system: screens and their
// usable areas, window frames, keeping a window above others, a content
// aspect ratio, and whether a compositor draws translucent windows. The
// running program uses the X11 implementation (EWMH through xcb) when Qt runs
// on xcb; on other platforms frames and screens come from Qt alone and
// keep-above and aspect are unavailable. Tests install a fake with virtual
// screens. Frames are logical pixels, y down. Main thread only.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    static WindowSystem& shared();
    // Installs a window system (tests); nullptr restores the default one.
    static void setShared(WindowSystem* system);

    // Usable area of every screen, the primary screen first.
    virtual QList<QRectF> visibleFrames() const = 0;
    virtual std::optional<QRectF> mainVisibleFrame() const = 0;
    // Usable area of the screen the window is on; none when it is on none.
    virtual std::optional<QRectF> visibleFrameOf(const QWidget* window) const = 0;

    // The outer frame of a frameless top-level window.
    virtual QRectF frame(const QWidget* window) const = 0;
    virtual void setFrame(QWidget* window, const QRectF& frame) = 0;

    // Floating level: kept above other applications' windows.
    virtual void setKeepAbove(QWidget* window, bool above) = 0;
    virtual bool isKeptAbove(const QWidget* window) const = 0;

    // The window keeps this width-to-height ratio while the user resizes it;
    // none removes the constraint.
    virtual void setContentAspect(QWidget* window, std::optional<QSizeF> aspect) = 0;
    virtual std::optional<QSizeF> contentAspect(const QWidget* window) const = 0;

    // A compositor draws translucent windows (corners can be see-through).
    virtual bool hasCompositor() const = 0;
    // Pinning and snapping work (false on native Wayland).
    virtual bool supportsWindowPlacement() const = 0;
};

// Qt's own view of screens and frames, with X11 extras when on xcb.
class QtWindowSystem : public WindowSystem {
public:
    QtWindowSystem();
    ~QtWindowSystem() override;
    QList<QRectF> visibleFrames() const override;
    std::optional<QRectF> mainVisibleFrame() const override;
    std::optional<QRectF> visibleFrameOf(const QWidget* window) const override;
    QRectF frame(const QWidget* window) const override;
    void setFrame(QWidget* window, const QRectF& frame) override;
    void setKeepAbove(QWidget* window, bool above) override;
    bool isKeptAbove(const QWidget* window) const override;
    void setContentAspect(QWidget* window, std::optional<QSizeF> aspect) override;
    std::optional<QSizeF> contentAspect(const QWidget* window) const override;
    bool hasCompositor() const override;
    bool supportsWindowPlacement() const override;

private:
    struct X11;
    X11* x11_ = nullptr;  // null when not on xcb
    void reapplyAspect(QWidget* window) const;
};

}  // namespace corvanel
