/*
 * Turns the pieces a speech engine returns into timed caption segments. The main path is
 * makeTimedSegments: it removes duplicates, sorts by time, groups the pieces into sentences, cuts
 * long sentences into lines and, where the word times cannot be used, spreads the text over a time
 * window instead. Pieces from a chunk have to go through offsetRawSegments first, since the later
 * steps expect times on one common timeline. mergeFinalAndPreviewSegments joins two sets of pieces
 * for the same audio, and estimateAudibleRange measures loudness to find where sound begins and
 * ends. The functions share no changing state.
 */
#include "transcription/RecognitionResultShaping.h"

#include "platform/media/AudioFileDecoder.h"
#include "transcription/AlphanumericScalars.h"
#include "transcription/TimedTextSplitting.h"

#include <algorithm>
#include <cmath>

namespace corvanel::shaping {

namespace {

bool positiveFinite(double v) { return std::isfinite(v) && v > 0; }

const QStringList& sentenceMarks() {
    static const QStringList marks{QStringLiteral("."),      QStringLiteral("!"),      QStringLiteral("?"),
                                   QStringLiteral("\u3002"), QStringLiteral("\uFF01"), QStringLiteral("\uFF1F"),
                                   QStringLiteral("\u2026")};
    return marks;
}

// Looks at the last character after trimming only: "etc." ends a sentence, "3.5" does not, and
// neither does a full stop followed by a closing quote.
bool endsSentence(const QString& text) {
    const QString trimmed = text.trimmed();
    for (const QString& mark : sentenceMarks())
        if (trimmed.endsWith(mark))
            return true;
    return false;
}

// Trims spaces and tabs only (not line breaks).
QString trimBlanks(const QString& text) {
    qsizetype from = 0, to = text.size();
    // White space other than the two line break characters counts as blank, the no-break space
    // included.
    auto blank = [](QChar c) { return c.isSpace() && c != QLatin1Char('\n') && c != QLatin1Char('\r'); };
    while (from < to && blank(text[from]))
        ++from;
    while (to > from && blank(text[to - 1]))
        --to;
    return text.mid(from, to - from);
}

void sortForDeduplication(std::vector<RawSeg>& pieces) {
    std::stable_sort(pieces.begin(), pieces.end(), [](const RawSeg& a, const RawSeg& b) {
        if (std::abs(a.timestamp - b.timestamp) <= 0.001)
            return a.text < b.text;
        return a.timestamp < b.timestamp;
    });
}

// Stable, so pieces with equal starts keep their order. Needed after deduplication, which leaves
// starts within 1 ms ordered by text rather than time.
void sortByTime(std::vector<RawSeg>& pieces) {
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const RawSeg& a, const RawSeg& b) { return a.timestamp < b.timestamp; });
}

// A sentence as the pieces [from, to) make it.
struct SentenceSpan {
    std::size_t from = 0, to = 0;
    double start = 0, end = 0;
    QString text;
};

// Walks time-ordered pieces once and closes a sentence at a piece that ends in a sentence mark or
// that a pause follows. The spans hold indexes into this same vector, which cutSentence later uses
// to find the words again.
std::vector<SentenceSpan> sentenceSpans(const std::vector<RawSeg>& pieces) {
    std::vector<SentenceSpan> out;
    QString accumulator;
    std::size_t from = 0;
    double sentenceStart = pieces.empty() ? 0.0 : pieces.front().timestamp;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const RawSeg& piece = pieces[i];
        if (!accumulator.isEmpty())
            accumulator += QLatin1Char(' ');
        accumulator += piece.text;
        const bool last = i + 1 == pieces.size();
        bool ends = endsSentence(piece.text);
        // The pause runs from this piece's end to the next one's start. A piece at 1.0 s lasting
        // 0.4 s, followed by one at 2.2 s, leaves 0.8 s and closes the sentence.
        if (!last && pieces[i + 1].timestamp - (piece.timestamp + piece.duration) > 0.7)
            ends = true;
        if (ends) {
            out.push_back({from, i + 1, sentenceStart, piece.timestamp + piece.duration, trimBlanks(accumulator)});
            accumulator.clear();
            if (!last) {
                // The next sentence starts with its own first piece, so the pause belongs to
                // neither sentence.
                sentenceStart = pieces[i + 1].timestamp;
                from = i + 1;
            }
        }
    }
    // Adds the tail that neither a mark nor a pause has closed. If the last piece closed its
    // sentence, the accumulator is empty and nothing is added twice.
    if (!pieces.empty() && !trimBlanks(accumulator).isEmpty())
        out.push_back({from, pieces.size(), sentenceStart, pieces.back().timestamp + pieces.back().duration,
                       trimBlanks(accumulator)});
    return out;
}

