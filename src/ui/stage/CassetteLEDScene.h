#pragma once

#include "stage/StageSpectrumHistory.h"
#include "ui/stage/CassetteLEDStageMeter.h"
#include "ui/stage/LEDPeakMath.h"
#include "ui/stage/StageScene.h"

#include <QImage>
#include <QString>
#include <optional>

namespace corvanel {

// The cassette deck's level meter: rounded LEDs lit from the bottom to each
// column's level, peak markers that hold and fall, a flash on beats and, in
// the ambient size, a tinted panel between two reels turning with the
// loudness. The spectrum drawn lags the arriving one by 34 ms through a
// history of 8 frames. When playback pauses or stops the meter falls back to
// rest: every column and peak sinks to the bottom over 0.3 s, the reels stand.
class CassetteLEDScene final : public StageScene {
public:
    static constexpr int kMaximumColumns = 256;
    static constexpr int kMaximumRows = 64;
    static constexpr double kFlashSeconds = 0.14;
    static constexpr double kRestSeconds = 0.3;

    struct Layout {
        double reelSize = 0;
        double sideInset = 0;
        QRectF meter;
    };
    struct MeterGeometry {
        double slot = 0, ledWidth = 0, ledHeight = 0, meterHeight = 0, top = 0;
        bool drawn = false;
    };

    void step(const StageSceneFrame& frame, const StageFrameEnv& env) override;
    void paint(QPainter& painter, const QSizeF& size, const StageFrameEnv& env) const override;
    int minimumHeight(StageScenePresentation presentation) const override {
        return presentation == StageScenePresentation::ambient ? 120 : 64;
    }
    QString accessibleName() const override;
    bool isAnimating(double now) const override;
    // The loudness as a whole percentage in the user's locale.
    QString accessibleValue() const;

    static Layout layout(StageScenePresentation presentation, const QSizeF& size);
    static MeterGeometry meterGeometry(StageScenePresentation presentation, const QRectF& meter, int columns, int rows);
    // max(scaledCount(requested, 12), 12), at most 256.
    static int columnCount(int requested, const StageRenderQuality& quality);
    // 1 just after a beat, falling to 0 over 0.14 s; never above 1.
    static double flash(double flashUntil, double now);
    // Radians per second of the left reel.
    static double reelSpeed(double fullEnergy);

    const StageSpectrumHistory& history() const { return history_; }
    const QList<LEDPeakMath::State>& peaks() const { return peaks_; }
    const QList<CassetteLEDStageMeter::Column>& columns() const { return columns_; }
    double reelAngle() const { return reelAngle_; }
    double flashUntil() const { return flashUntil_; }
    int rows() const { return rows_; }
    // What a column and its peak marker show at `now`: their levels while
    // playing, falling from where they stood to 0 once playback stopped.
    double shownLevel(int column, double now) const;
    double shownPeak(int column, double now) const;
    bool isResting() const { return restingSince_.has_value(); }

    // Share of the panel covered by what it holds (fill and LEDs, as alpha):
    // how dark its ambient shadow falls.
    static double panelCover(double panelAlpha, const MeterGeometry& geometry, const QRectF& panel, int columns,
                             int rows, double meanLevel, double dimOpacity);

private:
    void paintShadow(QPainter& painter, const Layout& layout, const MeterGeometry& geometry, const QSizeF& canvas,
                     const StageFrameEnv& env) const;
    void paintReel(QPainter& painter, QPointF centre, double size, double angle, const StageFrameEnv& env) const;

    StageSpectrumHistory history_;
    std::optional<StageCue> lastCue_;
    std::optional<QList<double>> lastMagnitudes_;
    QList<LEDPeakMath::State> peaks_;
    QList<CassetteLEDStageMeter::Column> columns_;
    std::optional<double> lastDrawTime_;
    double reelAngle_ = 0;
    double flashUntil_ = 0;
    // Since when playback stands (monotonic), with the levels and peak
    // positions the meter showed then.
    std::optional<double> restingSince_;
    QList<double> fallFrom_;
    QList<double> peakFallFrom_;
    bool reduceMotion_ = false;
    // The share of the stopped levels still shown at `now`: 1 down to 0.
    double restFall(double now) const;
    double fullEnergy_ = 0;
    int rows_ = 7;
    // The ambient shadow's masks (panel; reels), re-made when the layout changes.
    mutable QImage panelMask_;
    mutable QImage reelMask_;
    mutable QString shadowKey_;
    mutable QImage reel_;
    mutable QString reelKey_;
};

}  // namespace corvanel
