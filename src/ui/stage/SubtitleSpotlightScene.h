#pragma once

#include "stage/StageCue.h"
#include "ui/stage/StageScene.h"

#include <QHash>
#include <QImage>
#include <functional>
#include <optional>

class QLinearGradient;

namespace corvanel {

// The frame's visible subtitle on the stage. Compact: a dark card with the
// two lines and a thin progress bar. Ambient: large glowing text whose fill
// grows with the line's progress (a gradient through the text's cached
// alpha mask), over light whose bright spot travels with it, a flash when a
// line enters, a pulse of the text and a glowing bar under it. Text shadows
// are blurred masks made once per text, their strength the energy.
class SubtitleSpotlightScene final : public StageScene {
public:
    // 0.62 full + 0.34 mid; 1 from 1 on; at least 0.18.
    static double glowLevel(const StageAudioCue& audio);
    // The line's progress, else the track's.
    static double progress(const StageCue& cue);
    // The progress limited to 0.04...1.
    static double fillFraction(const StageCue& cue);
    // Where the flash pill sits from the leading edge.
    static double flashOffset(const StageCue& cue);

    void step(const StageSceneFrame& frame, const StageFrameEnv& env) override;
    void paint(QPainter& painter, const QSizeF& size, const StageFrameEnv& env) const override;

    const std::optional<StageVisibleSubtitle>& subtitle() const { return subtitle_; }

private:
    void paintCard(QPainter& painter, const QSizeF& size, const StageFrameEnv& env) const;
    void paintAmbient(QPainter& painter, const QSizeF& size, const StageFrameEnv& env) const;
    void paintBand(QPainter& painter, const QSizeF& size, const QLinearGradient& band, double devicePixelRatio) const;
    QImage cachedMask(const QString& key, const std::function<QImage()>& make) const;

    std::optional<StageVisibleSubtitle> subtitle_;
    StageCue cue_;
    mutable QHash<QString, QImage> masks_;
    // How much of the blurred band each device row keeps (its top and bottom
    // fade), per height and ratio.
    mutable QList<double> bandRows_;
    mutable QString bandRowsKey_;
};

}  // namespace corvanel
