#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QGraphicsOpacityEffect;
class QVariantAnimation;
class QWidget;

namespace corvanel {

// Fades a control bar over a picture in and out (0.16 s, easing out). Faded
// out it is hidden, so it takes no clicks; fully shown it drops its opacity
// effect, which would otherwise render it offscreen on every repaint of the
// picture beneath.
class ChromeFade : public QObject {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 160;

    explicit ChromeFade(QWidget* target);

    // Fades towards shown or hidden from wherever it is now.
    void fadeTo(bool shown);
    // Shown at once, without a fade.
    void showNow();
    // 0 when hidden, 1 when fully shown.
    double opacity() const;
    // Runs just before the faded-out target is hidden.
    void setBeforeHide(std::function<void()> beforeHide) { beforeHide_ = std::move(beforeHide); }

private:
    QPointer<QWidget> target_;
    QGraphicsOpacityEffect* effect_ = nullptr;
    QVariantAnimation* animation_ = nullptr;
    std::function<void()> beforeHide_;
};

}  // namespace corvanel
