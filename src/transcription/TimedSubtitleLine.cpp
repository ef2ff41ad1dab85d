/*
 * Gives timed lines their text forms and turns them into segments. One table of source names
 * serves both directions, so a name written from a source reads back as that source. A line's id
 * joins that name, its two times in whole milliseconds and its text, while the conversion to
 * segments drops the source.
 */
#include "transcription/TimedSubtitleLine.h"

#include "transcription/UnicodeText.h"

#include <cmath>

namespace corvanel {
namespace {

constexpr std::pair<TimedSubtitleLine::Source, const char*> kSources[] = {
    {TimedSubtitleLine::Source::embedded, "embedded"},
    {TimedSubtitleLine::Source::embeddedTrack, "embeddedTrack"},
    {TimedSubtitleLine::Source::embeddedPlain, "embeddedPlain"},
    {TimedSubtitleLine::Source::sidecar, "sidecar"},
    {TimedSubtitleLine::Source::lyrics, "lyrics"},
    {TimedSubtitleLine::Source::transcript, "transcript"},
};

// Milliseconds rounded half away from zero. Times outside any media (not
// finite, beyond 64 bits) are written as the number they are rather than
// converted to an integer.
QString millisecondsText(double seconds) {
    // 0.0625 s gives 62.5 and so 63, and -0.0625 s gives -63. Finiteness is tested after the
    // multiplication, so a finite time that overflows here is caught too.
    const double ms = std::round(seconds * 1000.0);
    if (!std::isfinite(ms))
        return std::isnan(ms) ? QStringLiteral("nan") : (ms > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
    // The limit stays below 2^63 (about 9.22e18), so the cast cannot overflow.
    if (std::fabs(ms) < 9.0e18)
        return QString::number(qint64(ms));
    return QString::number(ms, 'f', 0);
}

}  // namespace

QString rawValue(TimedSubtitleLine::Source source) {
    for (const auto& [s, name] : kSources)
        if (s == source)
            return QString::fromLatin1(name);
    return QString();
}

// The match is exact and case-sensitive: "Sidecar" gives nothing.
std::optional<TimedSubtitleLine::Source> timedSubtitleLineSourceFromRawValue(const QString& raw) {
    for (const auto& [s, name] : kSources)
        if (raw == QLatin1String(name))
            return s;
    return std::nullopt;
}

// Coarser than equality in time: lines less than a millisecond apart can share an id and still
// compare unequal.
QString TimedSubtitleLine::id() const {
    return rawValue(source) + u'-' + millisecondsText(start) + u'-' + millisecondsText(end) + u'-' + text;
}

bool operator==(const TimedSubtitleLine& a, const TimedSubtitleLine& b) {
    return a.start == b.start && a.end == b.end && a.source == b.source && text::canonicallyEqual(a.text, b.text) &&
           text::canonicallyEqual(a.translatedText, b.translatedText);
}

QList<TimedSegment> TimedSubtitleLine::timedSegments(const QList<TimedSubtitleLine>& lines,
                                                     const std::optional<QString>& translationLanguageCode) {
    QList<TimedSegment> segments;
    segments.reserve(lines.size());
    for (const TimedSubtitleLine& line : lines) {
        TimedSegment s;
        s.start = line.start;
        s.end = line.end;
        s.text = line.text;
        s.translation = line.translatedText;
        if (line.translatedText)
            s.translationLanguageCode = translationLanguageCode;
        segments << s;
    }
    return segments;
}

}  // namespace corvanel
