#pragma once

#include "ui/stage/LyricStageModel.h"
#include "ui/stage/StageScene.h"

#include <QHash>
#include <QImage>
#include <optional>

namespace corvanel {

// The lyric stage: the active line in large type whose words light up as it
// is sung, the previous and next lines dimmed above and below and, in
// bilingual mode, the translation. Between lines the coming line waits unlit.
// A change of line crossfades the column over 0.35 s. The focus line's glow
// is its blurred mask (made once per text and size) with the energy as
// opacity.
class LyricStageScene final : public StageScene {
public:
    struct Column {
        QString identity;  // the focus line's id, empty without one
        std::optional<QString> previous;
        std::optional<QString> next;
        bool hasFocus = false;
        bool focusActive = false;
        QList<LyricStageModel::Run> focusRuns;
        std::optional<QString> translation;
        double energy = 0.14;
    };

    void step(const StageSceneFrame& frame, const StageFrameEnv& env) override;
    void paint(QPainter& painter, const QSizeF& size, const StageFrameEnv& env) const override;
    QString accessibleName() const override { return accessibleName_; }
    bool isAnimating(double now) const override;

    static Column column(const StageContentContext& context, const StageCue& cue);
    const Column& current() const { return column_; }

private:
    void paintColumn(QPainter& painter, const QSizeF& size, const Column& column, const StageFrameEnv& env,
                     double opacity) const;

    Column column_;
    std::optional<Column> fading_;
    double fadeStart_ = -1;
    QString accessibleName_;
    mutable QHash<QString, QImage> masks_;
};

}  // namespace corvanel
