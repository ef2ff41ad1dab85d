#pragma once
// A track's stored transcript as the transcription jobs see it. The learning
// store implements it; the application wires the two together at launch, so
// this subsystem does not depend on the learning one.

#include "platform/dispatch/Cancellation.h"
#include "transcription/TimedSegment.h"
#include "transcription/TimedSubtitleLine.h"

#include <QList>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace corvanel {

class ModelContext;

// Progress of storing and of the background tokenizing and translating.
struct TranscriptionPipelineProgress {
    enum class Kind { savingPartialSegments, savingSegments, tokenizing, translating, transcribing, finished };
    Kind kind = Kind::transcribing;
    int completed = 0;  // the row count for the saving cases
    int total = 0;
    friend bool operator==(const TranscriptionPipelineProgress&, const TranscriptionPipelineProgress&) = default;
};

class TranscriptStore {
public:
    using Progress = std::function<void(const TranscriptionPipelineProgress&)>;
    virtual ~TranscriptStore() = default;

    // The stored rows in their order, with their translations.
    virtual QList<TimedSegment> segments(const QUuid& trackID) = 0;
    // The stored rows as transcript lines.
    virtual QList<TimedSubtitleLine> lines(const QUuid& trackID) = 0;
    // Makes `segments` (sanitized) the track's transcript, keeping every row
    // whose times and text are unchanged with all that hangs on it; gives
    // the stored rows, or nothing when saving failed. An empty list changes
    // nothing.
    virtual std::optional<QList<TimedSegment>> replaceSegments(const QUuid& trackID,
                                                               const QList<TimedSegment>& segments) = 0;
    // Tokenizes and translates the stored rows without being awaited; stops
    // writing once `cancellation` is cancelled or `stillCurrent` says no.
    virtual void processInBackground(const QUuid& trackID, const std::optional<QString>& languageCode,
                                     CancellationToken cancellation, std::function<bool()> stillCurrent,
                                     Progress progress) = 0;
};

// A store over the unit of work a caller gives (null: no store).
using TranscriptStoreFactory = std::function<std::shared_ptr<TranscriptStore>(ModelContext* context)>;

}  // namespace corvanel
