/*
 * Chooses the timed lines to show for a track from the user's own lyrics, subtitles in or beside
 * the file, the saved lines and online lyrics, and reports the other candidates and whether the
 * choice should be stored. `resolve` reads the track and the store into `Inputs` without
 * suspending, then hands them to `finish`, a coroutine that loads subtitles, weighs them against
 * the saved lines and looks online if still needed. The resolver and its lyrics manager must
 * outlive the returned task, since `finish` uses both after suspending.
 */
#include "lyrics/ContentTimelineResolver.h"

#include "lyrics/LyricsManager.h"
#include "lyrics/LyricsSubtitleLines.h"
#include "model/LearningEntities.h"
#include "model/ModelContext.h"
#include "model/SettingsManager.h"
#include "model/Track.h"
#include "platform/media/MediaFileAsset.h"
#include "platform/text/UuidText.h"
#include "transcription/EmbeddedSubtitleParser.h"
#include "transcription/SidecarSubtitleParser.h"
#include "transcription/TimedTextTrackSubtitleReader.h"

#include <qcoro/qcorofuture.h>
#include <algorithm>
#include <cmath>
#include <limits>

namespace corvanel {

using Resolution = ContentTimelineResolver::Resolution;
using Source = ContentTimelineResolver::Source;
using SourceKind = ContentTimelineResolver::SourceKind;

// Everything read of the track before the first suspension, so that the
// rest of the work never touches the track object.
struct ContentTimelineResolver::Inputs {
    QUuid trackID;
    // Seconds; 0 means unknown.
    double duration = 0;
    SubtitleContentCategory category = SubtitleContentCategory::none;
    bool local = false;
    // Held open from `resolve` until `finish` has read the subtitles, then ended through its
    // `stopAccessing`.
    std::optional<ResolvedFileURL> access;
    // Already fitted to `duration`. Empty also when there is no context or the consumer is the
    // study transcript.
    QList<TimedSubtitleLine> saved;
    bool needsContinuation = false;
    LyricsTrackInfo lyricsTrack;
    bool autoSearchLyrics = true;
};

namespace {

// Turns the 0 that stands for an unknown duration into nullopt; NaN fails the comparison and
// becomes nullopt too.
std::optional<double> positive(double d) { return d > 0 ? std::optional<double>(d) : std::nullopt; }

Source sourceOf(SourceKind kind, const QList<TimedSubtitleLine>& lines, bool cached) {
    Source s;
    s.kind = kind;
    if (!lines.isEmpty())
        s.subtitleSource = lines.first().source;
    s.quality = ContentTimelineResolver::quality(lines);
    s.isCached = cached;
    return s;
}

ContentTimelineResolver::Capabilities capabilities(bool share, bool picker) {
    ContentTimelineResolver::Capabilities c;
    c.canShareLyricCard = share;
    c.canShowSubtitleSourcePicker = picker;
    return c;
}

// Wraps a finished result in a task, so that `resolve` can return early without being a coroutine
// itself.
QCoro::Task<Resolution> ready(Resolution resolution) { co_return resolution; }

// The current choice, with nothing to store.
Resolution current(const QUuid& id, QList<TimedSubtitleLine> lines, std::optional<Source> source,
                   QList<Source> candidates, bool savedNeedsRefresh) {
    Resolution r;
    r.trackID = id;
    // Must come before the two moves below, which leave `lines` and `candidates` without their
    // contents.
    r.capabilities = capabilities(!lines.isEmpty(), candidates.size() > 1);
    r.lines = std::move(lines);
    r.selectedSource = source;
    r.candidateSources = std::move(candidates);
    r.savedNeedsRefresh = savedNeedsRefresh;
    return r;
}

}  // namespace

ContentTimelineResolver::ContentTimelineResolver(LyricsManager& lyricsManager,
                                                 std::shared_ptr<const ContentTimelineClassifier> classifier)
    : lyricsManager_(lyricsManager),
      classifier_(classifier ? std::move(classifier) : std::make_shared<TrackContentTimelineClassifier>()) {}

// The order of the tests sets the rank: one translated line is enough for the translation grade,
// even when the list is a single plain-text line.
ContentTimelineResolver::Quality ContentTimelineResolver::quality(const QList<TimedSubtitleLine>& lines) {
    if (lines.isEmpty())
        return Quality::empty;
    for (const TimedSubtitleLine& line : lines)
        if (line.translatedText && !line.translatedText->isEmpty())
            return Quality::timedLineWithTranslation;
    if (lines.size() == 1 && lines.first().source == TimedSubtitleLine::Source::embeddedPlain)
        return Quality::plainText;
    return Quality::timedLine;
}

// Fits saved lines to the track's length. If they run far past the end, all times are scaled down
// together; otherwise lines that start after the end are dropped and the rest kept as they are.
// With an unknown duration the lines come back unchanged.
QList<TimedSubtitleLine> ContentTimelineResolver::fitSavedLines(const QList<TimedSubtitleLine>& lines,
                                                                double duration) {
    if (lines.isEmpty() || !std::isfinite(duration) || !(duration > 0))
        return lines;
    double maxEnd = -std::numeric_limits<double>::infinity();
    for (const TimedSubtitleLine& line : lines)
        maxEnd = std::max(maxEnd, line.end);
    if (!std::isfinite(maxEnd) || !(maxEnd > 0))
        return {};
    QList<TimedSubtitleLine> out;
    // Both margins must be exceeded. For a 100 s track, lines ending at 200 s give k = 0.5, and a
    // line at 40–60 s moves to 20–30 s; lines ending at 110 s stay below 112 and are not scaled.
    // For a 20 s track, an end of 24 s passes 22.4 but not 25, so the fixed 5 s keeps short tracks
    // from being scaled over a small overrun.
    if (maxEnd > 1.12 * duration && maxEnd > duration + 5) {
        const double k = duration / maxEnd;
        for (const TimedSubtitleLine& line : lines) {
            double start = k * line.start;
            double end = k * line.end;
            // Drops lines of zero or negative length, and also those with NaN times, as every
            // comparison with NaN is false.
            if (!(start < duration + 0.5 && start < end))
                continue;
            start = std::max(start, 0.0);
            // The end is kept from falling below the clamped start: a scaled line at -3 to -1
            // becomes 0 to 0.
            end = std::max(std::min(end, duration), start);
            std::optional<QString> translation;
            if (line.translatedText)
                translation = line.translatedText->trimmed();
            out << TimedSubtitleLine{start, end, line.text.trimmed(), translation, line.source};
        }
        return out;
    }
    for (const TimedSubtitleLine& line : lines)
        if (line.start < duration + 0.5)
            out << line;
    return out;
}

// A plain function, not a coroutine: its whole body runs before the caller gets the task, so
// `track` and `context` need to stay valid just for the call. A null track or a null id gives an
// empty resolution.
QCoro::Task<Resolution> ContentTimelineResolver::resolve(Track* track, ModelContext* context, Consumer consumer,
                                                         double duration) {
    if (!track || track->id().isNull())
        return ready(Resolution{});
    Inputs in;
    in.trackID = track->id();
    // The caller's duration takes precedence over the track's stored one; if neither is finite and
    // positive it stays 0.
    if (std::isfinite(duration) && duration > 0)
        in.duration = duration;
    else if (std::isfinite(track->duration()) && track->duration() > 0)
        in.duration = track->duration();
    in.lyricsTrack = LyricsTrackInfo::of(*track);

    // The user's own lyrics end the resolution alone, before any media access.
    if (const auto cached = lyricsManager_.cacheStore().cachedLyrics(in.lyricsTrack);
        cached && cached->origin != Lyrics::Origin::online) {
        QList<TimedSubtitleLine> lines = timedSubtitleLinesFromLyrics(*cached, positive(in.duration));
        if (!lines.isEmpty()) {
            const Source source = sourceOf(SourceKind::userLyrics, lines, true);
            Resolution r = current(in.trackID, std::move(lines), source, {source}, false);
            r.capabilities = capabilities(true, false);
            return ready(std::move(r));
        }
    }

    in.category = classifier_->subtitleContentCategory(*track);
    in.local = classifier_->isLocalNonVideoFile(*track);
    in.access = classifier_->readableLocalAudioFileAccess(*track);
    if (consumer != Consumer::studyTranscript && context) {
        // "order" is quoted because it is a reserved word in SQL.
        const auto segments = context->fetch<LearningSegment>(
            FetchRequest{QStringLiteral("trackID = ?1"), {uuidText(in.trackID)}, QStringLiteral("\"order\""), -1});
        in.saved = fitSavedLines(EmbeddedSubtitleParser::timedSubtitleLinesFromLearningSegments(segments), in.duration);
    }
    const bool hasTranscriptLine =
        std::any_of(in.saved.begin(), in.saved.end(),
                    [](const TimedSubtitleLine& l) { return l.source == TimedSubtitleLine::Source::transcript; });
    // Requires a line that came from a transcript, so saved subtitles or lyrics with gaps are not
    // taken for an unfinished transcription.
    in.needsContinuation =
        (in.category == SubtitleContentCategory::localAudio ||
         in.category == SubtitleContentCategory::listeningPractice) &&
        in.local && hasTranscriptLine && classifier_->transcriptNeedsContinuation(in.saved, true, in.duration);
    in.autoSearchLyrics = SettingsManager::shared().autoSearchLyrics();
    return finish(std::move(in));
}

// Takes `in` by value, so the inputs live in the coroutine's own frame across the suspensions; a
// reference to the local in `resolve` would dangle.
QCoro::Task<Resolution> ContentTimelineResolver::finish(Inputs in) {
    const double D = in.duration;
    QList<TimedSubtitleLine> subtitles;
    if (in.access) {
        if (in.access->url.isLocalFile()) {
            QCoro::Task<QList<TimedSubtitleLine>> loading = loadEmbeddedLines(in.access->url, D);
            subtitles = co_await loading;
        }
        // Called for a non-local URL too, where nothing was read, so that the access is ended on
        // both paths. No file is read after this point.
        if (in.access->stopAccessing)
            in.access->stopAccessing();
    }
    const bool spoken = in.category == SubtitleContentCategory::localAudio ||
                        in.category == SubtitleContentCategory::listeningPractice ||
                        in.category == SubtitleContentCategory::localPodcast;
    // Subtitles of spoken local audio that leave much of the track bare. On a 600 s track, lines
    // covering 300 s give 0.5 and are partial; 400 s give about 0.67 and are not. Music, tracks
    // under 120 s and tracks of unknown duration are never partial.
    const bool partial = !subtitles.isEmpty() && spoken && in.local && D >= 120 &&
                         classifier_->coverageFraction(subtitles, D) < 0.6;
    const QList<TimedSubtitleLine>& saved = in.saved;

    if (!subtitles.isEmpty() && !partial) {
        const Source subtitleSource = sourceOf(SourceKind::embeddedSubtitle, subtitles, false);
        // Subtitles that are not partial are replaced by the saved lines just when those are
        // finished and cover enough more. Otherwise the subtitles are returned as the sole
        // candidate, without mention of the saved lines.
        if (!saved.isEmpty() && !in.needsContinuation && classifier_->candidateCoversEnough(subtitles, saved, D)) {
            const Source savedSource = sourceOf(SourceKind::savedTranscript, saved, true);
            Resolution r = current(in.trackID, saved, savedSource, {savedSource, subtitleSource}, false);
            r.capabilities = capabilities(true, true);
            co_return r;
        }
        Resolution r = current(in.trackID, subtitles, subtitleSource, {subtitleSource}, false);
        r.shouldPersistLines = true;
        r.persistOnlyWhenEmpty = true;
        r.capabilities = capabilities(true, false);
        co_return r;
    }

    // Reached with no subtitles or with partial ones. Candidates are listed as saved lines,
    // partial subtitles, then lyrics, whichever of them gets selected.
    QList<Source> candidates;
    std::optional<Source> savedSource;
    std::optional<Source> partialSource;
    if (!saved.isEmpty()) {
        savedSource = sourceOf(SourceKind::savedTranscript, saved, true);
        candidates << *savedSource;
    }
    if (partial) {
        partialSource = sourceOf(SourceKind::embeddedSubtitle, subtitles, false);
        candidates << *partialSource;
    }
    QList<TimedSubtitleLine> lines;
    std::optional<Source> source;
    if (saved.isEmpty()) {
        // Partial subtitles become the fallback, returned at the end if no lyrics turn up.
        if (partial) {
            lines = subtitles;
            source = partialSource;
        }
    } else if (!in.needsContinuation) {
        lines = saved;
        source = savedSource;
        // Finished saved lines must cover at least 0.15 more of the track to be preferred over
        // partial subtitles. Against subtitles at 0.5, saved lines at 0.6 lose and at 0.7 are
        // kept. Either way the online lookup is skipped.
        if (partial && classifier_->coverageFraction(saved, D) - classifier_->coverageFraction(subtitles, D) < 0.15) {
            lines = subtitles;
            source = partialSource;
        }
        co_return current(in.trackID, std::move(lines), source, std::move(candidates), false);
    } else {
        // An unfinished transcript is a fallback as well: the lookup below may still replace it,
        // and if it does not, the result is marked as needing a refresh.
        lines = saved;
        source = savedSource;
    }

    // Online lyrics.
    const bool lookUp = in.autoSearchLyrics && (in.category == SubtitleContentCategory::music ||
                                                in.category == SubtitleContentCategory::localAudio);
    if (lookUp) {
        // Music passes no limit to the lookup; local audio passes a fixed one.
        const std::optional<double> limit = in.category == SubtitleContentCategory::localAudio
                                                ? std::optional<double>(kLocalAudioLookupLimit)
                                                : std::nullopt;
        QCoro::Task<std::optional<Lyrics>> lookup = lyricsManager_.awaitLyrics(in.lyricsTrack, limit);
        const std::optional<Lyrics> found = co_await lookup;
        if (found) {
            QList<TimedSubtitleLine> lyricLines = timedSubtitleLinesFromLyrics(*found, positive(D));
            if (!lyricLines.isEmpty()) {
                const Source lyricsSource = sourceOf(SourceKind::lyrics, lyricLines, false);
                candidates << lyricsSource;
                // `candidates` is copied here, not moved, because its size is needed below.
                // `lyricsSource` was likewise built before `lyricLines` is moved away.
                Resolution r = current(in.trackID, std::move(lyricLines), lyricsSource, candidates,
                                       in.needsContinuation);
                r.shouldPersistLines = true;
                // False just when the lyrics take the place of an unfinished transcript, where
                // saved lines already exist.
                r.persistOnlyWhenEmpty = !in.needsContinuation;
                r.capabilities = capabilities(true, candidates.size() > 1);
                co_return r;
            }
        }
    }
    co_return current(in.trackID, std::move(lines), source, std::move(candidates), in.needsContinuation);
}

// Returns the lines of the first option that yields some; later options are not read. `url` is
// taken by value because it is used again after the suspensions.
QCoro::Task<QList<TimedSubtitleLine>> ContentTimelineResolver::loadEmbeddedLines(QUrl url, double duration) {
    std::shared_ptr<MediaAsset> asset = std::make_shared<MediaFileAsset>(url.toLocalFile());
    // Both lists are gathered at the same time.
    QFuture<QList<SubtitleTrackOption>> embeddedOptions = TimedTextTrackSubtitleReader::embeddedOptions(asset);
    QFuture<QList<SubtitleTrackOption>> sidecarOptions = SidecarSubtitleParser::sidecarTrackOptions(url);
    QList<SubtitleTrackOption> options = co_await embeddedOptions;
    const QList<SubtitleTrackOption> sidecar = co_await sidecarOptions;
    options += sidecar;
    for (const SubtitleTrackOption& option : SubtitleTrackOption::availableOptions(options)) {
        // Ids belong to the reader that listed them, so the option's kind decides which reader
        // gets the id.
        QFuture<QList<TimedSubtitleLine>> reading =
            option.sourceKind == SubtitleTrackOption::SourceKind::embedded
                ? TimedTextTrackSubtitleReader::readLines(asset, option.id)
                : SidecarSubtitleParser::loadSidecarLines(url, option.id);
        QList<TimedSubtitleLine> lines = co_await reading;
        if (!lines.isEmpty())
            co_return lines;
    }
    // Last resort when no subtitle option gave lines: the parser is asked for lines from the asset
    // itself, and its answer is returned even if empty.
    QFuture<QList<TimedSubtitleLine>> metadata = EmbeddedSubtitleParser::loadLines(asset, positive(duration));
    co_return co_await metadata;
}

}  // namespace corvanel
