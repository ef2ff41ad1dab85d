/*
 * Moves the main window's frame between its present height and the player height plus the drawer,
 * keeping the clipped content in step. animate works out the target, ends a running move, then
 * either finishes at once or starts a FrameAnimation whose last step sets the final content height
 * and runs the completion. The window is looked up through a callback on each use, because it may
 * be absent. At most one completion is stored at a time.
 */
#include "app/DrawerAnimator.h"

#include "app/DrawerClippingContentView.h"
#include "app/LibrarySectionLayoutStore.h"
#include "app/ManagedWindow.h"
#include "app/WindowGeometry.h"
#include "ui/kit/FrameTicker.h"
#include "ui/kit/WindowSystem.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvanel {

DrawerAnimator::DrawerAnimator(LibrarySectionLayoutStore& layout, std::function<ManagedWindow*()> mainWindow,
                               QObject* owner)
    : layout_(layout), mainWindow_(std::move(mainWindow)), owner_(owner) {}

DrawerAnimator::~DrawerAnimator() = default;

// Null when there is no main window or its content widget is of another type; the callers then
// leave out the clipping and still do the rest.
DrawerClippingContentView* DrawerAnimator::clippingView() const {
    ManagedWindow* main = mainWindow_();
    return main ? qobject_cast<DrawerClippingContentView*>(main->contentWidget()) : nullptr;
}

bool DrawerAnimator::isAnimating() const { return animation_ && animation_->isRunning(); }

void DrawerAnimator::reset() { animation_.reset(); }

void DrawerAnimator::updateDrawerHeight(double height) {
    // Infinity and NaN are dropped before they can reach the stored layout.
    if (!std::isfinite(height))
        return;
    layout_.storeDrawerHeight(height);
    if (DrawerClippingContentView* clip = clippingView())
        clip->setContentHeight(height);
}

void DrawerAnimator::animate(std::optional<bool> expanded, std::function<void()> completion) {
    ManagedWindow* main = mainWindow_();
    if (!main) {
        if (completion)
            completion();
        return;
    }
    const auto section = layout_.drawerSection();
    // An explicit argument wins over the stored section, so false closes the drawer even while a
    // section is still stored.
    const bool open = expanded.value_or(section.has_value());
    // A stored drawer height of 300 gives a target of 300 plus kPlayerHeight; closed, the target
    // is kPlayerHeight alone.
    const double drawer = open ? layout_.drawerHeight(section) : 0;
    const double target = drawer + WindowGeometry::kPlayerHeight;
    const QRectF current = WindowSystem::shared().frame(main);
    auto bounds = WindowSystem::shared().visibleFrameOf(main);
    if (!bounds)
        bounds = WindowSystem::shared().mainVisibleFrame();
    // Without any screen the current frame itself serves as the bounds.
    const QRectF fitted = WindowGeometry::drawerFrame(current, target, bounds.value_or(current));
    DrawerClippingContentView* clip = clippingView();
    // A newer animation replaces an older one; its completion still runs,
    // and checks the generation itself.
    if (animation_ && animation_->isRunning()) {
        animation_->stop();
        // The exchange empties completion_ before the call, so the same completion cannot run a
        // second time.
        if (auto pending = std::exchange(completion_, {}))
            pending();
    }
    // With no distance to cover, the completion runs inside this call, before animate returns.
    if (fitted == current) {
        if (clip)
            clip->setContentHeight(target);
        if (completion)
            completion();
        return;
    }
    // The content takes the taller of the two heights for the whole move. Opening from 400 to 700
    // sets 700 at the start; closing from 700 to 400 keeps 700 until the end. The content is thus
    // uncovered or cut off and not laid out anew on each frame.
    if (clip)
        clip->setContentHeight(std::max(target, current.height()));
    if (!animation_)
        animation_ = std::make_unique<FrameAnimation>(owner_);
    completion_ = std::move(completion);
    // The window may be destroyed during the move; the guarded pointer then turns the remaining
    // frames into no-ops.
    QPointer<ManagedWindow> window(main);
    animation_->start(
        WindowGeometry::kDrawerAnimationSeconds,
        [window, current, fitted](double p) {
            if (!window)
                return;
            // Each edge is interpolated and then rounded to whole units: a height going from 400
            // to 701 is 550.5 at p = 0.5 and is set as 551.
            const QRectF at(current.x() + (fitted.x() - current.x()) * p, current.y() + (fitted.y() - current.y()) * p,
                            current.width() + (fitted.width() - current.width()) * p,
                            current.height() + (fitted.height() - current.height()) * p);
            WindowSystem::shared().setFrame(window, QRectF(std::round(at.x()), std::round(at.y()),
                                                           std::round(at.width()), std::round(at.height())));
        },
        // The animation lives in this object: no frame reaches a destroyed one.
        [this, target] {
            // The view is looked up again because the main window may have gone or changed since
            // the start.
            if (DrawerClippingContentView* c = clippingView())
                c->setContentHeight(target);
            if (auto done = std::exchange(completion_, {}))
                done();
        });
}

}  // namespace corvanel
