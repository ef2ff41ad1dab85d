#pragma once
// The learning store behind the transcription jobs: a track's rows kept and
// replaced through the pipeline's rules, tokenized and translated later.

#include "learning/LearningStore.h"
#include "learning/TranscriptionPipeline.h"
#include "transcription/TranscriptStore.h"

#include <memory>

namespace corvanel {

class LearningTranscriptStore : public TranscriptStore, public std::enable_shared_from_this<LearningTranscriptStore> {
public:
    // `targetLanguage` gives the language to translate into (nothing: none).
    LearningTranscriptStore(ModelContext* context, TranscriptionPipeline pipeline,
                            std::function<std::optional<QString>()> targetLanguage = {});

    // The factory the application installs: the on-device pipeline's language steps.
    static TranscriptStoreFactory factory(std::function<TranscriptionPipeline()> pipeline = {},
                                          std::function<std::optional<QString>()> targetLanguage = {});

    QList<TimedSegment> segments(const QUuid& trackID) override;
    QList<TimedSubtitleLine> lines(const QUuid& trackID) override;
    std::optional<QList<TimedSegment>> replaceSegments(const QUuid& trackID,
                                                       const QList<TimedSegment>& segments) override;
    void processInBackground(const QUuid& trackID, const std::optional<QString>& languageCode,
                             CancellationToken cancellation, std::function<bool()> stillCurrent,
                             Progress progress) override;

    LearningStore& store() { return store_; }

private:
    struct Background;
    static QCoro::Task<> runBackground(Background* job);

    LearningStore store_;
    TranscriptionPipeline pipeline_;
    std::function<std::optional<QString>()> targetLanguage_;
};

}  // namespace corvanel
