/*
 * Decides when the current track is transcribed, follows the job, and words its state for the
 * banner and the empty panel. Starts come from the learner, from a consent just given or from
 * playback reaching an uncovered part. The first two go through transcribeCurrentTrack(), the last
 * through checkTranscriptionContinuation(). The job state, the marked track ID and the
 * continuation block are shared by these paths and describe the current track, so forgetTrack()
 * resets them together. Job reports arrive through refreshTranscriptionJobState(), which reloads
 * the rows before it judges what is covered.
 */
#include "ui/learning/CompanionTranscriptTranscription.h"

#include "lyrics/Lyrics.h"
#include "lyrics/LyricsManager.h"
#include "model/LocalizationManager.h"
#include "model/Track.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/Clock.h"
#include "platform/text/UuidText.h"
#include "transcription/MusicSubtitleSpeechPermissionCenter.h"
#include "transcription/TrackContentClassification.h"
#include "transcription/TranscriptionCoverageMath.h"
#include "ui/learning/CompanionTranscriptController.h"
#include "ui/learning/CompanionTranscriptEnvironment.h"
#include "ui/learning/CompanionTranscriptPlayer.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {

using Kind = MusicSubtitleTranscriptionJobState::Kind;

// A job that has saved part of its lines still counts as active; finished and failed ones do not.
bool isActive(const MusicSubtitleTranscriptionJobState& s) {
    return s.kind == Kind::queued || s.kind == Kind::running || s.kind == Kind::partialSaved;
}

}  // namespace

CompanionTranscriptTranscription::CompanionTranscriptTranscription(const CompanionTranscriptEnvironment& environment,
                                                                   CompanionTranscriptController& transcript)
    : env_(environment), transcript_(transcript) {}

bool CompanionTranscriptTranscription::isJobActive() const { return isActive(transcriptionJobState_); }

// Takes over a job that may already be under way for the track. A failed one also blocks automatic
// continuation, so that showing the track does not by itself repeat the failure.
void CompanionTranscriptTranscription::adoptJobState(const QUuid& trackID) {
    transcriptionJobState_ = env_.services().jobState(trackID);
    if (isActive(transcriptionJobState_))
        transcribingTrackID_ = trackID;
    if (transcriptionJobState_.kind == Kind::failed)
        continuationBlocked_ = true;
}

void CompanionTranscriptTranscription::forgetTrack() {
    transcribeError_.reset();
    transcribingTrackID_.reset();
    transcriptionJobState_ = {};
    isTranscribingCurrentGap_ = false;
    // Far enough in the past that the next continuation check passes its two-second limit at once.
    lastContinuationCheck_ = -1e9;
    continuationBlocked_ = false;
}

// The mark is dropped only if it still names this track, so a late end of one run cannot clear the
// mark of another.
void CompanionTranscriptTranscription::clearTranscribingTrack(const QUuid& trackID) {
    if (transcribingTrackID_ == trackID)
        transcribingTrackID_.reset();
}

void CompanionTranscriptTranscription::setRetranscribeToken(int token) {
    if (token == retranscribeToken_)
        return;
    // The token is stored even when it starts nothing, so that later values are compared with it.
    // Going from 1 to 2 starts a run, from 2 to 0 only stores the 0, and from 0 to 1 starts one
    // again.
    retranscribeToken_ = token;
    if (token >= 1)
        CompanionTranscriptEnvironment::runUntied(transcribeCurrentTrack(true, Priority::userInitiated));
}

void CompanionTranscriptTranscription::refreshSpeechPermissionStatus() {
    // Without a track nothing is asked: the center only reads the consent.
    QCoro::Task<SpeechAuthorization::Status> reading = env_.permission().refreshAuthorization(nullptr);
    (void)reading;
}

void CompanionTranscriptTranscription::handleSpeechPermissionChange() {
    if (env_.permission().status() != SpeechAuthorization::Status::authorized)
        return;
    // The consent just given (the question's Yes, or Preferences) starts the
    // transcription that waited for it. Checked once the asker, if any, has
    // gone on, so that one start is made.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Both conditions are read when the queued call runs, not when the consent came. A
            // start made in between has marked the track, and shouldTranscribeCurrentGap() then
            // answers false.
            if (transcript_.isShown() && shouldTranscribeCurrentGap())
                CompanionTranscriptEnvironment::runUntied(transcribeCurrentTrack(false, Priority::currentContext));
        },
        Qt::QueuedConnection);
}

