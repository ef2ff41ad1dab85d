#include "lyrics/ContentTimelineClassifier.h"

#include "model/MediaFormats.h"

#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace corvanel {
namespace {

bool hasVideoExtension(const Track& track) {
    const auto url = track.fileURL();
    return url && MediaFormats::supportedVideoExtensions().contains(QFileInfo(url->path()).suffix().toLower());
}

// Letters and digits only, case, width and diacritics folded, as scalars.
QList<char32_t> foldedScalars(const QList<TimedSubtitleLine>& lines) {
    QStringList texts;
    for (const TimedSubtitleLine& line : lines)
        texts << line.text;
    const QString decomposed = texts.join(u' ').normalized(QString::NormalizationForm_KD).toCaseFolded();
    QList<char32_t> out;
    for (char32_t c : decomposed.toUcs4()) {
        if (QChar::isLetterOrNumber(c))
            out << c;
    }
    return out;
}

QSet<QString> pieces(const QList<TimedSubtitleLine>& lines) {
    const QList<char32_t> scalars = foldedScalars(lines);
    QSet<QString> set;
    if (scalars.size() == 1)
        set.insert(QString::fromUcs4(scalars.constData(), 1));
    for (qsizetype i = 0; i + 1 < scalars.size(); ++i)
        set.insert(QString::fromUcs4(scalars.constData() + i, 2));
    return set;
}

}  // namespace

SubtitleContentCategory BasicContentTimelineClassifier::subtitleContentCategory(const Track& track) const {
    if (track.isMusicLibraryTrack())
        return SubtitleContentCategory::music;
    if (hasVideoExtension(track))
        return SubtitleContentCategory::none;
    const bool local = isLocalNonVideoFile(track);
    if (track.isPodcastEpisode())
        return local ? SubtitleContentCategory::localPodcast : SubtitleContentCategory::none;
    return local ? SubtitleContentCategory::localAudio : SubtitleContentCategory::music;
}

bool BasicContentTimelineClassifier::isLocalNonVideoFile(const Track& track) const {
    if (track.isMusicLibraryTrack())
        return false;
    const auto url = track.fileURL();
    return url && url->isLocalFile() && !hasVideoExtension(track);
}

std::optional<ResolvedFileURL> BasicContentTimelineClassifier::readableLocalAudioFileAccess(Track& track) const {
    if (track.isMusicLibraryTrack())
        return std::nullopt;
    auto resolved = track.resolvedFileURL();
    if (!resolved)
        return std::nullopt;
    if (!resolved->url.isLocalFile() || !QFileInfo(resolved->url.toLocalFile()).isReadable()) {
        if (resolved->stopAccessing)
            resolved->stopAccessing();
        return std::nullopt;
    }
    return resolved;
}

bool BasicContentTimelineClassifier::transcriptNeedsContinuation(const QList<TimedSubtitleLine>& lines, bool partial,
                                                                 double duration) const {
    if (lines.isEmpty() || !std::isfinite(duration) || duration < 60)
        return false;
    double lastEnd = -1;
    for (const TimedSubtitleLine& line : lines)
        if (std::isfinite(line.end))
            lastEnd = std::max(lastEnd, line.end);
    if (lastEnd <= 0)
        return true;
    if (partial && lastEnd >= 570)
        return false;
    if (duration >= 120 && lines.size() <= 2) {
        const double threshold = std::clamp(std::floor(duration / 8), 24.0, 120.0);
        if (double(foldedScalars(lines).size()) < threshold)
            return true;
    }
    if (duration - 30 <= lastEnd)
        return false;
    return lastEnd / duration < 0.72;
}

double BasicContentTimelineClassifier::coverageFraction(const QList<TimedSubtitleLine>& lines,
                                                        double duration) const {
    if (!std::isfinite(duration) || !(duration > 0) || lines.isEmpty())
        return 0;
    std::vector<std::pair<double, double>> ranges;
    for (const TimedSubtitleLine& line : lines)
        if (std::isfinite(line.start) && std::isfinite(line.end) && line.start < line.end)
            ranges.emplace_back(std::max(line.start, 0.0), line.end);
    if (ranges.empty())
        return 0;
    std::sort(ranges.begin(), ranges.end());
    constexpr double kTolerance = 30;
    std::vector<std::pair<double, double>> merged;
    for (const auto& r : ranges) {
        if (r.first >= r.second)
            continue;
        if (!merged.empty() && r.first <= merged.back().second + kTolerance)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    double covered = 0;
    for (const auto& [start, end] : merged)
        covered += std::max(0.0, std::min(end, duration) - std::max(start, 0.0));
    return std::min(covered / duration, 1.0);
}

double BasicContentTimelineClassifier::textSimilarity(const QList<TimedSubtitleLine>& a,
                                                      const QList<TimedSubtitleLine>& b) {
    const QSet<QString> x = pieces(a);
    const QSet<QString> y = pieces(b);
    if (x.isEmpty() || y.isEmpty())
        return 0;
    const qsizetype common = QSet<QString>(x).intersect(y).size();
    return 2.0 * double(common) / double(x.size() + y.size());
}

bool BasicContentTimelineClassifier::candidateCoversEnough(const QList<TimedSubtitleLine>& current,
                                                           const QList<TimedSubtitleLine>& candidate,
                                                           double duration) const {
    if (current.isEmpty() || candidate.isEmpty() || !std::isfinite(duration) || !(duration > 0))
        return false;
    if (textSimilarity(current, candidate) >= 0.45)
        return false;
    return coverageFraction(candidate, duration) >= std::max(0.75 * coverageFraction(current, duration), 0.5);
}

}  // namespace corvanel
