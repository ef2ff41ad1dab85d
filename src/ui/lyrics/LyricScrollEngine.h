#pragma once

#include "lyrics/Lyrics.h"

#include <QList>
#include <QSizeF>
#include <optional>

namespace corvanel {

// The lyric scroller's engine, without widgets: prepares the lines (crowded
// blank lines dropped, evenly timed blank lines before the first and after the
// last), lays out one slot per line, finds the current line and gives the
// scroll offset for a playback time. The offset follows the time itself
// (base of the current line + one step × the line's progress), so the stack
// glides at any playback rate and a seek lands at once.
class LyricScrollEngine {
public:
    struct ScrollParam {
        double basePosition = 0;  // offset at which the line sits on the anchor
        double setupLength = 0;   // advance per 1/30 s tick while the line is current
        double offsetLength = 0;  // line height + spacing
    };

    static constexpr double kLineSpacing = 4;
    static constexpr double kNormalOpacity = 0.5;
    static constexpr double kHighlightOpacity = 1.0;
    static constexpr double kRefreshInterval = 1.0 / 30.0;
    static constexpr double kLastLineDuration = 5.0;
    static constexpr double kAnchor = 0.51;  // fraction of the height from the top
    static constexpr int kPaddingLines = 3;

    static QList<LyricLine> collapseBlankLines(const QList<LyricLine>& lines);
    static Lyrics makeProcessedLyrics(const Lyrics& lyrics, int leadingCount, int trailingCount, double duration);
    // fontSize × 1.1 + 6.
    static double lineHeightFor(double fontSize);

    // Lyrics change (and appear): processes with the display duration, lays
    // out, no current line yet.
    void setLyrics(const Lyrics& lyrics);
    // Stored only; used at the next setLyrics (as a duration report does).
    void setDisplayDuration(double duration);
    double displayDuration() const { return displayDuration_; }
    void setFontSize(double fontSize);
    void setViewSize(const QSizeF& size) { viewSize_ = size; }

    const std::optional<Lyrics>& lyrics() const { return lyrics_; }
    const QList<LyricLine>& processedLines() const { return processed_.lines; }
    const QList<ScrollParam>& scrollParams() const { return scrollParams_; }
    const QList<double>& lineOpacities() const { return lineOpacities_; }
    double lineHeight() const { return lineHeight_; }
    double fontSize() const { return fontSize_; }
    double totalContentHeight() const { return totalContentHeight_; }
    QSizeF viewSize() const { return viewSize_; }
    int currentLineIndex() const { return currentLineIndex_; }

    // The last processed line starting at or before `time`; -1 for none or a
    // time that is not a number.
    int lineIndexAt(double time) const;
    // Moves the current line; true when it changed.
    bool updateCurrentLine(double time);
    // The scroll offset at `time`: 0 before the first line, else the line's
    // base plus one step × its progress (full after 1/30 s for short lines),
    // never past the next base nor past total − line height.
    double offsetAt(double time) const;
    // Centre of line i below the top edge at `offset`.
    double lineCentre(int index, double offset) const;

private:
    void recalculateLayout();

    std::optional<Lyrics> lyrics_;
    Lyrics processed_;
    double displayDuration_ = 0;
    double fontSize_ = 15;
    QSizeF viewSize_;
    QList<ScrollParam> scrollParams_;
    QList<double> lineOpacities_;
    double lineHeight_ = 0;
    double totalContentHeight_ = 0;
    int currentLineIndex_ = -1;
};

}  // namespace corvanel
