/*
 * Settles which collaborators the transcript's parts work with and answers their questions about
 * the current track. The constructor takes each service it was given or a default in its place;
 * later calls ask the player afresh, so nothing about the track is cached here. currentTrackID
 * leads to the study language, and positiveFiniteOr screens durations both for effectiveDuration
 * and for the explanations.
 */
#include "ui/learning/CompanionTranscriptEnvironment.h"

#include "lyrics/LyricsManager.h"
#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "model/Track.h"
#include "platform/dispatch/Clock.h"
#include "transcription/MusicSubtitleSpeechPermissionCenter.h"
#include "transcription/TrackContentClassification.h"
#include "transcription/TranscriptionCoverageStore.h"
#include "ui/learning/CompanionTranscriptPlayer.h"

#include <cmath>

namespace corvanel {

namespace {

QCoro::Task<> guarded(QCoro::Task<> task) {
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

}  // namespace

CompanionTranscriptEnvironment::CompanionTranscriptEnvironment(CompanionTranscriptPlayer* player,
                                                               CompanionTranscriptServices services)
    : player_(player), services_(std::move(services)) {
    // The empty deleter makes this a borrowed pointer: a manager passed in must outlive the
    // environment and every copy of lyrics_. The three members chosen here keep that choice, so
    // filling their services afterwards through services() does not change them.
    if (services_.lyrics)
        lyrics_ = std::shared_ptr<LyricsManager>(services_.lyrics, [](LyricsManager*) {});
    else
        lyrics_ = std::make_shared<LyricsManager>();
    permission_ = services_.permission ? services_.permission : &MusicSubtitleSpeechPermissionCenter::shared();
    coverage_ = services_.coverage ? services_.coverage : &TranscriptionCoverageStore::shared();
}

// Looked up on each call, unlike the members set in the constructor, so a clock filled in later is
// used.
Clock& CompanionTranscriptEnvironment::clock() const { return services_.clock ? *services_.clock : Clock::shared(); }

std::shared_ptr<Track> CompanionTranscriptEnvironment::currentTrack() const {
    return player_ ? player_->currentTrack() : nullptr;
}

std::optional<QUuid> CompanionTranscriptEnvironment::currentTrackID() const {
    const std::shared_ptr<Track> track = currentTrack();
    if (!track || track->id().isNull())
        return std::nullopt;
    return track->id();
}

double CompanionTranscriptEnvironment::effectiveDuration(const Track& track) const {
    // With NaN or 0 from the player and 180 on the track this gives 180.
    return positiveFiniteOr(player_ ? player_->duration() : 0, positiveFiniteOr(track.duration(), 0));
}

QString CompanionTranscriptEnvironment::studyLanguage(const QUuid& trackID) const {
    return SettingsManager::shared().studyLanguageCode(std::optional<QUuid>(trackID));
}

QString CompanionTranscriptEnvironment::currentStudyLanguage() const {
    const std::optional<QUuid> id = currentTrackID();
    return id ? studyLanguage(*id) : SettingsManager::shared().studyLanguageCode();
}

QString CompanionTranscriptEnvironment::text(const QString& key) const {
    return LocalizationManager::shared().localizedString(key);
}

void CompanionTranscriptEnvironment::loggedSeek(double seconds) const {
    if (player_)
        player_->loggedSeek(seconds);
}

double CompanionTranscriptEnvironment::positiveFiniteOr(double value, double fallback) {
    return std::isfinite(value) && value > 0 ? value : fallback;
}

bool CompanionTranscriptEnvironment::isLocalSpokenAudio(const Track& track) {
    // The comparison rests on the enum's numeric values, so renumbering that enum changes which
    // tracks match.
    const int category = int(TrackContentClassification::subtitleContentCategory(track));
    return (category == 2 || category == 3) && TrackContentClassification::isLocalNonVideoFile(track);
}

void CompanionTranscriptEnvironment::runUntied(QCoro::Task<> task) {
    // guarded keeps the moved task in its own frame, and a QCoro task starts at once and runs on
    // after its handle is dropped, so letting `running` go out of scope does not end the work.
    QCoro::Task<> running = guarded(std::move(task));
    (void)running;
}

}  // namespace corvanel
