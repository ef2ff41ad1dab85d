#pragma once

#include "ui/stage/DiscSpectrumArtworkDisc.h"
#include "ui/stage/DiscSpectrumStageRingMeter.h"
#include "ui/stage/StageBackdrop.h"
#include "ui/stage/StageScene.h"
#include "ui/stage/StageThinStroke.h"

#include <QImage>

namespace corvanel {

// The spinning record: the track's artwork disc in the middle, a ring of
// spectrum bars standing out around it, a glow behind both swelling with the
// loudness (screen blend) and, for the turntable, a tonearm whose stylus
// travels from the rim towards the label as the track plays. The disc turns
// on its own between stage frames, so the host repaints its square while the
// stage clock stands (paused).
class DiscSpectrumScene final : public StageScene {
public:
    struct Layout {
        double discDiameter = 0;
        double ringDiameter = 0;
        double barWidth = 0;
        double baseLength = 0;
        double maxLength = 0;
        int barCount = 0;
        bool operator==(const Layout&) const = default;
    };
    struct Tonearm {
        QPointF pivot;
        QPointF stylus;
        QPointF counterweight;
        double reach = 0;  // share of the disc's radius
    };

    void step(const StageSceneFrame& frame, const StageFrameEnv& env) override;
    void paint(QPainter& painter, const QSizeF& size, const StageFrameEnv& env) const override;
    int minimumHeight(StageScenePresentation presentation) const override {
        return presentation == StageScenePresentation::ambient ? 160 : 96;
    }
    QString accessibleName() const override;
    std::optional<IdleRepaint> idleRepaint(const QSizeF& size) const override;

    static Layout layout(StageScenePresentation presentation, double width, double height);
    // max(scaledCount(barCount, 24), 24).
    static int barCount(const Layout& layout, const StageRenderQuality& quality);
    // 0.95 − 0.6 p for p < 1 (p < 0 counts as 0); 0.35 at the end and for NaN.
    static double tonearmReach(double trackProgress);
    static Tonearm tonearm(const QSizeF& size, const Layout& layout, double trackProgress, double bassEnergy,
                           double frameTime, bool reduceMotion);

    bool showsTonearm() const { return showsTonearm_; }
    const QList<DiscSpectrumStageRingMeter::Bar>& bars() const { return bars_; }
    const DiscSpectrumArtworkDisc& disc() const { return disc_; }
    // How often the bars' layer was drawn anew (tests).
    int barsLayerFills() const { return barsLayerFills_; }

private:
    void paintGlow(QPainter& painter, const QSizeF& size, const StageFrameEnv& env) const;
    void paintRing(QPainter& painter, QPointF centre, const Layout& layout, const StageFrameEnv& env) const;
    // What the bars' layer was last drawn for, besides the bars themselves.
    struct BarsLayerLook {
        Layout layout;
        double ratio = 0;
        int pixels = 0;
        QRgb tint = 0, secondaryTint = 0;
        bool ambient = false;
        bool operator==(const BarsLayerLook&) const = default;
    };
    void fillBarsLayer(QPointF middle, double innerRadius, const BarsLayerLook& look) const;

    DiscSpectrumArtworkDisc disc_;
    QList<DiscSpectrumStageRingMeter::Bar> bars_;
    bool showsTonearm_ = false;
    double fullEnergy_ = 0;
    double bassEnergy_ = 0;
    double trackProgress_ = 0;
    bool reduceMotion_ = false;
    // The glow is composed at a quarter of the device size and screened on
    // through the backdrop (only its lit bands); the blurred ring is made
    // once per size, glow scale and tint at half the device size.
    mutable QImage glowRing_;
    mutable QString glowRingKey_;
    mutable StageThinStroke barsLayer_;
    mutable BarsLayerLook barsLayerLook_;
    mutable QList<DiscSpectrumStageRingMeter::Bar> barsLayerBars_;
    mutable int barsLayerFills_ = 0;
    mutable StageThinStroke armLayer_;
    mutable QImage ringCircles_;
    mutable QString ringCirclesKey_;
    mutable QImage glowPicture_;
    mutable QString glowPictureKey_;
    StageBackdrop glowBackdrop_;
};

}  // namespace corvanel
