/*
 * Plain state for a live caption run, nested as coordinator, active session and timeline. The
 * coordinator owns the recogniser and the translation coordinator through unique_ptr, so it cannot
 * be copied. Its constructor sets just the interval and the translator; the rest starts empty or
 * false.
 */
#pragma once
// Live captions: their state model only; nothing drives it yet.

#include "platform/speech/SpeechEngine.h"
#include "transcription/RealtimeCaptionTranslationCoordinator.h"
#include "transcription/TimedSegment.h"

#include <QDateTime>
#include <QList>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace corvanel {

// A live recognition: the engine's stream and whether a task runs on it.
class StreamingSpeechRecognitionSession {
public:
    explicit StreamingSpeechRecognitionSession(std::unique_ptr<SpeechStream> request) : request(std::move(request)) {}
    // Const, so the stream can be neither replaced nor moved out: another stream needs another
    // session object.
    const std::unique_ptr<SpeechStream> request;
    bool recognitionTaskRunning = false;
};

struct StreamingTranscriptTimeline {
    QList<TimedSegment> committedSegments;
    std::optional<QUuid> activeSessionID;
    double activeSessionAnchor = 0;
    QList<TimedSegment> activeSessionSegments;
};

class StreamingSpeechTranscriptionCoordinator {
public:
    struct ActiveSession {
        QUuid trackID;
        QString languageCode;
        QString context;
        QUuid generation;
        // Empty until assigned, and calling an empty std::function throws.
        std::function<double()> playbackTimeProvider;
        StreamingTranscriptTimeline timeline;
        QUuid speechSessionID;
    };

    StreamingSpeechTranscriptionCoordinator(double persistenceInterval,
                                            std::unique_ptr<RealtimeCaptionTranslationCoordinator> translation)
        : persistenceInterval(persistenceInterval), translationCoordinator(std::move(translation)) {}

    std::optional<ActiveSession> activeSession;
    std::unique_ptr<StreamingSpeechRecognitionSession> recognizer;
    // The optional tells "nothing pending" from a pending list that happens to be empty.
    std::optional<QList<TimedSegment>> pendingSegments;
    bool pendingSnapshotIsFinal = false;
    QList<TimedSegment> persistedSegments;
    bool persistenceTaskRunning = false;
    bool restartTaskRunning = false;
    // Invalid until first set, so check isValid() before computing an interval from it.
    QDateTime lastPersistenceDate;
    const double persistenceInterval;
    const std::unique_ptr<RealtimeCaptionTranslationCoordinator> translationCoordinator;
};

}  // namespace corvanel