struct WordTime {
    double start = 0, end = 0;
};

// Every blank-separated word of the pieces [from, to), in order; a piece of
// several words shares its time among them by how much text each holds.
std::vector<WordTime> wordTimes(const std::vector<RawSeg>& pieces, std::size_t from, std::size_t to) {
    std::vector<WordTime> out;
    for (std::size_t i = from; i < to; ++i) {
        const RawSeg& piece = pieces[i];
        // Must split as cutSentence splits its parts, because the two word counts are matched
        // there.
        const QStringList words = piece.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        std::vector<double> weights;
        double total = 0;
        for (const QString& word : words) {
            // The floor of 2 gives time even to a word without any counted character and keeps the
            // total above zero. In a piece of 0.8 s, weights 2 and 6 give 0.2 s and 0.6 s.
            weights.push_back(double(std::max<qsizetype>(alphanumericScalarCount(0, word), 2)));
            total += weights.back();
        }
        const double length = std::max(piece.duration, 0.0);
        double cursor = piece.timestamp;
        for (std::size_t w = 0; w < weights.size(); ++w) {
            const bool lastWord = w + 1 == weights.size();
            // The last word ends exactly at the piece's end, not at a sum of rounded shares.
            const double end = lastWord ? piece.timestamp + length : cursor + length * weights[w] / total;
            out.push_back({cursor, end});
            cursor = end;
        }
    }
    return out;
}

// A sentence too long for one line is cut as timed text splitting cuts text;
// each part keeps the times of its own words.
QList<TimedSegment> cutSentence(const std::vector<RawSeg>& pieces, const SentenceSpan& span) {
    const TimedSegment whole{span.start, span.end, span.text, std::nullopt, std::nullopt};
    const QStringList parts = timedtext::splitTextIntoPieces(span.text);
    if (parts.size() < 2)
        return {whole};
    const std::vector<WordTime> words = wordTimes(pieces, span.from, span.to);
    QList<TimedSegment> out;
    std::size_t next = 0;
    for (const QString& part : parts) {
        // Each part takes as many word times as it has words: parts of 10 and 4 words use words 0
        // to 9 and 10 to 13, so the second starts when word 10 does.
        const std::size_t count = std::size_t(part.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
        // Stopping here leaves fewer segments than parts, which the check after the loop notices.
        if (count == 0 || next + count > words.size())
            break;
        out.append(TimedSegment{words[next].start, words[next + count - 1].end, part, std::nullopt, std::nullopt});
        next += count;
    }
    // Every part needs its times and every word must be used up; a word left over means that the
    // parts and the words have drifted apart.
    if (out.size() == parts.size() && next == words.size())
        return out;
    // The parts do not line up with the words: share the sentence's time.
    if (span.end > span.start)
        return timedtext::spreadPiecesByWeight(parts, span.start, span.end - span.start);
    // A sentence without length has no time to share out, so it stays in one piece.
    return {whole};
}

}  // namespace

// "Hello, World!" and "hello world" give the same key. Text of punctuation alone gives an empty
// key, and two empty keys count as equal text.
QString comparisonKey(const QString& text) { return keepAlphanumericScalars(text.toLower()); }

// With a chunk start of 43.5 s, a piece at 2.0 s moves to 45.5 s. Negative durations become zero.
std::vector<RawSeg> offsetRawSegments(const std::vector<RawSeg>& pieces, double chunkStart, double rangeEnd) {
    std::vector<RawSeg> out;
    for (const RawSeg& piece : pieces) {
        const double start = chunkStart + piece.timestamp;
        // Half a second past the range end is tolerated: with an end of 60, a piece at 60.3 s is
        // kept with duration 0. The comparison is negated so that a NaN range end drops the piece
        // too.
        if (!std::isfinite(start) || start < 0 || !(start <= rangeEnd + 0.5))
            continue;
        const double end = start + std::max(piece.duration, 0.0);
        out.push_back({start, std::max(0.0, std::min(end, rangeEnd) - start), piece.text});
    }
    return out;
}

