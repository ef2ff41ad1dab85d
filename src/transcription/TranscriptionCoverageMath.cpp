/*
 * Works out how much of a track its transcript covers, which stretch to transcribe next, and how
 * two transcripts compare. Ranges are merged and clipped to the track length to give a covered
 * share, while a search for the gap around a position feeds the choice of the next window. Texts
 * are folded and cut into pairs of neighbouring characters before they are compared. Times are in
 * seconds, and the functions keep no state between calls.
 */
#include "transcription/TranscriptionCoverageMath.h"

#include "transcription/AlphanumericScalars.h"

#include <QSet>
#include <algorithm>
#include <cmath>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace corvanel {
namespace {

bool usable(const TranscribedRange& r) { return r.start < r.end; }  // NaN fails

// All rows are joined before pairing, so pairs also run across row borders and the way a text is
// divided into rows hardly matters: "ab" and "cd" give ab, bc and cd. A text of one character has
// no pair and stands for itself.
QSet<QString> letterPairs(const QList<TimedSubtitleLine>& lines) {
    QStringList texts;
    for (const TimedSubtitleLine& line : lines)
        texts << line.text;
    const QList<uint> scalars = TranscriptionCoverageMath::foldedAlphanumerics(texts.join(u' ')).toUcs4();
    QSet<QString> set;
    if (scalars.size() == 1)
        set.insert(QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()), 1));
    for (qsizetype i = 0; i + 1 < scalars.size(); ++i)
        set.insert(QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData() + i), 2));
    return set;
}

}  // namespace

QString TranscriptionCoverageMath::foldedAlphanumerics(const QString& text) {
    return keepAlphanumericScalars(foldedText(text));
}

QString TranscriptionCoverageMath::foldedText(const QString& text) {
    // Width and compatibility forms by NFKD, case by ICU's full folding, and
    // the combining marks dropped: diacritics no longer tell texts apart.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    icu::UnicodeString u(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    u.foldCase();
    // If the normalizer is unavailable or fails, the text goes on with its case folded but
    // undecomposed.
    if (U_SUCCESS(status) && nfkd) {
        icu::UnicodeString d = nfkd->normalize(u, status);
        if (U_SUCCESS(status))
            u = d;
    }
    icu::UnicodeString kept;
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        i += U16_LENGTH(c);
        // After decomposition "é" is an e followed by a combining accent, so skipping the mark
        // leaves a plain e.
        if (u_getIntPropertyValue(c, UCHAR_GENERAL_CATEGORY_MASK) & U_GC_M_MASK)
            continue;
        kept.append(c);
    }
    return QString(reinterpret_cast<const QChar*>(kept.getBuffer()), kept.length());
}

QList<TranscribedRange> TranscriptionCoverageMath::mergedRanges(QList<TranscribedRange> ranges, double tolerance) {
    // Must come before the sort, because a NaN start would break the ordering the comparison
    // relies on.
    ranges.removeIf([](const TranscribedRange& r) { return !usable(r); });
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const TranscribedRange& a, const TranscribedRange& b) { return a.start < b.start; });
    QList<TranscribedRange> out;
    for (const TranscribedRange& r : ranges) {
        if (!out.isEmpty() && r.start <= out.last().end + tolerance)
            out.last().end = std::max(out.last().end, r.end);
        else
            out << r;
    }
    return out;
}

// Overlapping ranges are added twice, so pass merged ones.
double TranscriptionCoverageMath::coveredDuration(const QList<TranscribedRange>& ranges, double duration) {
    if (!(duration > 0) || ranges.isEmpty())
        return 0;
    const auto clamp = [duration](double v) { return std::clamp(v, 0.0, duration); };
    double total = 0;
    for (const TranscribedRange& r : ranges) {
        const double covered = clamp(r.end) - clamp(r.start);
        if (covered > 0)  // NaN adds nothing
            total += covered;
    }
    return total;
}

