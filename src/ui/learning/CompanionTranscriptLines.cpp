/*
 * Finds the rows to show for the current track, stores them where needed and hands them to the
 * other parts. loadSegments starts from the stored rows, falls back to the resolver, splits a lone
 * row, applies the result and may then start transcribing. Much of this waits on coroutines, so
 * each load takes a number from loadGeneration_ and gives up after a wait if another load or track
 * has taken its place. Every change of the shown rows passes through setSegments, which brings
 * following, loop and translation along.
 */
#include "ui/learning/CompanionTranscriptLines.h"

#include "learning/LearningStore.h"
#include "learning/TranscriptionPipeline.h"
#include "lyrics/Lyrics.h"
#include "lyrics/LyricsManager.h"
#include "model/LearningEntities.h"
#include "model/ModelContext.h"
#include "model/Track.h"
#include "platform/dispatch/KeyedTask.h"
#include "transcription/EmbeddedSubtitleParser.h"
#include "transcription/TimedSegment.h"
#include "transcription/TimedTextSplitting.h"
#include "transcription/TrackContentClassification.h"
#include "transcription/TranscriptionCoverageStore.h"
#include "ui/learning/CompanionTranscriptController.h"
#include "ui/learning/CompanionTranscriptEnvironment.h"
#include "ui/learning/CompanionTranscriptPlayer.h"

#include <QFileInfo>
#include <algorithm>