bool isDuplicate(const RawSeg& a, const QString& keyA, const RawSeg& b, const QString& keyB) {
    if (keyA != keyB)
        return false;
    // Comes before the gap test because two equal infinite timestamps give a NaN gap, which that
    // test rejects.
    if (a.timestamp == b.timestamp && a.duration == b.duration && a.text == b.text)
        return true;
    const double gap = std::abs(a.timestamp - b.timestamp);
    if (!(gap <= 0.25))
        return false;
    if (gap <= 0.08)
        return true;
    const double endA = a.timestamp + std::max(a.duration, 0.0);
    const double endB = b.timestamp + std::max(b.duration, 0.0);
    const double overlap = std::min(endA, endB) - std::max(a.timestamp, b.timestamp);
    const double shorter = std::min(a.duration, b.duration);
    // The floor of 0.05 asks for at least 25 ms of overlap, so a piece without duration matches
    // only through the 0.08 s rule.
    return overlap >= 0.5 * std::max(0.05, shorter);
}

std::vector<RawSeg> deduplicateRawSegments(const std::vector<RawSeg>& input) {
    std::vector<RawSeg> pieces = input;
    sortForDeduplication(pieces);
    std::vector<RawSeg> kept;
    // Runs parallel to kept: keptKeys[i] belongs to kept[i], so both must grow together.
    std::vector<QString> keptKeys;
    kept.reserve(pieces.size());
    for (const RawSeg& piece : pieces) {
        const QString key = comparisonKey(piece.text);
        bool duplicate = false;
        // Kept pieces are in time order (ties within 1 ms aside), so only the
        // tail that starts within the 0.25 s window can match.
        for (std::size_t i = kept.size(); i-- > 0;) {
            const RawSeg& other = kept[i];
            // Goes 2 ms beyond the window, which makes up for the ties that are not in strict time
            // order. A start that is not finite says nothing about order and does not end the
            // search.
            if (std::isfinite(other.timestamp) && std::isfinite(piece.timestamp) &&
                other.timestamp < piece.timestamp - 0.252)
                break;
            if (isDuplicate(other, keptKeys[i], piece, key)) {
                duplicate = true;
                break;
            }
        }
        if (!duplicate) {
            kept.push_back(piece);
            keptKeys.push_back(key);
        }
    }
    return kept;
}

QList<TimedSegment> groupRawSegmentsIntoSentences(const std::vector<RawSeg>& pieces) {
    QList<TimedSegment> out;
    for (const SentenceSpan& span : sentenceSpans(pieces))
        out.append(TimedSegment{span.start, span.end, span.text, std::nullopt, std::nullopt});
    return out;
}

QList<TimedSegment> groupRawSegmentsIntoLines(const std::vector<RawSeg>& pieces) {
    QList<TimedSegment> out;
    // The span's indexes are valid only for the vector it was made from, so both calls must get
    // the same pieces.
    for (const SentenceSpan& span : sentenceSpans(pieces))
        out.append(cutSentence(pieces, span));
    return out;
}

// Decides whether the engine's own times are good enough to cut lines by. A range end that is not
// positive and finite switches the range checks off.
bool hasUsableWordTimings(const std::vector<RawSeg>& pieces, double rangeEnd) {
    if (pieces.size() < 2)
        return false;
    double previous = 0;
    double earliest = 0, latestEnd = 0;
    std::size_t longer = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const RawSeg& p = pieces[i];
        if (!std::isfinite(p.timestamp) || p.timestamp < -0.05 || !std::isfinite(p.duration) || p.duration < 0)
            return false;
        // Steps back of up to 0.05 s pass. This matters for unsorted input, as makeTimedSegments
        // sorts before it asks.
        if (i > 0 && p.timestamp < previous - 0.05)
            return false;
        previous = p.timestamp;
        const double end = p.timestamp + p.duration;
        earliest = i == 0 ? p.timestamp : std::min(earliest, p.timestamp);
        latestEnd = i == 0 ? end : std::max(latestEnd, end);
        if (positiveFinite(rangeEnd) && p.timestamp > rangeEnd + 0.5)
            return false;
        if (p.duration > 0.02)
            ++longer;
    }
    if (positiveFinite(rangeEnd) && latestEnd > rangeEnd + 0.5)
        return false;
    // Rejects pieces that all sit on nearly the same spot.
    if (!(latestEnd > 0.1) || !(latestEnd - earliest > 0.1))
        return false;
    // Counts pieces longer than 0.02 s: one of two is enough, otherwise a third rounded down, so 9
    // pieces need 3 and 5 need 1.
    const std::size_t needed = pieces.size() == 2 ? 1 : pieces.size() / 3;
    return longer >= needed;
}

