#pragma once

#include "ai/CloudTransport.h"
#include "platform/dispatch/Cancellation.h"
#include "stage/StageAICompositionResponse.h"
#include "stage/StageComposition.h"
#include "stage/StageCompositionCache.h"

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

namespace corvanel {

struct TimedSubtitleLine;

// Asks a model, through the configured cloud transport, to design a show
// for a track's timed lyrics, maps and normalises the reply and caches it
// by a key of the track and the lyric texts. Main thread; one per request.
class CloudStageComposer {
public:
    static constexpr qsizetype kMaxPromptLines = 120;
    static constexpr qsizetype kMaxReplyBytes = 1 << 20;

    // The configured transport (CloudAIConfiguration::makeTransport) and the
    // default cache folder unless given.
    CloudStageComposer();
    CloudStageComposer(std::unique_ptr<CloudTransport> transport, StageCompositionCache cache);

    // A normalised composition. Throws CloudStageComposerError, the
    // transport's failure unchanged, or CancellationError when `token` is
    // cancelled; nothing is cached on any failure.
    QCoro::Task<StageComposition> compose(QString trackID, std::optional<QString> title,
                                          std::optional<QString> artist, QList<TimedSubtitleLine> lines,
                                          double duration, CancellationToken token = {});

    static QString cacheKey(const QString& trackID, const QList<TimedSubtitleLine>& lines);
    static ChatMessages makeMessages(const std::optional<QString>& title, const std::optional<QString>& artist,
                                     const QList<TimedSubtitleLine>& lines, double duration);
    static QString systemPrompt();
    static StageComposition makeComposition(const StageAICompositionResponse& reply, double duration);
    // The reply text as a response; CloudStageComposerError::invalidResponse otherwise.
    static StageAICompositionResponse decodeReply(const QString& reply);

    const StageCompositionCache& cache() const { return cache_; }

private:
    std::unique_ptr<CloudTransport> transport_;
    StageCompositionCache cache_;
};

}  // namespace corvanel