CompanionTranscriptTranscription::Availability CompanionTranscriptTranscription::automaticTranscriptionAvailability()
    const {
    const std::shared_ptr<Track> track = env_.currentTrack();
    // Eligibility comes before permission, so a track that does not qualify never leads to a
    // question about consent.
    if (!track || !TrackContentClassification::qualifiesForAutomaticTranscription(*track))
        return Availability::notEligible;
    const MusicSubtitleSpeechPermissionCenter& permission = env_.permission();
    switch (permission.status()) {
        case SpeechAuthorization::Status::authorized:
            return Availability::authorized;
        case SpeechAuthorization::Status::notDetermined:
            // While the question is open the status is still undetermined; isRequesting() tells
            // the two cases apart.
            return permission.isRequesting() ? Availability::requestingPermission : Availability::notDetermined;
        case SpeechAuthorization::Status::denied:
        case SpeechAuthorization::Status::restricted:
            return Availability::denied;
    }
    return Availability::unknown;
}

bool CompanionTranscriptTranscription::isTranscribingCurrentTrack() const {
    const std::optional<QUuid> id = env_.currentTrackID();
    // The mark covers the time when a run has been started but the job state does not show it as
    // active.
    return id && (transcribingTrackID_ == id || isActive(transcriptionJobState_));
}

// Local spoken audio is explained from its transcript even when song metadata would allow an
// explanation, so this does not hold back its transcription.
bool CompanionTranscriptTranscription::prefersSongMetadataExplanation() const {
    if (!transcript_.explanations().canExplainSongFromMetadata())
        return false;
    const std::shared_ptr<Track> track = env_.currentTrack();
    return !(track && CompanionTranscriptEnvironment::isLocalSpokenAudio(*track));
}

bool CompanionTranscriptTranscription::shouldTranscribeCurrentGap() const {
    const std::shared_ptr<Track> track = env_.currentTrack();
    if (!track || !TrackContentClassification::qualifiesForAutomaticTranscription(*track))
        return false;
    const Availability a = automaticTranscriptionAvailability();
    // An undetermined consent passes as well, because transcribeCurrentTrack() asks for it before
    // it requests a run.
    if (a != Availability::authorized && a != Availability::notDetermined)
        return false;
    if (prefersSongMetadataExplanation() || isTranscribingCurrentTrack())
        return false;
    const CompanionTranscriptLines& lines = transcript_.lines();
    const QList<TimedSubtitleLine> rowLines = lines.rowLines();
    if (rowLines.isEmpty())
        return true;
    const double D = env_.effectiveDuration(*track);
    // A track without an ID has no coverage to look up, so its coverage is worked out from the
    // rows on show.
    const QList<TranscribedRange> covered = track->id().isNull()
                                                ? TrackContentClassification::wholeTrackCoverageFromLines(rowLines)
                                                : lines.coveredRanges(track->id());
    // Local spoken audio can need continuing wherever playback stands, so this comes before the
    // test around the position.
    if (CompanionTranscriptEnvironment::isLocalSpokenAudio(*track) &&
        TrackContentClassification::transcriptNeedsContinuation(rowLines, true, covered, D))
        return true;
    // Written as a negation so that a NaN duration is turned away along with zero and negative
    // ones.
    if (!(D > 0))
        return false;
    // Keeps the position inside the track: with a duration of 120, a time of -3 becomes 0 and 130
    // becomes 120.
    const double t = std::min(std::max(env_.player()->currentTime(), 0.0), D);
    return CompanionTranscriptLogic::transcriptionWindow(covered, t, D).has_value();
}

