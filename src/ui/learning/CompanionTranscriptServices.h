#pragma once

#include "lyrics/ContentTimelineResolver.h"
#include "platform/dispatch/Cancellation.h"
#include "transcription/MusicSubtitleTranscriptionJobQueue.h"
#include "transcription/MusicSubtitleTranscriptionJobState.h"
#include "transcription/TimedSubtitleLine.h"
#include "transcription/TranscriptionProgress.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QObject;

namespace corvanel {

class Clock;
class LearningSegment;
class LyricsManager;
class ModelContext;
class MusicSubtitleSpeechPermissionCenter;
class Track;
class TranscriptionCoverageStore;
struct ExplanationWindowRequest;

// Where the transcript reaches the rest of the system. Empty members get the
// running application's parts (see CompanionTranscriptController's .cpp);
// tests replace what cannot run here (windows, the AI, the recognizer).
struct CompanionTranscriptServices {
    using Priority = MusicSubtitleTranscriptionJobPriority;
    using Span = std::optional<std::pair<double, double>>;

    ModelContext* context = nullptr;
    LyricsManager* lyrics = nullptr;                            // the controller's own when null
    MusicSubtitleSpeechPermissionCenter* permission = nullptr;  // the shared one when null
    TranscriptionCoverageStore* coverage = nullptr;             // the shared one when null
    Clock* clock = nullptr;                                     // Clock::shared() when null

    // The media file's own timed lines (embedded tracks, sidecar files, metadata).
    std::function<QCoro::Task<QList<TimedSubtitleLine>>(std::shared_ptr<Track>, double duration)> embeddedLines;
    std::function<QCoro::Task<ContentTimelineResolver::Resolution>(std::shared_ptr<Track>, double duration)> resolve;
    // The subtitle files beside the track that give no line (their names).
    std::function<QCoro::Task<QStringList>(std::shared_ptr<Track>)> unreadableSubtitleFiles;
    // Where the current file is audible.
    std::function<QCoro::Task<Span>(std::shared_ptr<Track>, double duration)> audibleSpan;
    std::function<MusicSubtitleTranscriptionJobState(QUuid)> jobState;
    // How far the track's running transcription has come (nothing while none runs).
    std::function<std::optional<TranscriptionProgress>(QUuid)> progress;
    // Calls back on each change of a track's progress while `receiver` lives.
    std::function<void(QObject* receiver, std::function<void(QUuid)>)> watchProgress;
    // Enqueues a transcription run; true when the queue took it.
    std::function<bool(std::shared_ptr<Track>, ModelContext*, double duration, double time, bool restart, Priority)>
        requestTranscription;
    std::function<bool(std::shared_ptr<Track>, double time, double duration, ModelContext*,
                       std::optional<QStringList> lyricTexts, QList<TimedSubtitleLine>)>
        scheduleAroundPlayback;
    std::function<void(const ExplanationWindowRequest&)> openExplanation;
    std::function<void(QUuid, const QList<TimedSubtitleLine>&, double time)> nowPlaying;
    // Tokenizes and translates stored rows (after resolved lines were stored).
    std::function<QCoro::Task<>(std::vector<std::shared_ptr<LearningSegment>>, QString language, ModelContext*,
                                QString target, CancellationToken, std::function<bool()> stillCurrent)>
        processRows;
    // Translates rows into `target` (writes and saves them); throws on failure.
    std::function<QCoro::Task<>(std::vector<std::shared_ptr<LearningSegment>>, QString source, QString target,
                                ModelContext*, CancellationToken)>
        translate;
    // The batch translation the default `translate` sends lines to (the AI
    // router when empty).
    std::function<QCoro::Task<QStringList>(QStringList lines, std::optional<QString> source, QString target,
                                           CancellationToken)>
        translateLines;
    // Opens Preferences on the learning pane.
    std::function<void()> openSettings;
    std::function<QString()> interfaceLanguage;  // "en", "ja", "zh-Hant" ...
    // The language of a text (CLD2); none when it cannot tell.
    std::function<std::optional<QString>(const QString&)> identifyLanguage;
};

}  // namespace corvanel
