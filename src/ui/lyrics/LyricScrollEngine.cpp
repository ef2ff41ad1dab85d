/*
 * Turns timed lyrics into evenly spaced slots and maps a playback time to a line and a scroll
 * offset. setLyrics pads the lines using the duration known at that moment and lays them out; a
 * later font change only repeats the layout. Lines, scroll parameters and opacities run in
 * parallel by index, so a change of lines must be followed by a layout. Queries by time only read
 * that layout, while updateCurrentLine moves the highlight.
 */
#include "ui/lyrics/LyricScrollEngine.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

QList<LyricLine> LyricScrollEngine::collapseBlankLines(const QList<LyricLine>& lines) {
    QList<LyricLine> kept;
    kept.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const LyricLine& line = lines[i];
        if (!line.text.isEmpty()) {
            kept.append(line);
            continue;
        }
        // The next source line counts even if it is blank too. A blank at 10.0 goes when the next
        // line is at 10.3 and passes this test when it is at 10.5.
        if (i + 1 < lines.size() && lines[i + 1].timestamp - line.timestamp < 0.5)
            continue;
        // Measured from the last kept line, so blanks already dropped do not shift the reference.
        if (!kept.isEmpty() && line.timestamp - kept.last().timestamp < 0.5)
            continue;
        kept.append(line);
    }
    return kept;
}

Lyrics LyricScrollEngine::makeProcessedLyrics(const Lyrics& lyrics, int leadingCount, int trailingCount,
                                              double duration) {
    if (lyrics.lines.isEmpty())
        return lyrics;
    // Zero keeps NaN and infinity out of the timestamps computed below.
    if (!std::isfinite(duration))
        duration = 0;
    const QList<LyricLine> collapsed = collapseBlankLines(lyrics.lines);
    QList<LyricLine> out;
    auto blank = [](double at) {
        LyricLine line;
        line.timestamp = at;
        return line;
    };
    if (!collapsed.isEmpty()) {
        const double first = collapsed.first().timestamp;
        if (first > 0 && leadingCount >= 1) {
            // Dividing by the count plus one keeps the blanks strictly between zero and the first
            // line: a first line at 8 with three blanks gives 2, 4 and 6.
            const double g = first / (leadingCount + 1);
            for (int k = 1; k <= leadingCount; ++k)
                out.append(blank(k * g));
        }
        out.append(collapsed);
        const double last = collapsed.last().timestamp;
        const double r = duration - last;
        if (r > 0 && trailingCount >= 1) {
            const double g = r / (trailingCount + 1);
            for (int k = 1; k <= trailingCount; ++k)
                out.append(blank(last + k * g));
        }
    } else if (duration > 0 && trailingCount >= 1) {
        const double g = duration / (trailingCount + 1);
        for (int k = 1; k <= trailingCount; ++k)
            out.append(blank(k * g));
    }
    // Stable, so lines sharing a timestamp keep their order; lineIndexAt relies on ascending
    // times.
    std::stable_sort(out.begin(), out.end(),
                     [](const LyricLine& a, const LyricLine& b) { return a.timestamp < b.timestamp; });
    Lyrics result;
    result.id = lyrics.id;
    result.lyricist = lyrics.lyricist;
    result.composer = lyrics.composer;
    result.source = lyrics.source;
    result.downloadedAt = lyrics.downloadedAt;
    result.lines = std::move(out);
    result.origin = Lyrics::Origin::online;
    return result;
}

double LyricScrollEngine::lineHeightFor(double fontSize) { return fontSize * 1.1 + 6; }

void LyricScrollEngine::setLyrics(const Lyrics& lyrics) {
    lyrics_ = lyrics;
    processed_ = makeProcessedLyrics(lyrics, kPaddingLines, kPaddingLines, displayDuration_);
    // Reset before the layout, which would otherwise highlight the old index among the new lines.
    currentLineIndex_ = -1;
    recalculateLayout();
}

