#pragma once
// What the study transcript's parts reach outside themselves: the player, the
// services (already given their defaults), the lyrics cache, the permission
// center, the coverage store and the clock, and the facts of the current
// track they all ask about. Main thread.

#include "ui/learning/CompanionTranscriptServices.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

namespace corvanel {

class Clock;
class CompanionTranscriptPlayer;
class LyricsManager;
class ModelContext;
class MusicSubtitleSpeechPermissionCenter;
class Track;
class TranscriptionCoverageStore;

class CompanionTranscriptEnvironment {
public:
    CompanionTranscriptEnvironment(CompanionTranscriptPlayer* player, CompanionTranscriptServices services);
    CompanionTranscriptEnvironment(const CompanionTranscriptEnvironment&) = delete;
    CompanionTranscriptEnvironment& operator=(const CompanionTranscriptEnvironment&) = delete;

    CompanionTranscriptPlayer* player() const { return player_; }
    const CompanionTranscriptServices& services() const { return services_; }
    // For the owner to fill the empty services once, before any part runs.
    CompanionTranscriptServices& services() { return services_; }
    ModelContext* context() const { return services_.context; }
    const std::shared_ptr<LyricsManager>& sharedLyrics() const { return lyrics_; }
    LyricsManager& lyrics() const { return *lyrics_; }
    MusicSubtitleSpeechPermissionCenter& permission() const { return *permission_; }
    TranscriptionCoverageStore& coverage() const { return *coverage_; }
    Clock& clock() const;

    std::shared_ptr<Track> currentTrack() const;
    std::optional<QUuid> currentTrackID() const;
    // The player's duration, else the track's; 0 when neither is known.
    double effectiveDuration(const Track& track) const;
    QString studyLanguage(const QUuid& trackID) const;
    // The current track's study language, the default one without a track.
    QString currentStudyLanguage() const;
    QString text(const QString& key) const;
    // Seeks through the player's logged command (nothing without a player).
    void loggedSeek(double seconds) const;

    static double positiveFiniteOr(double value, double fallback);
    // Spoken content (speech, podcasts) in a local file that is not a video.
    static bool isLocalSpokenAudio(const Track& track);
    // Runs an untied task to its end; whatever escapes it is dropped.
    static void runUntied(QCoro::Task<> task);

private:
    CompanionTranscriptPlayer* player_;
    CompanionTranscriptServices services_;
    std::shared_ptr<LyricsManager> lyrics_;
    MusicSubtitleSpeechPermissionCenter* permission_ = nullptr;
    TranscriptionCoverageStore* coverage_ = nullptr;
};

}  // namespace corvanel
