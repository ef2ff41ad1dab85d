#pragma once

#include "ui/kit/AnimatedValue.h"

#include <QPointer>
#include <QString>

class QObject;

namespace corvanel {

// The roll of a one-line banner: on a change of text the old text moves up
// half the banner's height and fades out while the new one comes up from half
// a height below and fades in, linearly over `animationDuration`. With reduce
// motion on the text swaps at once. Tidy-ups run on the shared clock in the
// thread of `context`.
class RollingBannerState {
public:
    RollingBannerState(double animationDuration, QObject* context);

    // First show: a non-empty text stands at rest at once.
    void appear(const QString& content);
    // A new text from the host.
    void setContent(const QString& content, double now, bool reduceMotion);
    // The banner's measured height (20 until measured).
    void setContainerHeight(double height);

    const QString& content() const { return content_; }
    const QString& previousContent() const { return previousContent_; }
    bool isAnimating() const { return isAnimating_; }
    double containerHeight() const { return containerHeight_; }

    struct Frame {
        bool showOld = false;  // the outgoing text is drawn
        double oldOffset = 0.0;  // positive moves down
        double oldOpacity = 1.0;
        double newOffset = 0.0;
        double newOpacity = 0.0;
    };
    Frame sample(double now) const;
    // True while offsets or opacities still change at `now`.
    bool isMoving(double now) const;

private:
    double animationDuration_;
    QPointer<QObject> context_;
    QString content_;
    QString previousContent_;
    AnimatedValue oldOffset_{0.0};
    AnimatedValue oldOpacity_{1.0};
    AnimatedValue newOffset_{0.0};
    AnimatedValue newOpacity_{0.0};
    bool isAnimating_ = false;
    double containerHeight_ = 20.0;
};

}  // namespace corvanel