namespace corvanel {

namespace {

using Priority = MusicSubtitleTranscriptionJobPriority;
const QString kFailedSave = QStringLiteral("Failed to save learning transcript segments.");

// Gives the prefix of a warning line, as in "segmentPersistence: Failed to save learning
// transcript segments."; a value outside the enum gives an empty string.
QString stageName(TranscriptionPipelineStage stage) {
    switch (stage) {
        case TranscriptionPipelineStage::transcription:
            return QStringLiteral("transcription");
        case TranscriptionPipelineStage::segmentPersistence:
            return QStringLiteral("segmentPersistence");
        case TranscriptionPipelineStage::tokenization:
            return QStringLiteral("tokenization");
        case TranscriptionPipelineStage::translation:
            return QStringLiteral("translation");
        case TranscriptionPipelineStage::persistence:
            return QStringLiteral("persistence");
    }
    return {};
}

// The weak pointer is a parameter by value, so it lives in the coroutine's frame; a controller
// that is gone by the start means nothing is loaded.
QCoro::Task<> runStartTask(QPointer<CompanionTranscriptController> self) {
    if (!self)
        co_return;
    QCoro::Task<> loading = self->lines().loadSegments();
    co_await loading;
}

}  // namespace

CompanionTranscriptLines::CompanionTranscriptLines(const CompanionTranscriptEnvironment& environment,
                                                   CompanionTranscriptController& transcript)
    : env_(environment),
      transcript_(transcript),
      trackID_(environment.currentTrackID()),
      startTask_(std::make_unique<KeyedTask>()) {}

CompanionTranscriptLines::~CompanionTranscriptLines() = default;

// Compares the player's track with the one last taken by beginTrack(), so it stays true until
// beginTrack() runs again.
bool CompanionTranscriptLines::isTrackChanged() const { return env_.currentTrackID() != trackID_; }

void CompanionTranscriptLines::beginTrack() {
    trackID_ = env_.currentTrackID();
    // A load still waiting for the former track now fails isCurrentLoad and drops its result.
    ++loadGeneration_;
}

void CompanionTranscriptLines::forgetTrack() {
    // Emptying the rows also resets the following, the loop and the translation. No statusChanged
    // is sent for the fields cleared below, and trackID_ stays until beginTrack().
    setSegments({});
    explanationSourceKind_ = LearningExplanationSourceKind::transcript;
    pipelineWarning_.reset();
    unreadableSubtitleFiles_.clear();
}

void CompanionTranscriptLines::startLoading() {
    // The cancellation token is not used by the task; a load that has been overtaken stops at its
    // next isCurrentLoad test instead.
    startTask_->restart(QStringLiteral("start"),
                        [self = QPointer(&transcript_)](CancellationToken) { return runStartTask(self); });
}

void CompanionTranscriptLines::cancelLoading() { startTask_->cancel(); }

bool CompanionTranscriptLines::isCurrentLoad(quint64 generation, const QUuid& trackID) const {
    // Both tests are needed: the number catches a second load of the same track, and the id
    // catches a track that changed before beginTrack() was called.
    return generation == loadGeneration_ && env_.currentTrackID() == trackID;
}

QList<TimedSubtitleLine> CompanionTranscriptLines::rowLines() const {
    return EmbeddedSubtitleParser::timedSubtitleLinesFromLearningSegments(segments_);
}

QList<TranscribedRange> CompanionTranscriptLines::coveredRanges(const QUuid& trackID) const {
    const QPointer<ModelContext> context = env_.context();
    // The callback holds a weak context and the id instead of this object, so it does not depend
    // on this object's lifetime; a context that is gone gives no lines.
    return TrackContentClassification::transcribedRangesForTrack(
        trackID,
        [context, trackID] {
            if (!context)
                return QList<TimedSubtitleLine>{};
            LearningStore store(context);
            return EmbeddedSubtitleParser::timedSubtitleLinesFromLearningSegments(store.fetchSegments(trackID));
        },
        env_.coverage());
}

LearningExplanationSourceKind CompanionTranscriptLines::timedTextSourcePreference(
    const Track& track, const Rows& rows, const std::optional<Lyrics>& cached,
    const QList<TimedSubtitleLine>& embedded) {
    // The checks run from the strongest evidence to the weakest: a corrected transcript, then rows
    // that match the cached lyrics, then rows that match the embedded lines, then the file's
    // suffix.
    if (cached && cached->origin == Lyrics::Origin::correctedTranscript)
        return LearningExplanationSourceKind::transcript;
    QStringList texts;
    for (const auto& row : rows)
        if (!row->text().isEmpty())
            texts << row->text();
    if (cached) {
        QStringList lyricTexts;
        for (const LyricLine& line : cached->lines)
            lyricTexts << line.text;
        if (TrackContentClassification::segmentsMatchTexts(texts, lyricTexts))
            return LearningExplanationSourceKind::lyrics;
    }
    if (!embedded.isEmpty()) {
        QStringList embeddedTexts;
        bool fromLyrics = false;
        for (const TimedSubtitleLine& line : embedded) {
            embeddedTexts << line.text;
            // A single line that came from lyrics makes the whole embedded set count as lyrics.
            fromLyrics = fromLyrics || line.source == TimedSubtitleLine::Source::lyrics;
        }
        if (TrackContentClassification::segmentsMatchTexts(texts, embeddedTexts))
            return fromLyrics ? LearningExplanationSourceKind::lyrics : LearningExplanationSourceKind::embeddedSubtitle;
    }
    // Taking the path through QUrl leaves a query out of the suffix, and lowering the case makes
    // "Clip.MOV" match mov. Video files whose rows matched nothing above count as embedded
    // subtitles.
    const QString suffix = QFileInfo(QUrl(track.fileURLString()).path()).suffix().toLower();
    if (suffix == u"mp4" || suffix == u"m4v" || suffix == u"mov")
        return LearningExplanationSourceKind::embeddedSubtitle;
    return LearningExplanationSourceKind::transcript;
}

// After each wait whose result is used, the load checks that it still applies before it touches
// any member. Explaining is switched off at the start and comes back through applyRows, so a load
// that ends early without a track leaves it off.
QCoro::Task<> CompanionTranscriptLines::loadSegments() {
    // Tested before isCurrentLoad after every wait, because that call reads members of this
    // object, which may have gone together with the controller.
    const QPointer<CompanionTranscriptController> self(&transcript_);
    CompanionTranscriptTranscription& transcription = transcript_.transcription();
    transcript_.explanations().setCanExplain(false);
    const std::shared_ptr<Track> track = env_.currentTrack();
    if (!track || track->id().isNull() || !env_.context())
        co_return;
    const QUuid id = track->id();
    // Taking a new number makes any earlier load that is still waiting stale, also one for the
    // same track.
    const quint64 generation = ++loadGeneration_;
    LearningStore store(env_.context());

    // Done before isJobActive() is read below, so that the answer concerns this track.
    transcription.adoptJobState(id);

    // These rows are a local copy: clearing them below sends the load to the resolver but deletes
    // nothing from the store.
    Rows rows = store.fetchSegments(id);
    std::optional<Lyrics> cached = env_.lyrics().cacheStore().cachedLyrics(*track);
    if (cached && cached->origin != Lyrics::Origin::online)
        rows.clear();  // the user's own lyrics win; they come through the resolver

    if (!rows.empty()) {
        QCoro::Task<QList<TimedSubtitleLine>> embedding =
            env_.services().embeddedLines(track, env_.effectiveDuration(*track));
        const QList<TimedSubtitleLine> embedded = co_await embedding;
        if (!self || !isCurrentLoad(generation, id))
            co_return;
        // Read again because the cached lyrics may have changed during the wait.
        cached = env_.lyrics().cacheStore().cachedLyrics(*track);
        explanationSourceKind_ = timedTextSourcePreference(*track, rows, cached, embedded);
        // Stored transcripts of local spoken audio that do not cover enough of the file are
        // dropped here, so the resolver is asked again. While a job is active its rows are kept,
        // since they may still be growing.
        if (explanationSourceKind_ == LearningExplanationSourceKind::transcript && !transcription.isJobActive() &&
            CompanionTranscriptEnvironment::isLocalSpokenAudio(*track)) {
            const QList<TimedSubtitleLine> lines = EmbeddedSubtitleParser::timedSubtitleLinesFromLearningSegments(rows);
            if (!lines.isEmpty() && TrackContentClassification::transcriptNeedsContinuation(
                                        lines, true, coveredRanges(id), env_.effectiveDuration(*track)))
                rows.clear();
        }
    }
    // Reached with nothing stored, with lyrics that did not come from online, or with a transcript
    // that needs continuing.
    if (rows.empty()) {
        QCoro::Task<Rows> resolving = resolveTranscriptSegments(track, id, generation);
        rows = co_await resolving;
        if (!self || !isCurrentLoad(generation, id))
            co_return;
    }
    // One row with text may hold the whole content under a single time span, so it is tried for
    // splitting.
    if (rows.size() == 1 && !rows.front()->text().trimmed().isEmpty()) {
        QCoro::Task<Rows> expanding = expandSingleRow(track, id, rows, generation);
        rows = co_await expanding;
        if (!self || !isCurrentLoad(generation, id))
            co_return;
    }
    applyRows(id, std::move(rows), true);
    // With no lines, a subtitle file beside the track that gave none is why.
    QStringList unreadable;
    if (segments_.empty() && env_.services().unreadableSubtitleFiles) {
        QCoro::Task<QStringList> checking = env_.services().unreadableSubtitleFiles(track);
        unreadable = co_await checking;
        if (!self || !isCurrentLoad(generation, id))
            co_return;
    }
    // Listeners are told only if the list differs, which also covers files that were reported
    // before and are readable now.
    if (unreadable != unreadableSubtitleFiles_) {
        unreadableSubtitleFiles_ = unreadable;
        Q_EMIT statusChanged();
    }
    // Comes last so that the present rows and status are already shown while the transcription
    // runs. Nothing is touched after this wait, so no further check follows.
    if (transcription.shouldTranscribeCurrentGap()) {
        QCoro::Task<> transcribing = transcription.transcribeCurrentTrack(false, Priority::currentContext);
        co_await transcribing;
    }
}

// An empty result means either that nothing was found or that the load was overtaken; callers tell
// the two apart with their own isCurrentLoad test.
QCoro::Task<CompanionTranscriptLines::Rows> CompanionTranscriptLines::resolveTranscriptSegments(
    std::shared_ptr<Track> track, QUuid trackID, quint64 generation) {
    const QPointer<CompanionTranscriptController> self(&transcript_);
    QCoro::Task<ContentTimelineResolver::Resolution> resolving =
        env_.services().resolve(track, env_.effectiveDuration(*track));
    const ContentTimelineResolver::Resolution resolution = co_await resolving;
    // A superseded load neither names a source nor stores anything.
    if (!self || !isCurrentLoad(generation, trackID) || resolution.lines.isEmpty())
        co_return Rows{};
    explanationSourceKind_ = explanationSourceKindFor(resolution, *track);
    // A saved transcript is already in the store, so it is read back instead of being written and
    // processed a second time.
    if (resolution.selectedSource &&
        resolution.selectedSource->kind == ContentTimelineResolver::SourceKind::savedTranscript) {
        LearningStore store(env_.context());
        co_return store.fetchSegments(trackID);
    }
    QCoro::Task<Rows> storing = storeResolvedLines(resolution.lines, trackID);
    co_return co_await storing;
}

LearningExplanationSourceKind CompanionTranscriptLines::explanationSourceKindFor(
    const ContentTimelineResolver::Resolution& r, const Track& track) const {
    using SK = ContentTimelineResolver::SourceKind;
    // Saved and embedded lines can themselves stem from lyrics; one such line is enough to name
    // lyrics as the source.
    const bool anyLyrics = std::any_of(r.lines.begin(), r.lines.end(), [](const TimedSubtitleLine& l) {
        return l.source == TimedSubtitleLine::Source::lyrics;
    });
    if (!r.selectedSource)
        return LearningExplanationSourceKind::transcript;
    switch (r.selectedSource->kind) {
        case SK::lyrics:
            return LearningExplanationSourceKind::lyrics;
        case SK::savedTranscript:
            return anyLyrics ? LearningExplanationSourceKind::lyrics : LearningExplanationSourceKind::transcript;
        case SK::embeddedSubtitle:
            return anyLyrics ? LearningExplanationSourceKind::lyrics : LearningExplanationSourceKind::embeddedSubtitle;
        // A corrected transcript is kept in the lyrics cache, so the origin of the cached entry
        // decides whether this is really a transcript.
        case SK::userLyrics: {
            const std::optional<Lyrics> cached = env_.lyrics().cacheStore().cachedLyrics(track);
            return cached && cached->origin == Lyrics::Origin::correctedTranscript
                       ? LearningExplanationSourceKind::transcript
                       : LearningExplanationSourceKind::lyrics;
        }
    }
    return LearningExplanationSourceKind::transcript;
}

// Replaces the track's stored rows with the resolved lines, shows them at once and leaves the
// language processing to run on its own. The returned rows are those just stored, or none if
// saving failed.
QCoro::Task<CompanionTranscriptLines::Rows> CompanionTranscriptLines::storeResolvedLines(QList<TimedSubtitleLine> lines,
                                                                                         QUuid trackID) {
    const CompanionTranscriptServices& services = env_.services();
    // Translations that come with lyrics or subtitles are tagged with the
    // language they are written in, not assumed to be the interface's.
    QStringList translations;
    for (const TimedSubtitleLine& line : lines)
        if (line.translatedText && !line.translatedText->trimmed().isEmpty())
            translations << *line.translatedText;
    // All translations are joined to identify one language, which is then given to every
    // translated line; without translations the service is not asked.
    const std::optional<QString> translationCode =
        translations.isEmpty() ? std::nullopt : services.identifyLanguage(translations.join(u'\n'));
    QList<TimedSegment> segments;
    for (const TimedSubtitleLine& line : lines) {
        TimedSegment s{line.start, line.end, line.text, line.translatedText, std::nullopt};
        // A blank translation is removed, so that no row carries a translation without text or a
        // language code for it.
        if (s.translation && !s.translation->trimmed().isEmpty())
            s.translationLanguageCode = translationCode;
        else
            s.translation.reset();
        segments << s;
    }
    // Splitting comes first so that the pieces it makes are sanitized as well.
    const QList<TimedSegment> cleaned =
        TranscriptionPipeline::sanitizedSegments(TranscriptionPipeline::expandSingleLongSegment(segments));
    if (cleaned.isEmpty())
        co_return Rows{};  // nothing usable: the stored rows stay as they are
    LearningStore store(env_.context());
    const std::optional<Rows> stored = TranscriptionPipeline::replaceStoredSegments(cleaned, trackID, store);
    QStringList warnings;
    // An empty result counts as a failed save too, because cleaned held at least one segment.
    if (!stored || stored->empty())
        warnings << stageName(TranscriptionPipelineStage::segmentPersistence) + QStringLiteral(": ") + kFailedSave;
    // Shows the new rows before their processing starts and clears the track's transcribing
    // marker.
    reloadSegments(trackID, true);
    if (stored && !stored->empty()) {
        const QPointer<CompanionTranscriptController> self(&transcript_);
        const CompanionTranscriptEnvironment* env = &env_;
        QCoro::Task<> processing = services.processRows(
            *stored, env_.studyLanguage(trackID), env_.context(), services.interfaceLanguage(), CancellationToken(),
            [self, env, trackID] { return self && env->currentTrackID() == trackID; });
        // Not awaited, so the caller gets its rows without waiting for the processing; reloadAfter
        // shows them again when that ends.
        CompanionTranscriptEnvironment::runUntied(reloadAfter(std::move(processing), self, trackID));
    }
    pipelineWarning_ = pipelineWarningText(warnings);
    const bool onlyTranscript = std::all_of(lines.begin(), lines.end(), [](const TimedSubtitleLine& l) {
        return l.source == TimedSubtitleLine::Source::transcript;
    });
    // Recorded coverage describes transcribed audio. If it stayed beside rows from lyrics or
    // subtitles, reloadResolvedSegments would take them for a transcript made here and skip the
    // resolver.
    if (!onlyTranscript)
        env_.coverage().removeCoverage(trackID);
    Q_EMIT statusChanged();
    co_return stored.value_or(Rows{});
}

QCoro::Task<> CompanionTranscriptLines::reloadAfter(QCoro::Task<> work, QPointer<CompanionTranscriptController> self,
                                                    QUuid trackID) {
    try {
        // A failure is swallowed so that the reload happens either way: the rows may have been
        // partly processed. reloadSegments itself does nothing if the track is no longer current.
        co_await std::move(work);
    } catch (...) {
    }
    if (self)
        self->lines().reloadSegments(trackID, true);
}

// Splits the text of a lone row over the audible part of the track. It gives back the row it got
// when there is nothing to split, no rows when the load was overtaken, and otherwise what the
// store holds afterwards.
QCoro::Task<CompanionTranscriptLines::Rows> CompanionTranscriptLines::expandSingleRow(std::shared_ptr<Track> track,
                                                                                      QUuid trackID, Rows rows,
                                                                                      quint64 generation) {
    const QPointer<CompanionTranscriptController> self(&transcript_);
    const CompanionTranscriptEnvironment* env = &env_;
    const CompanionTranscriptServices& services = env_.services();
    const double duration = env_.effectiveDuration(*track);
    QCoro::Task<CompanionTranscriptServices::Span> spanning = services.audibleSpan(track, duration);
    const CompanionTranscriptServices::Span span = co_await spanning;
    if (!self || !isCurrentLoad(generation, trackID))
        co_return Rows{};
    const QList<TimedSegment> pieces = timedtext::splitTextIntoTimedPieces(rows.front()->text(), duration, span);
    // Fewer than two pieces would only replace the row with itself, so the store is left alone.
    if (pieces.size() < 2)
        co_return rows;
    const QString language = env_.studyLanguage(trackID);
    const QList<TimedSegment> cleaned =
        TranscriptionPipeline::sanitizedSegments(TranscriptionPipeline::expandSingleLongSegment(pieces));
    if (cleaned.isEmpty())
        co_return rows;
    LearningStore store(env_.context());
    const std::optional<Rows> stored = TranscriptionPipeline::replaceStoredSegments(cleaned, trackID, store);
    QStringList warnings;
    if (!stored || stored->empty())
        warnings << stageName(TranscriptionPipelineStage::segmentPersistence) + QStringLiteral(": ") + kFailedSave;
    bool failed = false;
    if (stored && !stored->empty()) {
        QCoro::Task<> processing =
            services.processRows(*stored, language, env_.context(), services.interfaceLanguage(), CancellationToken(),
                                 [self, env, trackID] { return self && env->currentTrackID() == trackID; });
        try {
            // Unlike storeResolvedLines, this waits for the processing, because the rows are read
            // back and returned afterwards.
            co_await std::move(processing);
        } catch (...) {
            // The failure is only noted: the split rows are already stored, so they are still
            // returned below, and the warning is left empty.
            failed = true;
        }
        if (!self || !isCurrentLoad(generation, trackID))
            co_return Rows{};
    }
    pipelineWarning_ = failed ? std::nullopt : pipelineWarningText(warnings);
    Q_EMIT statusChanged();
    // Read afresh so that the returned rows include what the processing saved.
    LearningStore again(env_.context());
    co_return again.fetchSegments(trackID);
}

void CompanionTranscriptLines::applyRows(const QUuid& trackID, Rows rows, bool setNowToDisplay) {
    // Must come before setSegments, which places the current line at whatever now is at that
    // moment.
    if (setNowToDisplay)
        transcript_.following().resetNowToDisplayTime();
    setSegments(std::move(rows));
    // Needs the new rows and their current index, so it follows setSegments; the jump is not
    // animated because the whole list has changed.
    transcript_.following().scrollToCurrentSegment(false);
    publishNowPlaying(trackID);
    transcript_.explanations().refreshCanExplain();
    Q_EMIT statusChanged();
}

QCoro::Task<> CompanionTranscriptLines::reloadResolvedSegments() {
    const QPointer<CompanionTranscriptController> self(&transcript_);
    const std::shared_ptr<Track> track = env_.currentTrack();
    if (!track || track->id().isNull() || !env_.context())
        co_return;
    const QUuid id = track->id();
    // A transcript made on this computer is not replaced by a reload: its rows
    // are shown as stored.
    const std::optional<QList<TranscribedRange>> covered = env_.coverage().loadCoverage(id, env_.studyLanguage(id));
    if (covered && !covered->isEmpty()) {
        reloadSegments(id, false);
        co_return;
    }
    // Also makes a load that is still waiting stale, so it cannot overwrite the rows found here.
    const quint64 generation = ++loadGeneration_;
    QCoro::Task<Rows> resolving = resolveTranscriptSegments(track, id, generation);
    Rows rows = co_await resolving;
    if (!self || !isCurrentLoad(generation, id))
        co_return;
    if (rows.empty()) {
        // With nothing resolved, the full load takes over under a number of its own, with its
        // stored rows, splitting and transcription.
        QCoro::Task<> loading = loadSegments();
        co_await loading;
        co_return;
    }
    setSegments(std::move(rows));
    // Storing the resolved lines may already have centred the same row. Without forgetting it,
    // scrollToCurrentSegment would see the same id and ask for nothing.
    transcript_.following().forgetCentre();
    transcript_.following().scrollToCurrentSegment(false);
    publishNowPlaying(id);
    transcript_.explanations().refreshCanExplain();
    Q_EMIT statusChanged();
}

void CompanionTranscriptLines::reloadSegments(const QUuid& trackID, bool clearTranscribingMarker) {
    // Results for a track the player has left are ignored, marker included.
    if (env_.currentTrackID() != trackID || !env_.context())
        return;
    LearningStore store(env_.context());
    Rows rows = store.fetchSegments(trackID);
    // An empty fetch leaves the rows on screen as they are, but the marker, the explain flag and
    // the status are still brought up to date.
    if (!rows.empty()) {
        setSegments(std::move(rows));
        transcript_.following().scrollToCurrentSegment(false);
        publishNowPlaying(trackID);
    }
    // Cleared before refreshCanExplain, which refuses to allow explaining while the current track
    // counts as being transcribed.
    if (clearTranscribingMarker)
        transcript_.transcription().clearTranscribingTrack(trackID);
    transcript_.explanations().refreshCanExplain();
    Q_EMIT statusChanged();
}

std::optional<QString> CompanionTranscriptLines::pipelineWarningText(const QStringList& lines) {
    // No warnings give nullopt rather than an empty string, so a member set from this also drops
    // an earlier warning.
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(u'\n');
}

void CompanionTranscriptLines::publishNowPlaying(const QUuid& trackID) {
    // Sends the rows now held in segments_, so it has to follow setSegments; without a player the
    // time is 0.
    env_.services().nowPlaying(trackID, rowLines(), env_.player() ? env_.player()->currentTime() : 0);
}

// The order matters: the rows are stored and their starts taken before segmentsReset, so listeners
// find an index that fits the new rows. takeRows sends no index signal, which leaves segmentsReset
// as their cue. The loop and the translation are told last, when the new rows are in place.
void CompanionTranscriptLines::setSegments(Rows rows) {
    segments_ = std::move(rows);
    transcript_.following().takeRows(segments_);
    Q_EMIT segmentsReset();
    transcript_.loop().reportLoopTimeRange();
    transcript_.loop().updateTicker();
    transcript_.translation().restart();
}

}  // namespace corvanel
