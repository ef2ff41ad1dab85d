/*
 * Breaks a text into pieces and lays them end to end over a time window. splitTextIntoTimedPieces
 * runs the steps in order: cut the text, choose the window, then give each piece a share of it by
 * its alphanumeric count. It passes no raw timings, so its window comes from the preferred range
 * or the total duration.
 */
#include "transcription/TimedTextSplitting.h"

#include "platform/speech/SpeechEngine.h"
#include "transcription/AlphanumericScalars.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/locid.h>

namespace corvanel::timedtext {

namespace {

// Empty when ICU cannot create the iterator, which sends the caller on to its word grouping. The
// root locale keeps the cuts independent of the user's language.
QStringList sentences(const QString& text) {
    QStringList out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it)
        return out;
    // The iterator reads from this string while it walks, so it must live until the loop ends. Its
    // boundaries are UTF-16 offsets, as QString's are, and can go straight into mid().
    const icu::UnicodeString u(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    it->setText(u);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        const QString sentence = text.mid(start, end - start).trimmed();
        if (!sentence.isEmpty())
            out << sentence;
    }
    return out;
}

}  // namespace

QStringList splitTextIntoPieces(const QString& text) {
    if (text.isEmpty())
        return {};
    const QStringList found = sentences(text);
    if (found.size() >= 2)
        return found;
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() <= 12)
        return found.size() == 1 ? found : QStringList{text};
    // 23 words give groups of 10, 10 and 3.
    QStringList groups;
    for (qsizetype i = 0; i < words.size(); i += 10)
        groups << words.mid(i, 10).join(QLatin1Char(' '));
    return groups;
}

Range textTimeWindow(const std::vector<SpeechPiece>& timings, std::optional<Range> preferred, double totalDuration) {
    // Without a usable total, 3 s are assumed for each timing, and at least 3 s.
    const double total = std::isfinite(totalDuration) && totalDuration > 0
                             ? totalDuration
                             : 3.0 * double(std::max<std::size_t>(timings.size(), 1));
    if (preferred && std::isfinite(preferred->first) && std::isfinite(preferred->second)) {
        const double start = std::max(std::min(preferred->first, total), 0.0);
        double end = std::min(preferred->second, total);
        // A reversed or empty range is stretched to 0.1 s and then fails the 0.5 s test, so the
        // timings decide instead. With a total of 60, (50, 70) becomes (50, 60), but (70, 80) is
        // refused.
        if (end < start + 0.1)
            end = start + 0.1;
        if (end - start >= 0.5)
            return {start, end};
    }
    std::optional<double> earliest;
    std::optional<double> latest;
    for (const SpeechPiece& piece : timings) {
        if (std::isfinite(piece.timestamp) && piece.timestamp >= 0)
            earliest = std::min(earliest.value_or(piece.timestamp), piece.timestamp);
        const double end = piece.timestamp + std::max(piece.duration, 0.0);
        if (std::isfinite(end) && end >= 0)
            latest = std::max(latest.value_or(end), end);
    }
    if (!earliest || !latest)
        return {0, total};
    if (*earliest + 0.5 < *latest) {
        const double start = std::max(*earliest, 0.0);
        const double end = std::min(*latest, total);
        // Timings that begin beyond the total give no usable window.
        if (end - start >= 0.1)
            return {start, end};
    }
    return {0, total};
}

QList<TimedSegment> spreadPiecesByWeight(const QStringList& pieces, double start, double duration) {
    QList<TimedSegment> out;
    if (pieces.isEmpty())
        return out;
    std::vector<double> weights;
    double total = 0;
    for (const QString& piece : pieces) {
        // The floor of 2 keeps a piece of bare punctuation from getting no time. Weights 2 and 6
        // over 8 s give 2 s and 6 s.
        const double weight = std::max<double>(2.0, double(alphanumericScalarCount(0, piece)));
        weights.push_back(weight);
        total += weight;
    }
    total = std::max(total, 1.0);
    const double length = duration > 0 ? duration : 3.0 * double(pieces.size());
    double cursor = start;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const bool last = i + 1 == pieces.size();
        // The last end is taken from the window, not from the running sum, so rounding errors
        // leave no gap at the end.
        const double end = last ? start + length : cursor + length * weights[std::size_t(i)] / total;
        out.append(TimedSegment{cursor, end, pieces[i], std::nullopt, std::nullopt});
        cursor = end;
    }
    return out;
}

QList<TimedSegment> splitTextIntoTimedPieces(const QString& text, double totalDuration,
                                             std::optional<Range> preferred) {
    const QStringList pieces = splitTextIntoPieces(text.trimmed());
    if (pieces.size() < 2)
        return {};
    const Range window = textTimeWindow({}, preferred, totalDuration);
    return spreadPiecesByWeight(pieces, window.first, window.second - window.first);
}

}  // namespace corvanel::timedtext