// Run from playback time reports. With no active job it offers the track to the scheduler; with
// one it only works out whether the position still waits for lines.
void CompanionTranscriptTranscription::checkTranscriptionContinuation(double currentTime, double duration) {
    const double now = env_.clock().monotonicSeconds();
    // Frequent reports are thinned out on the monotonic clock: after a check at 10.0, a call at
    // 11.5 is ignored and one at 12.0 goes through.
    if (now - lastContinuationCheck_ < 2)
        return;
    lastContinuationCheck_ = now;
    const bool before = isTranscribingCurrentGap_;
    const std::shared_ptr<Track> track = env_.currentTrack();
    if (!track || track->id().isNull()) {
        isTranscribingCurrentGap_ = false;
    } else {
        const QUuid id = track->id();
        // The reported duration is used when it is positive and finite, otherwise the track's own.
        const double D = CompanionTranscriptEnvironment::positiveFiniteOr(duration, track->duration());
        if (!isActive(transcriptionJobState_)) {
            isTranscribingCurrentGap_ = false;
            // Asked only with permission, and not again after a failed run
            // until the track changes or the learner asks.
            if (D > 0 && automaticTranscriptionAvailability() == Availability::authorized && !continuationBlocked_) {
                // Stays empty when no lyrics are cached, which differs from cached lyrics without
                // lines: those give an empty list.
                std::optional<QStringList> lyricTexts;
                if (const std::optional<Lyrics> cached = env_.lyrics().cacheStore().cachedLyrics(*track)) {
                    lyricTexts = QStringList();
                    for (const LyricLine& line : cached->lines)
                        lyricTexts->append(line.text);
                }
                const double T = std::isfinite(currentTime) ? currentTime : 0;
                const CompanionTranscriptServices& services = env_.services();
                // The current track is compared again after the scheduler has been called, so a
                // job is adopted only for the track still showing.
                if (services.scheduleAroundPlayback(track, T, D, services.context, lyricTexts,
                                                    transcript_.lines().rowLines()) &&
                    env_.currentTrackID() == id) {
                    transcribingTrackID_ = id;
                    transcriptionJobState_ = services.jobState(id);
                    transcript_.explanations().refreshCanExplain();
                }
            }
        } else {
            isTranscribingCurrentGap_ = positionAwaitsTranscription(id, currentTime, D);
        }
    }
    // The signal goes out only when the section notice turns on or off, not on each check.
    if (before != isTranscribingCurrentGap_)
        Q_EMIT statusChanged();
}

bool CompanionTranscriptTranscription::positionAwaitsTranscription(const QUuid& trackID, double time,
                                                                   double duration) const {
    // Without a usable duration no gap can be measured, so the position counts as waiting only
    // while there are no rows at all.
    if (!(duration > 0))
        return transcript_.lines().segments().empty();
    // A NaN or infinite time becomes 0, then the time is held between 0 and the duration: 95 in a
    // track of 90 seconds becomes 90.
    const double t = std::min(duration, std::max(std::isfinite(time) ? time : 0, 0.0));
    return TranscriptionCoverageMath::uncoveredGap(transcript_.lines().coveredRanges(trackID), t, duration)
        .has_value();
}