// Both ends of a range count as covered. With ranges 10 to 20 and 40 to 60, p = 30 and D = 100,
// the gap is 20 to 40; the ranges may come in any order.
std::optional<TranscriptionCoverageMath::Window> TranscriptionCoverageMath::uncoveredGap(
    const QList<TranscribedRange>& ranges, double p, double D) {
    if (!(D > 0) || !(p >= 0) || !(p <= D))
        return std::nullopt;
    double lower = 0;
    double upper = D;
    for (const TranscribedRange& r : ranges) {
        if (r.start <= p && p <= r.end)
            return std::nullopt;
        if (r.end <= p)
            lower = std::max(lower, r.end);
        if (r.start >= p)
            upper = std::min(upper, r.start);
    }
    return Window{lower, std::min(upper, D)};
}

std::optional<TranscriptionCoverageMath::Window> TranscriptionCoverageMath::nextTranscriptionWindow(
    const QList<TranscribedRange>& ranges, double p, double D, double L, double A) {
    if (!(D > 0) || !(L > 0) || !(p >= 0) || !(p <= D))
        return std::nullopt;
    double s = 0;
    double upper = 0;
    if (const auto gap = uncoveredGap(ranges, p, D)) {
        if (gap->second - gap->first < kMinimumWindow)
            return std::nullopt;
        s = std::max(p - kGapLookBack, gap->first);
        if (s - gap->first < kSnapDistance)
            s = gap->first;
        upper = gap->second;
    } else {
        const auto holding = std::find_if(ranges.begin(), ranges.end(), [p](const TranscribedRange& r) {
            return r.start <= p && p <= r.end;
        });
        // Inside covered audio there is work only when the covered part ends before the track does
        // and at most A seconds after p.
        if (holding == ranges.end() || holding->end >= D || holding->end - p > A)
            return std::nullopt;
        // The end itself still counts as covered, so the search starts a millisecond later; the
        // gap it finds begins at the exact range end again.
        const double q = std::min(holding->end + 0.001, D);
        const auto next = uncoveredGap(ranges, q, D);
        if (!next || next->second - next->first < kMinimumWindow)
            return std::nullopt;
        s = next->first;
        upper = next->second;
    }
    const double e1 = std::min({upper, s + L, D});
    // A remainder shorter than kSnapDistance is taken along instead of being left as a sliver, so
    // a window can be somewhat longer than L.
    const double e = upper - e1 < kSnapDistance ? std::min(upper, D) : e1;
    if (!(e - s >= kMinimumWindow))
        return std::nullopt;
    return Window{s, e};
}

double TranscriptionCoverageMath::coverageFraction(const QList<TimedSubtitleLine>& lines, double D) {
    if (!std::isfinite(D) || !(D > 0) || lines.isEmpty())
        return 0;
    QList<TranscribedRange> ranges;
    for (const TimedSubtitleLine& line : lines)
        if (std::isfinite(line.start) && std::isfinite(line.end) && line.start < line.end)
            ranges << TranscribedRange{std::max(line.start, 0.0), line.end};
    if (ranges.isEmpty())
        return 0;
    // Pauses of up to 30 s between lines count as covered: lines at 0 to 10 and 35 to 50 in a 100
    // s track merge into 0 to 50 and give 0.5.
    return std::min(coveredDuration(mergedRanges(ranges, 30), D) / D, 1.0);
}

double TranscriptionCoverageMath::textSimilarity(const QList<TimedSubtitleLine>& a,
                                                 const QList<TimedSubtitleLine>& b) {
    const QSet<QString> x = letterPairs(a);
    const QSet<QString> y = letterPairs(b);
    if (x.isEmpty() || y.isEmpty())
        return 0;
    // Intersecting changes the set in place, so it works on a copy and x keeps its size for the
    // divisor. "abc" and "abd" share one of two pairs each, which gives 2 * 1 / 4 = 0.5.
    const qsizetype common = QSet<QString>(x).intersect(y).size();
    return 2.0 * double(common) / double(x.size() + y.size());
}

bool TranscriptionCoverageMath::candidateCoversEnough(const QList<TimedSubtitleLine>& current,
                                                      const QList<TimedSubtitleLine>& candidate, double D) {
    if (current.isEmpty() || candidate.isEmpty() || !std::isfinite(D) || !(D > 0))
        return false;
    if (textSimilarity(current, candidate) >= 0.45)
        return false;
    // A current coverage of 0.8 asks for 0.6 from the candidate; at 0.4 the floor of 0.5 applies.
    return coverageFraction(candidate, D) >= std::max(0.75 * coverageFraction(current, D), 0.5);
}

}  // namespace corvanel
