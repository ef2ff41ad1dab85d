#pragma once

#include "stage/StageCue.h"
#include "ui/stage/StageScene.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QStringList>
#include <optional>

namespace corvanel {

// The luminous-lyrics rules as plain functions.
struct LuminousLyricsModel {
    static constexpr int kMaximumTokens = 400;
    static constexpr int kMaximumCharacters = 4000;

    enum class TokenState { waiting, active, passed };
    struct Jitter {
        double rotation = 0;
        double scale = 0;
        double baselineOffset = 0;
        bool operator==(const Jitter&) const = default;
    };
    struct Row {
        int start = 0;
        int end = 0;  // half-open
        double width = 0;
        double height = 0;
        bool operator==(const Row&) const = default;
    };

    // Words by grapheme clusters: white space splits, kana, CJK ideographs and
    // Hangul syllables stand alone, everything else joins the pending word.
    static QStringList tokens(const QString& text);
    // 0 without tokens; else the progress (absent, NaN: 0) clamped, × count, cut, capped at count − 1.
    static int activeTokenIndex(int count, std::optional<double> progress);
    static TokenState tokenState(int index, int activeIndex);
    // Three values in [−1, 1) from the line id and the token's position.
    static Jitter jitter(const QString& lineID, int index);
    // 0.66 × full + 0.3 × mid, at most 1, at least 0.12.
    static double tokenEnergy(const StageAudioCue& audio);
    static bool beatPopActive(const StageCue& cue, bool reduceMotion);
    // What a line shows: the trimmed translation in translation mode when it has one, else its text.
    static QString displayText(const TimedSubtitleLine& line, LearningSubtitleDisplayMode mode);
    // Left-aligned rows of items of the given sizes; an item wider than the
    // width stays alone on its row.
    static QList<Row> rows(const QList<QSizeF>& sizes, double maxWidth, double spacing);
    // Each token's bidirectional level in `text` read as a paragraph of
    // `direction` (the level of its first character; tokens are found in
    // order). 0 and 2 read left to right, 1 right to left.
    static QList<int> tokenLevels(const QString& text, const QStringList& tokens, Qt::LayoutDirection direction);
    // The tokens of one row from left to right, as indices into `levels`:
    // runs of a higher level turn round (an English phrase in an Arabic line
    // keeps its word order).
    static QList<int> visualOrder(const QList<int>& levels);
};

// The current lyric line as a flow of word tokens that light up one by one
// with the line's progress, each tilted, scaled and lifted by its own fixed
// jitter. The active token glows in the tint and pops on beats; under the
// tokens run a point of light along the line, the translation (bilingual) and
// a dim preview of the next line. Between lines the upcoming line shows unlit.
// A line reads in its own direction, not the interface's: a right-to-left
// line flows from the right and its point of light travels leftwards.
// A change of line fades the block (0.35 s); tokens spring between states.
class LuminousLyricsScene final : public StageScene {
public:
    struct Token {
        QString text;
        int level = 0;  // bidirectional level in its line
        LuminousLyricsModel::TokenState state = LuminousLyricsModel::TokenState::waiting;
        LuminousLyricsModel::Jitter jitter;
        // Where the spring started and when (monotonic).
        double fromScale = 1;
        double fromOffset = 0;
        double changedAt = -1;
    };
    struct Block {
        QString identity;
        bool isActiveLine = false;
        QList<Token> tokens;
        double progress = 0.05;  // where the track's point sits
        double energy = 0.12;
        bool beatPop = false;
        std::optional<QString> translation;
        std::optional<QString> nextLine;
        // The line's own reading direction: its tokens run from that side.
        Qt::LayoutDirection direction = Qt::LeftToRight;
    };

    void step(const StageSceneFrame& frame, const StageFrameEnv& env) override;
    void paint(QPainter& painter, const QSizeF& size, const StageFrameEnv& env) const override;
    QString accessibleName() const override { return accessibleName_; }
    bool isAnimating(double now) const override;

    const std::optional<Block>& block() const { return block_; }
    // The token's scale and vertical offset at `now` (springs included).
    static double targetScale(LuminousLyricsModel::TokenState state, bool beatPop, const LuminousLyricsModel::Jitter& j,
                              bool reduceMotion);
    static double targetOffset(LuminousLyricsModel::TokenState state, const LuminousLyricsModel::Jitter& j,
                               bool reduceMotion);
    // The spring's remaining share of a change after `elapsed` seconds (1 at 0, towards 0).
    static double springRemaining(double elapsed);
    QFont tokenFont(StageScenePresentation presentation) const;

private:
    void paintBlock(QPainter& painter, const QSizeF& size, const Block& block, const StageFrameEnv& env,
                    double opacity) const;
    void paintToken(QPainter& painter, const Token& token, const QRectF& box, const QFont& font,
                    const StageFrameEnv& env, const Block& block) const;
    QImage textMask(const QString& text, const QFont& font, double ratio, Qt::LayoutDirection direction) const;

    std::optional<Block> block_;
    std::optional<Block> fading_;
    double fadeStart_ = -1;
    double drift_ = 0;
    LearningSubtitleDisplayMode mode_ = LearningSubtitleDisplayMode::original;
    QString accessibleName_;
    mutable QHash<QString, QImage> masks_;
};

}  // namespace corvanel
