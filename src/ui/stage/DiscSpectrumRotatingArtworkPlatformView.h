#pragma once

#include "ui/stage/DiscSpectrumArtworkDisc.h"
#include "ui/stage/StageLayerBackingView.h"

namespace corvanel {

// The artwork disc as a view of its own, for places outside the scene host:
// a centred disc of the smaller side, turning on the frame ticker at one
// frame per device pixel of the rim while it is on screen, standing under
// reduce motion. Main thread.
class DiscSpectrumRotatingArtworkPlatformView : public StageLayerBackingView {
    Q_OBJECT
public:
    explicit DiscSpectrumRotatingArtworkPlatformView(QWidget* parent = nullptr);
    ~DiscSpectrumRotatingArtworkPlatformView() override;

    void update(const StageTrackSnapshot& track, double playbackTime, const QColor& tint,
                const QColor& secondaryTint, bool reduceMotion);
    const DiscSpectrumArtworkDisc& disc() const { return disc_; }
    // The disc's square in a view of `size`.
    static QRectF discRect(const QSizeF& size);
    bool isTicking() const { return tick_ != 0; }

protected:
    void layoutStageLayers(const QSizeF& size) override;
    void stageViewDidMoveToWindow(bool inWindow) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    DiscSpectrumArtworkDisc disc_;
    StageTrackSnapshot track_;
    double playbackTime_ = 0;
    QColor tint_ = QColor(0x34, 0xC7, 0x59);
    QColor secondaryTint_ = QColor(0xFF, 0xCC, 0x00);
    bool reduceMotion_ = false;
    int tick_ = 0;
};

}  // namespace corvanel