// Pushes each start to the previous end or later, so that the result is ordered and free of
// overlaps. With a limit of 10, segments 1 to 4 and 3 to 6 become 1 to 4 and 4 to 6, while 2 to
// 3.5 after 1 to 4 has no time left and is dropped.
QList<TimedSegment> clampSegmentsToTimeline(const QList<TimedSegment>& sentences, double rangeEnd) {
    // Without a usable range end, the last segment's end is the limit for all of them.
    const double limit = positiveFinite(rangeEnd) ? rangeEnd : (sentences.isEmpty() ? 0.0 : sentences.last().end);
    QList<TimedSegment> out;
    double previousEnd = 0;
    for (const TimedSegment& sentence : sentences) {
        const double s = std::max(previousEnd, std::min(std::max(sentence.start, 0.0), limit));
        const double e = std::min(std::max(s, sentence.end), limit);
        previousEnd = e;
        if (s < e)
            out.append(TimedSegment{s, e, sentence.text, std::nullopt, std::nullopt});
    }
    return out;
}

// Tries three results in turn: lines on the words' own times, text pieces spread over a window by
// weight, and last the sentences as they are or a single segment stretched over the window.
QList<TimedSegment> makeTimedSegments(const std::vector<RawSeg>& input, double rangeEnd,
                                      const AudibleRangeProvider& audibleRange) {
    std::vector<RawSeg> pieces = deduplicateRawSegments(input);
    if (pieces.empty())
        return {};
    sortByTime(pieces);
    const QList<TimedSegment> sentences = groupRawSegmentsIntoSentences(pieces);
    // Long sentences are cut into lines a learner can loop, on their words' own times.
    const QList<TimedSegment> lines = groupRawSegmentsIntoLines(pieces);
    // A single line does not return here even with good times, so its text still gets a chance to
    // be split below.
    if (lines.size() >= 2 && hasUsableWordTimings(pieces, rangeEnd))
        return clampSegmentsToTimeline(lines, rangeEnd);

    QStringList texts;
    for (const RawSeg& p : pieces)
        texts << p.text;
    const QStringList textPieces = timedtext::splitTextIntoPieces(texts.join(QLatin1Char(' ')).trimmed());
    // Kept in a lambda so that the provider is asked only on the paths that need a window. An
    // empty provider counts as no known audible range.
    auto window = [&] {
        std::optional<Range> audible = audibleRange ? audibleRange() : std::nullopt;
        return timedtext::textTimeWindow(pieces, audible, rangeEnd);
    };
    if (textPieces.size() >= 2) {
        const Range w = window();
        // At least 0.1 s is shared out, even when the window is empty or reversed.
        return timedtext::spreadPiecesByWeight(textPieces, w.first, std::max(w.second - w.first, 0.1));
    }
    if (sentences.isEmpty())
        return {};
    if (sentences.first().end > sentences.first().start)
        return sentences;
    const Range w = window();
    const double limit = positiveFinite(rangeEnd) ? rangeEnd : std::max(w.second, 0.1);
    // The start is held between 0 and the limit and the end goes to the limit: a window of 2 to 3
    // s with a range end of 8 gives 2 to 8. If the start already sits on the limit, the window's
    // end is used, at least 0.1 s after the start.
    const double s = std::max(0.0, std::min(w.first, limit));
    double e = s < limit ? limit : w.second;
    e = std::max(e, s + 0.1);
    return {TimedSegment{s, e, sentences.first().text, std::nullopt, std::nullopt}};
}