// Starts a run, or adopts one that is already under way. The decision is made from the job state
// before the consent is asked, and the track is compared again afterwards because it may have
// changed during the wait.
QCoro::Task<> CompanionTranscriptTranscription::transcribeCurrentTrack(bool restart, Priority priority) {
    // The controller can go away while this coroutine waits. Each resumption tests this pointer
    // before it touches a member.
    const QPointer<CompanionTranscriptController> self(&transcript_);
    const CompanionTranscriptServices& services = env_.services();
    const std::shared_ptr<Track> track = env_.currentTrack();
    if (!track || track->id().isNull() || !TrackContentClassification::qualifiesForAutomaticTranscription(*track))
        co_return;
    const QUuid id = track->id();
    const bool user = priority == Priority::userInitiated;
    // A request by the learner lifts the block left by a failed run.
    if (user)
        continuationBlocked_ = false;
    transcriptionJobState_ = services.jobState(id);
    const Kind kind = transcriptionJobState_.kind;
    // A queued job lets any request by the learner through, and a running one only a restart by
    // the learner. Otherwise the learner's restart goes on, as does a first start for a track not
    // yet marked. An automatic call with restart false during a running job therefore stops here.
    bool goesOn = false;
    if (kind == Kind::queued)
        goesOn = user;
    else if (kind == Kind::running || kind == Kind::partialSaved)
        goesOn = restart && user;
    else
        goesOn = (restart && user) || transcribingTrackID_ != id;
    if (!goesOn) {
        // The job already under way is adopted instead: the track is marked, an old error goes and
        // the views are told.
        if (kind == Kind::queued || kind == Kind::running || kind == Kind::partialSaved) {
            transcribingTrackID_ = id;
            transcribeError_.reset();
            transcript_.explanations().refreshCanExplain();
            Q_EMIT statusChanged();
        }
        co_return;
    }
    // Remembers the count before the wait. If two calls both read 4 and the first then raises it
    // to 5, the second finds the difference and the marked track and stops, unless it is a
    // restart.
    const quint64 requestsBefore = transcriptionRequests_;
    QCoro::Task<SpeechAuthorization::Status> asking = env_.permission().refreshAuthorization(track.get());
    const SpeechAuthorization::Status status = co_await asking;
    if (!self || env_.currentTrackID() != id)
        co_return;
    // Another start went ahead while the consent was asked.
    if (!restart && transcriptionRequests_ != requestsBefore && transcribingTrackID_ == id)
        co_return;
    CompanionTranscriptLines& lines = transcript_.lines();
    // Missing consent is not shown as a failure: the old error and warning are cleared, and the
    // panel takes its wording from the permission status.
    if (status != SpeechAuthorization::Status::authorized) {
        transcribeError_.reset();
        lines.setPipelineWarning(std::nullopt);
        transcript_.explanations().refreshCanExplain();
        Q_EMIT statusChanged();
        co_return;
    }
    // Explaining is switched off while the run is being set up. Both ways out below call
    // refreshCanExplain() to settle it again.
    transcript_.explanations().setCanExplain(false);
    lines.setExplanationSourceKind(LearningExplanationSourceKind::transcript);
    transcribingTrackID_ = id;
    transcribeError_.reset();
    lines.setPipelineWarning(std::nullopt);
    // Kept per episode, under a key that ends in the track's ID.
    if (track->isPodcastEpisode())
        UserDefaults::standard().setValue(QStringLiteral("podcastTranscriptionEnabled.") + uuidText(id), true);
    transcript_.loop().stop();
    transcript_.following().forgetCentre();
    CompanionTranscriptPlayer* player = env_.player();
    const double D = CompanionTranscriptEnvironment::positiveFiniteOr(player->duration(), track->duration());
    const double T = player->currentTime();
    // Raised before the request, with no wait since the consent came back, so that a second start
    // still waiting sees it when it resumes.
    ++transcriptionRequests_;
    const bool enqueued = services.requestTranscription(track, services.context, D, T, restart, priority);
    // Read again because the request may have changed the job's state.
    transcriptionJobState_ = services.jobState(id);
    Q_EMIT statusChanged();
    if (enqueued) {
        transcript_.explanations().refreshCanExplain();
        co_return;
    }
    // The queue did not take the run, so the job's real state is fetched and the rows reloaded
    // before deciding whether the track's mark may stay.
    QCoro::Task<> refreshing = refreshTranscriptionJobState(id);
    co_await refreshing;
    if (!self)
        co_return;
    if (!isActive(transcriptionJobState_))
        clearTranscribingTrack(id);
    transcript_.explanations().refreshCanExplain();
    Q_EMIT statusChanged();
}

// Settles everything that depends on the job after a report about it. Reports for a track that is
// no longer current are dropped, since the fields describe the current one only.
QCoro::Task<> CompanionTranscriptTranscription::refreshTranscriptionJobState(QUuid trackID) {
    if (env_.currentTrackID() != trackID)
        co_return;
    transcriptionJobState_ = env_.services().jobState(trackID);
    // The decisions below rest on this one copy, even if a call into the other parts changes the
    // member meanwhile.
    const MusicSubtitleTranscriptionJobState state = transcriptionJobState_;
    CompanionTranscriptLines& lines = transcript_.lines();
    // Comes first because the gap test and the choice of where a failure is shown both look at the
    // rows.
    lines.reloadSegments(trackID, state.kind == Kind::finished);
    // The banner follows the job, not only the clock: with playback stopped no
    // time report comes, so each report of the job settles it.
    if (!isActive(state)) {
        isTranscribingCurrentGap_ = false;
    } else if (const std::shared_ptr<Track> track = env_.currentTrack()) {
        // Without a player the position is taken as 0 and the duration from the track.
        CompanionTranscriptPlayer* player = env_.player();
        isTranscribingCurrentGap_ = positionAwaitsTranscription(
            trackID, player ? player->currentTime() : 0,
            CompanionTranscriptEnvironment::positiveFiniteOr(player ? player->duration() : 0, track->duration()));
    }
    if (isActive(state)) {
        transcribingTrackID_ = trackID;
        transcribeError_.reset();
    } else if (state.kind == Kind::failed) {
        clearTranscribingTrack(trackID);
        continuationBlocked_ = true;
        // With no rows the failure takes the panel's place for them; with rows they stay visible
        // and the message becomes a warning in the banner.
        if (lines.segments().empty())
            transcribeError_ = state.failureMessage;
        else
            lines.setPipelineWarning(state.failureMessage);
    }
    transcript_.explanations().refreshCanExplain();
    Q_EMIT statusChanged();
}

