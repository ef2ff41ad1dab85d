#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace corvanel {

class DrawerClippingContentView;
class FrameAnimation;
class LibrarySectionLayoutStore;
class ManagedWindow;

// The main window's drawer opening and closing: the window's frame grows or
// shrinks to the drawer's stored height and its content is clipped while it
// moves. A transition that takes more than one step checks its generation, so
// a newer toggle supersedes it. Main thread only.
class DrawerAnimator {
public:
    // `owner`: what the frame animation lives with.
    DrawerAnimator(LibrarySectionLayoutStore& layout, std::function<ManagedWindow*()> mainWindow, QObject* owner);
    ~DrawerAnimator();

    // `expanded` none: open exactly when a drawer section is stored.
    void animate(std::optional<bool> expanded, std::function<void()> completion = {});
    bool isAnimating() const;
    // Ends a running animation without its completion (the main window closes).
    void reset();
    // `height` is the main window's new content height.
    void updateDrawerHeight(double height);

    // A new transition; the older ones are superseded.
    int beginTransition() { return ++transitionGeneration_; }
    bool isCurrentTransition(int generation) const { return generation == transitionGeneration_; }

private:
    DrawerClippingContentView* clippingView() const;

    LibrarySectionLayoutStore& layout_;
    std::function<ManagedWindow*()> mainWindow_;
    QPointer<QObject> owner_;
    int transitionGeneration_ = 0;
    std::unique_ptr<FrameAnimation> animation_;
    std::function<void()> completion_;
};

}  // namespace corvanel