// Measures the loudness of blocks of up to 4096 frames, all channels together, and returns the
// stretch from the first loud block to the last, with a margin. Quiet blocks in between do not
// matter.
std::optional<Range> estimateAudibleRange(const QString& path, double start, double rangeEnd,
                                          const CancellationToken& token) {
    struct Window {
        double start, end;
        float rms;
    };
    std::vector<Window> windows;
    const double from = std::isfinite(start) && start > 0 ? start : 0.0;
    int rate = 0, channels = 0;
    std::vector<float> block;
    std::int64_t framesBefore = 0;
    std::atomic<bool> cancelled{false};
    float peak = 0;
    // Closes the current block. Its times are counted from the frames before it, so they are
    // seconds of the file: at 44100 Hz a full block lasts about 0.093 s, and the second one runs
    // from 0.093 to 0.186 s after the span's start.
    auto flush = [&] {
        const std::int64_t frames = std::int64_t(block.size()) / std::max(channels, 1);
        if (frames == 0)
            return;
        double sum = 0;
        for (float s : block)
            sum += double(s) * double(s);
        const float rms = float(std::sqrt(sum / double(block.size())));
        windows.push_back({from + double(framesBefore) / rate, from + double(framesBefore + frames) / rate, rms});
        peak = std::max(peak, rms);
        framesBefore += frames;
        block.clear();
    };
    AudioFileDecoder::Options options;
    options.spanStart = from;
    options.spanEnd = rangeEnd;
    const auto failure = AudioFileDecoder::decode(
        path, options,
        [&](int r, int c) {
            rate = r;
            channels = std::max(1, c);
        },
        [&](const float* data, std::int64_t frames) {
            // Passes the token's state on to the flag whose address the decoder was given. The
            // flag is not looked at after decoding, so a cancelled call can still return a range
            // from the blocks already read.
            if (token.isCancelled())
                cancelled.store(true);
            for (std::int64_t f = 0; f < frames; ++f) {
                // Adding one frame at a time makes full blocks exactly 4096 frames long, however
                // the decoder sizes its buffers.
                block.insert(block.end(), data + f * channels, data + (f + 1) * channels);
                if (std::int64_t(block.size()) >= 4096 * std::int64_t(channels))
                    flush();
            }
        },
        &cancelled);
    Q_UNUSED(failure);  // a read error keeps the windows read so far
    if (rate <= 0)
        return std::nullopt;
    // The rest of the audio rarely fills a block and would be lost without this call.
    flush();
    if (windows.empty() || !(peak > 0.0001f))
        return std::nullopt;
    std::vector<float> levels;
    for (const Window& w : windows)
        levels.push_back(w.rms);
    std::sort(levels.begin(), levels.end());
    // The level a fifth of the way up the sorted list stands for the background: index 10 of 50
    // blocks.
    const float p20 = levels[std::min(levels.size() - 1, levels.size() / 5)];
    // The largest of three bounds wins. A peak of 0.2 with a background of 0.004 gives 0.003,
    // 0.016 and 0.010, so 0.016; a background of 0.01 raises it to 0.025. The inner minimum keeps
    // the fixed 0.003 from being too high for a faint recording.
    const float threshold = std::max(std::min(0.003f, 0.25f * peak), std::max(0.08f * peak, 2.5f * p20));
    const Window* first = nullptr;
    const Window* last = nullptr;
    for (const Window& w : windows) {
        if (w.rms >= threshold) {
            if (!first)
                first = &w;
            last = &w;
        }
    }
    // Happens when the sound is even: a background above 0.4 of the peak puts the threshold higher
    // than the peak itself.
    if (!first)
        return std::nullopt;
    const double lower = std::max(0.0, first->start - 0.35);
    // Without a usable range end the cap is the last loud block's end, so no margin is added
    // there.
    const double cap = rangeEnd > 0 && std::isfinite(rangeEnd) ? rangeEnd : last->end;
    const double upper = std::min(last->end + 0.35, cap);
    // A stretch of half a second or less is not reported.
    if (lower + 0.5 < upper)
        return Range{lower, upper};
    return std::nullopt;
}