// For other files restart is false, so a job already running is adopted rather than begun again.
QCoro::Task<> CompanionTranscriptTranscription::startTranscriptionFromPanel() {
    // A file the audio takes for music is never continued on its own: the
    // learner's request transcribes it whole.
    QCoro::Task<> t = transcribeCurrentTrack(transcribesOnlyOnRequest(), Priority::userInitiated);
    co_await t;
}

QCoro::Task<> CompanionTranscriptTranscription::retryTranscriptionFromBanner() {
    // With restart set and the learner's priority, the run goes ahead even when a job is already
    // active.
    QCoro::Task<> t = transcribeCurrentTrack(true, Priority::userInitiated);
    co_await t;
}

// Handles the permission button. It goes by the state at the time of the press: an open question
// is asked and, if granted, followed by a run, while a refusal leads to the settings.
QCoro::Task<> CompanionTranscriptTranscription::requestSpeechPermissionAndTranscribe() {
    const QPointer<CompanionTranscriptController> self(&transcript_);
    switch (automaticTranscriptionAvailability()) {
        case Availability::notDetermined: {
            QCoro::Task<SpeechAuthorization::Status> asking = env_.permission().requestAuthorizationIfNeeded();
            const SpeechAuthorization::Status status = co_await asking;
            // The controller is tested first, since it may have gone while the question was open.
            if (!self || status != SpeechAuthorization::Status::authorized)
                co_return;
            QCoro::Task<> t = transcribeCurrentTrack(transcribesOnlyOnRequest(), Priority::userInitiated);
            co_await t;
            co_return;
        }
        case Availability::denied:
            env_.services().openSettings();
            co_return;
        // Consent already given ends here too: there is nothing to ask, and no run is started by
        // this path.
        default:
            co_return;
    }
}

// Answers whether a transcript of local spoken audio stops short of its track. Song explanations
// and rows with another source kind are left out, as is an empty transcript.
bool CompanionTranscriptTranscription::transcriptLooksIncomplete() const {
    const std::shared_ptr<Track> track = env_.currentTrack();
    const CompanionTranscriptLines& lines = transcript_.lines();
    if (!track || lines.segments().empty())
        return false;
    const QList<TimedSubtitleLine> rowLines = lines.rowLines();
    if (transcript_.explanations().explanationIntent() == LearningExplanationIntent::song ||
        lines.explanationSourceKind() != LearningExplanationSourceKind::transcript)
        return false;
    if (!CompanionTranscriptEnvironment::isLocalSpokenAudio(*track))
        return false;
    // At least one row must come from transcription; lines that were all supplied by other sources
    // are not judged incomplete.
    const bool anyTranscript = std::any_of(rowLines.begin(), rowLines.end(), [](const TimedSubtitleLine& l) {
        return l.source == TimedSubtitleLine::Source::transcript;
    });
    if (!anyTranscript)
        return false;
    // Coverage is derived from the rows themselves here, not from the stored ranges that the gap
    // tests use.
    return TrackContentClassification::transcriptNeedsContinuation(
        rowLines, true, TrackContentClassification::wholeTrackCoverageFromLines(rowLines),
        env_.effectiveDuration(*track));
}

// --- Panels ------------------------------------------------------------------------------------

std::optional<CompanionTranscriptLogic::ProgressTexts> CompanionTranscriptTranscription::transcriptionProgress()
    const {
    const std::optional<QUuid> id = env_.currentTrackID();
    // The progress service may be unset, in which case there are simply no texts.
    if (!id || !isActive(transcriptionJobState_) || !env_.services().progress)
        return std::nullopt;
    return CompanionTranscriptLogic::transcriptionProgressTexts(env_.services().progress(*id),
                                                                [this](const QString& key) { return env_.text(key); });
}

