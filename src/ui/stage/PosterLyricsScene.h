#pragma once

#include "ui/stage/LyricStageModel.h"
#include "ui/stage/StageScene.h"

#include <QObject>
#include <QPixmap>
#include <memory>
#include <optional>

namespace corvanel {

// A lyric poster: the artwork tile, the artist as a spaced capital kicker,
// the current (or coming) line with its translation and a footer with the
// title and the artist. The tile is decoded through the player's shared
// artwork decoder and cache at 1400 px. A change of line crossfades over
// 0.4 s. Without timed lines it draws nothing.
class PosterLyricsScene final : public StageScene {
public:
    static constexpr double kArtworkPixels = 1400;

    struct Poster {
        bool visible = false;
        std::optional<QString> kicker;
        QString lineIdentity;
        std::optional<QString> line;
        std::optional<QString> translation;
        QString footer;
    };

    PosterLyricsScene();
    ~PosterLyricsScene() override;

    void step(const StageSceneFrame& frame, const StageFrameEnv& env) override;
    void paint(QPainter& painter, const QSizeF& size, const StageFrameEnv& env) const override;
    bool isAnimating(double now) const override;

    static Poster poster(const StageContentContext& context);
    const Poster& current() const { return poster_; }
    bool hasArtwork() const { return artwork_.has_value(); }

private:
    void paintPoster(QPainter& painter, const QSizeF& size, const Poster& poster, const StageFrameEnv& env,
                     double lineOpacity) const;

    Poster poster_;
    std::optional<Poster> fading_;
    double fadeStart_ = -1;
    std::optional<QString> artworkKey_;
    std::optional<QPixmap> artwork_;
    std::unique_ptr<QObject> context_;  // drops answers for a scene that is gone
    quint64 request_ = 0;
};

}  // namespace corvanel