// True when a piece of 2 s or more is covered by at least three newer, clearly shorter ones. A 6 s
// piece gives way if the longest of them lasts 1.5 s (ratio 4), but stays if it lasts 2.5 s (ratio
// 2.4).
bool isSupersededByFinerPieces(const RawSeg& p, const std::vector<RawSeg>& newer) {
    if (!std::isfinite(p.duration) || p.duration < 2.0 || !std::isfinite(p.timestamp))
        return false;
    const double pEnd = p.timestamp + p.duration;
    QStringList texts;
    double longest = 0;
    int overlapping = 0;
    for (const RawSeg& l : newer) {
        if (!std::isfinite(l.timestamp) || !std::isfinite(l.duration))
            continue;
        const double lEnd = l.timestamp + std::max(l.duration, 0.0);
        const double overlapEnd = std::min(lEnd, pEnd);
        const double overlapStart = std::max(l.timestamp, p.timestamp);
        if (overlapEnd > overlapStart) {
            ++overlapping;
            texts << l.text;
            // The floor of 0.05 keeps the division at the end away from zero.
            longest = std::max(longest, std::max(l.duration, 0.05));
        }
    }
    if (overlapping < 3)
        return false;
    const QString key = comparisonKey(p.text);
    if (key.isEmpty())
        return false;
    const qsizetype k = key.size();
    const qsizetype m = comparisonKey(texts.join(QLatin1Char(' '))).size();
    // Compares how much text there is, not which words: a key of 20 characters needs 10 from the
    // newer pieces, a key of up to 7 needs 4. This keeps a long piece whose text the newer ones
    // cover only in small part.
    if (k <= 7 ? m < 4 : m < k / 2)
        return false;
    return p.duration / longest >= 3.0;
}

// Compares times only, so a word that was recognised differently the second time still matches.
// For 0.5 s at 1.0 and 0.6 s at 1.1, the starts are 0.1 s apart, the lengths differ by a factor of
// 1.2 and the overlap of 0.4 s exceeds the 0.3 s needed: the same utterance.
bool isSameUtteranceRetimed(double t1, double d1, double t2, double d2) {
    if (!std::isfinite(t1) || !std::isfinite(d1) || !std::isfinite(t2) || !std::isfinite(d2))
        return false;
    if (std::abs(t1 - t2) > 0.35)
        return false;
    const double overlap = std::min(t1 + std::max(d1, 0.0), t2 + std::max(d2, 0.0)) - std::max(t1, t2);
    if (!(overlap > 0))
        return false;
    const double a = std::max(d1, 0.05), b = std::max(d2, 0.05);
    if (std::max(a, b) / std::min(a, b) > 2.5)
        return false;
    return overlap >= 0.6 * std::min(a, b);
}

// Older pieces win: one goes only if finer newer pieces replace it, and a newer piece is added
// only where nothing kept matches it by text or by time.
std::vector<RawSeg> mergeFinalAndPreviewSegments(const std::vector<RawSeg>& olderInput,
                                                 const std::vector<RawSeg>& newerInput) {
    const std::vector<RawSeg> older = deduplicateRawSegments(olderInput);
    const std::vector<RawSeg> newer = deduplicateRawSegments(newerInput);
    std::vector<RawSeg> kept;
    std::vector<QString> keys;
    for (const RawSeg& p : older)
        if (!isSupersededByFinerPieces(p, newer)) {
            kept.push_back(p);
            keys.push_back(comparisonKey(p.text));
        }
    for (const RawSeg& n : newer) {
        const QString key = comparisonKey(n.text);
        bool drop = false;
        // The kept list grows with the newer pieces, so these are also checked against each other
        // by time, which deduplication alone does not do.
        for (std::size_t i = 0; i < kept.size() && !drop; ++i)
            drop = isDuplicate(kept[i], keys[i], n, key) ||
                   isSameUtteranceRetimed(kept[i].timestamp, kept[i].duration, n.timestamp, n.duration);
        if (!drop) {
            kept.push_back(n);
            keys.push_back(key);
        }
    }
    // Newer pieces were appended behind the older ones, so time order has to be restored.
    sortByTime(kept);
    return kept;
}

}  // namespace corvanel::shaping