std::optional<QString> CompanionTranscriptTranscription::transcriptStatusText() const {
    // While the job runs: the section notice, then what is covered and the time left.
    QStringList running;
    if (isTranscribingCurrentGap_)
        running << env_.text(QStringLiteral("ios.learning.transcribingSection"));
    // The time left is added only when it is known. With the section notice on, the result is two
    // lines: the notice, then the covered part and the time left joined by a dot.
    if (const std::optional<CompanionTranscriptLogic::ProgressTexts> progress = transcriptionProgress())
        running << (progress->timeLeft ? progress->covered + QStringLiteral(" · ") + *progress->timeLeft
                                       : progress->covered);
    // Running state, pipeline warning, incomplete notice and translation status are handed over
    // separately; the choice among them is made by statusBannerText().
    return CompanionTranscriptLogic::statusBannerText(
        running.isEmpty() ? std::nullopt : std::optional(running.join(u'\n')),
        transcript_.lines().pipelineWarning(),
        transcriptLooksIncomplete() ? std::optional(env_.text(QStringLiteral("ios.musicSubtitle.incompleteLongAudio")))
                                    : std::nullopt,
        transcript_.translation().subtitleTranslationStatusText());
}

// Gives a text key for the button, or the word "spinner" while the consent question is open. It is
// empty unless the transcript looks incomplete and nothing is being transcribed.
std::optional<QString> CompanionTranscriptTranscription::transcriptStatusBannerAction() const {
    if (!transcriptLooksIncomplete() || isTranscribingCurrentTrack())
        return std::nullopt;
    switch (automaticTranscriptionAvailability()) {
        case Availability::authorized:
            return QStringLiteral("common.transcribe");
        case Availability::requestingPermission:
            return QStringLiteral("spinner");
        case Availability::notDetermined:
            return QStringLiteral("common.allow");
        case Availability::denied:
            return QStringLiteral("common.openSettings");
        default:
            return std::nullopt;
    }
}

// Starts from the panel for the job and permission state, then adds notes on why there are no
// lines. A progress panel or a missing track gets no notes.
CompanionTranscriptLogic::Panel CompanionTranscriptTranscription::transcriptionPanel() const {
    const MusicSubtitleSpeechPermissionCenter& permission = env_.permission();
    CompanionTranscriptLogic::Panel panel = CompanionTranscriptLogic::transcriptionPanel(
        isTranscribingCurrentTrack(), transcribeError_.has_value(), automaticTranscriptionAvailability(),
        permission.isRequesting(), int(permission.status()));
    const std::shared_ptr<Track> track = env_.currentTrack();
    if (!track || panel.kind == CompanionTranscriptLogic::PanelKind::progress)
        return panel;
    // An empty panel says why, and offers where lines for it can come from.
    const SubtitleContentCategory category = TrackContentClassification::subtitleContentCategory(*track);
    // A genre that marks the track as instrumental ("Soundtracks") keeps it
    // from transcription as music does; the note names the genre.
    const bool instrumental =
        category == SubtitleContentCategory::none && TrackContentClassification::hasInstrumentalGenre(*track);
    const bool music = category == SubtitleContentCategory::music || instrumental;
    // The genre is trimmed and cut to 80 characters so that a long tag cannot swamp the note. It
    // takes precedence over the general music note, so only one of the two appears.
    if (instrumental)
        panel.notes << LocalizationManager::fillPlaceholders(
            env_.text(QStringLiteral("ios.learning.instrumentalGenreNotTranscribed")), {track->genre().trimmed().left(80)});
    else if (music)
        panel.notes << env_.text(QStringLiteral("ios.learning.musicNotTranscribed"));
    // Each unreadable file gets a note of its own, in addition to a music note if there is one.
    for (const QString& name : transcript_.lines().unreadableSubtitleFiles())
        panel.notes << env_.text(QStringLiteral("ios.learning.subtitleFileUnreadable")).replace(QStringLiteral("%@"), name);
    // Music decides the symbol even when unreadable files are noted as well.
    panel.noteSymbol = music ? QStringLiteral("music.note") : QStringLiteral("exclamationmark.triangle");
    // Lyrics management is offered only alongside at least one note.
    panel.offersLyricsManagement = !panel.notes.isEmpty();
    return panel;
}

// True for a track that qualifies for transcription yet is classed as music. The panel's start and
// the consent path pass this on as the restart flag.
bool CompanionTranscriptTranscription::transcribesOnlyOnRequest() const {
    const std::shared_ptr<Track> track = env_.currentTrack();
    return track && TrackContentClassification::qualifiesForAutomaticTranscription(*track) &&
           TrackContentClassification::subtitleContentCategory(*track) == SubtitleContentCategory::music;
}

}  // namespace corvanel
