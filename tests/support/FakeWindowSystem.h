/*
 * Answers window placement questions from a list of rectangles and from the widgets' own geometry.
 * The first rectangle counts as the main screen. Keep-above flags and aspects are only remembered
 * per window and read back; they do not affect the widget. The destructor sets the shared window
 * system to null instead of restoring an earlier one, so keep only one instance alive at a time.
 */
#pragma once

#include "ui/kit/WindowSystem.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

namespace corvanel::test {

// Virtual screens for window placement tests; frames are the widgets'
// geometry (the offscreen platform keeps what it is given). Installs itself
// as the shared window system while it lives.
class FakeWindowSystem final : public WindowSystem {
public:
    explicit FakeWindowSystem(QList<QRectF> screens = {QRectF(0, 0, 1440, 900)}) : screens_(std::move(screens)) {
        WindowSystem::setShared(this);
    }
    ~FakeWindowSystem() override { WindowSystem::setShared(nullptr); }

    void setScreens(QList<QRectF> screens) { screens_ = std::move(screens); }

    QList<QRectF> visibleFrames() const override { return screens_; }
    std::optional<QRectF> mainVisibleFrame() const override {
        return screens_.isEmpty() ? std::nullopt : std::optional<QRectF>(screens_.first());
    }
    std::optional<QRectF> visibleFrameOf(const QWidget* window) const override {
        if (!window)
            return std::nullopt;
        // The centre decides which screen a window is on. With screens spanning x 0 to 1440 and
        // 1440 to 2880, a window at x 1000 that is 1000 wide has its centre at 1500 and belongs to
        // the second. Where screens overlap, the first listed wins.
        const QPointF centre = frame(window).center();
        for (const QRectF& s : screens_)
            if (s.contains(centre))
                return s;
        return std::nullopt;
    }
    QRectF frame(const QWidget* window) const override { return window ? QRectF(window->geometry()) : QRectF(); }
    void setFrame(QWidget* window, const QRectF& f) override {
        // An empty frame is ignored. Others are rounded to whole pixels, so a frame at x 10.6
        // reads back as 11.
        if (window && !f.isEmpty())
            window->setGeometry(f.toRect());
    }
    void setKeepAbove(QWidget* window, bool above) override { above_[window] = above; }
    bool isKeptAbove(const QWidget* window) const override { return above_.value(window, false); }
    void setContentAspect(QWidget* window, std::optional<QSizeF> aspect) override {
        // Without an aspect the key is removed, so contentAspect() returns nullopt again.
        if (aspect)
            aspects_[window] = *aspect;
        else
            aspects_.remove(window);
    }
    std::optional<QSizeF> contentAspect(const QWidget* window) const override {
        return aspects_.contains(window) ? std::optional<QSizeF>(aspects_.value(window)) : std::nullopt;
    }
    bool hasCompositor() const override { return compositor; }
    bool supportsWindowPlacement() const override { return true; }

    bool compositor = false;  // whether see-through windows show what lies behind

private:
    QList<QRectF> screens_;
    // The window pointers serve only as lookup keys and are not owned.
    QHash<const QWidget*, bool> above_;
    QHash<const QWidget*, QSizeF> aspects_;
};

}  // namespace corvanel::test
