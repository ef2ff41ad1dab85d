#pragma once

#include "ui/lyrics/LyricPlaybackClock.h"
#include "ui/lyrics/LyricScrollEngine.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <vector>

namespace corvanel {

// Paints the lyric stack: the lines near the view, each rendered once (white
// and, for the current and previous line, the highlight colour) at the
// device pixel ratio into a bounded cache, drawn at fractional offsets; the
// current line sits at 51 % of the height and lights up with a 0.3 s
// cross-fade. Frames come from the frame ticker only while it plays and is
// shown (or a fade runs), at most 30 per second, and repaint only when the
// offset or the highlight changed.
class LyricLayerHostView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kFadeDuration = 0.3;
    static constexpr int kCacheLimit = 96;
    static constexpr double kHorizontalPadding = 4;

    explicit LyricLayerHostView(QWidget* parent = nullptr);
    ~LyricLayerHostView() override;

    void setLyrics(const Lyrics& lyrics, double duration);
    void setFontSize(double fontSize);
    void setHighlightColor(const QColor& color);
    // White by default (the window's dark or clear background).
    void setLineColor(const QColor& color);
    void setDisableTextOpacity(bool disable);
    // A time report of the player (media seconds).
    void reportTime(double mediaTime);
    void setPlaying(bool playing);
    void setPlaybackRate(double rate);
    // Seconds, as shown by the duration reports (closing blank lines).
    void setDuration(double duration) { engine_.setDisplayDuration(duration); }

    const LyricScrollEngine& engine() const { return engine_; }
    double scrollOffset() const { return scrollOffset_; }
    int highlightedLine() const { return engine_.currentLineIndex(); }
    bool isTicking() const { return tickerId_ != 0; }
    int paintCount() const { return paintCount_; }
    int cachedLineCount() const { return int(cache_.size()); }
    // Runs one frame at the clock's time (the ticker calls it).
    void advance(double monotonicNow);
    // Snaps offset and highlight to `mediaTime` at once (no fade).
    void jumpTo(double mediaTime);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct CachedLine {
        QPixmap white;
        QPixmap highlight;  // only while the line is or was current
        double logicalWidth = 0;
    };
    void updateTicker();
    void applyTime(double mediaTime, double now, bool animate);
    struct PlacedLine {
        QPixmap white;
        QPixmap highlight;
        double lit = 0;
        double x = 0;
        double deviceTop = 0;
    };
    const CachedLine& cachedLine(int index, bool needsHighlight);
    QPixmap renderLine(const QString& text, const QColor& color, double width) const;
    // The lines on screen (rendered into the cache when missing) and the
    // rectangle they cover.
    QRect layoutVisibleLines(std::vector<PlacedLine>& placed);
    void paintLines(QPainter& painter, const std::vector<PlacedLine>& placed);
    // The layer the lines are composed in, at the view's device size.
    void ensureLayer();
    // Scales the layer's rows in `deviceRect` by the edge fade.
    void applyFadeMask(const QRect& deviceRect);
    double fadeProgress(double now) const;

    LyricScrollEngine engine_;
    LyricPlaybackClock clock_;
    QColor highlightColor_;
    QColor lineColor_;
    bool disableTextOpacity_ = false;
    bool playing_ = false;
    double scrollOffset_ = 0;
    int previousLine_ = -1;
    double fadeStart_ = -1;  // monotonic; <0: no fade running
    double lastAcceptedFrame_ = -1;
    int tickerId_ = 0;
    int paintCount_ = 0;
    QHash<int, CachedLine> cache_;
    QImage layer_;
    std::vector<quint32> maskRows_;  // fade factor (0...255) per device row of the layer
};

}  // namespace corvanel