void LyricScrollEngine::setDisplayDuration(double duration) {
    displayDuration_ = std::isfinite(duration) && duration > 0 ? duration : 0;
}

void LyricScrollEngine::setFontSize(double fontSize) {
    fontSize_ = fontSize;
    recalculateLayout();
}

void LyricScrollEngine::recalculateLayout() {
    lineHeight_ = lineHeightFor(fontSize_);
    scrollParams_.clear();
    lineOpacities_.clear();
    totalContentHeight_ = 0;
    const QList<LyricLine>& p = processed_.lines;
    const qsizetype n = p.size();
    double y = 0;
    const double step = lineHeight_ + kLineSpacing;
    for (qsizetype i = 0; i < n; ++i) {
        const double next = i + 1 < n ? p[i + 1].timestamp : p[i].timestamp + kLastLineDuration;
        const double d = next - p[i].timestamp;
        const double ticks = std::max(d, kRefreshInterval) / kRefreshInterval;
        // At font size 15 a step is 22.5 + 4 = 26.5; a line lasting 2 s spans 60 ticks and
        // advances about 0.44 per tick.
        const double setup = ticks <= 1 ? step : step / ticks;
        scrollParams_.append({y, setup, step});
        lineOpacities_.append(kNormalOpacity);
        y += step;
    }
    totalContentHeight_ = y;
    // The opacities were just rebuilt, so a font change has to put the highlight back.
    if (currentLineIndex_ >= 0 && currentLineIndex_ < lineOpacities_.size())
        lineOpacities_[currentLineIndex_] = kHighlightOpacity;
}

int LyricScrollEngine::lineIndexAt(double time) const {
    if (std::isnan(time))
        return -1;
    const QList<LyricLine>& p = processed_.lines;
    // Searched from the end, so among lines with equal timestamps the last one wins.
    for (qsizetype i = p.size() - 1; i >= 0; --i) {
        if (p[i].timestamp <= time)
            return int(i);
    }
    return -1;
}

bool LyricScrollEngine::updateCurrentLine(double time) {
    if (processed_.lines.isEmpty())
        return false;
    const int index = lineIndexAt(time);
    if (index == currentLineIndex_)
        return false;
    if (currentLineIndex_ >= 0 && currentLineIndex_ < lineOpacities_.size())
        lineOpacities_[currentLineIndex_] = kNormalOpacity;
    if (index >= 0 && index < lineOpacities_.size())
        lineOpacities_[index] = kHighlightOpacity;
    currentLineIndex_ = index;
    return true;
}

double LyricScrollEngine::offsetAt(double time) const {
    const int i = lineIndexAt(time);
    if (i < 0 || i >= scrollParams_.size())
        return 0;
    const QList<LyricLine>& p = processed_.lines;
    const double start = p[i].timestamp;
    const double next = i + 1 < p.size() ? p[i + 1].timestamp : start + kLastLineDuration;
    // The floor of one tick bounds the division when two lines nearly coincide.
    const double length = std::max(next - start, kRefreshInterval);
    const double progress = std::clamp((time - start) / length, 0.0, 1.0);
    const ScrollParam& s = scrollParams_[i];
    // With base 53 and step 26.5, a line half over gives 53 + 13.25 = 66.25.
    double offset = s.basePosition + s.offsetLength * progress;
    if (i + 1 < scrollParams_.size())
        offset = std::min(offset, scrollParams_[i + 1].basePosition);
    // This equals the last line's base plus the spacing of 4, so the last line glides that far and
    // then holds.
    const double limit = std::max(totalContentHeight_ - lineHeight_, 0.0);
    // The base of the current line always wins over the limit: it is reachable by a jump.
    return std::max(std::min(offset, limit), std::min(s.basePosition, limit));
}

double LyricScrollEngine::lineCentre(int index, double offset) const {
    if (index < 0 || index >= scrollParams_.size())
        return 0;
    return kAnchor * viewSize_.height() + scrollParams_[index].basePosition - offset;
}

}  // namespace corvanel
