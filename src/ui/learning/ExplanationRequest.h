#pragma once
// The request of one explanation window: who it is (the identity), the gate,
// the cache, the streamed reply and regeneration. One request runs at a time:
// a new identity (an AI setting or the interface language changed) or a
// regeneration stops the running stream before the next starts, and the
// owner's end stops it without leaving an error behind. Updates replace the
// reply, never append, and report only what changed. Main thread only.

#include "ai/AIExplanationGate.h"
#include "ai/Explanation.h"
#include "ai/LearningExplanationInput.h"
#include "platform/dispatch/AsyncStream.h"
#include "platform/dispatch/KeyedTask.h"

#include <QObject>
#include <memory>
#include <optional>

namespace corvanel {

class FollowUpThread;

class ExplanationRequest : public QObject {
    Q_OBJECT
public:
    enum Change {
        rawTextChanged = 1,
        explanationChanged = 2,
        streamingChanged = 4,
        errorChanged = 8,
        gateChanged = 16,
    };

    ExplanationRequest(LearningExplanationInput input, QString languageCode, bool isTranscribing,
                       QObject* parent = nullptr);
    ~ExplanationRequest() override;

    // The thread loaded by the first automatic load (never by a regeneration).
    void setFollowUpThread(FollowUpThread* thread) { thread_ = thread; }

    // Runs the automatic load, then follows the settings the identity is
    // made of: a change restarts under the new identity.
    void start();
    // Asks again past the cache, keeping the follow-up thread. Refused while
    // a request runs or before there is content.
    bool regenerate();
    // Stops the request; nothing is written afterwards.
    void cancel();

    // The ten texts of the identity joined with "|".
    QString identity() const;
    // The source text, else the track facts, else nothing.
    static QString sourceTextFor(const LearningExplanationInput& input);
    QString sourceText() const { return sourceTextFor(input_); }
    // What the window shows and copies: the source text, else the track
    // facts labelled in the interface language.
    QString shownSourceText() const;

    const LearningExplanationInput& input() const { return input_; }
    const std::optional<Explanation>& explanation() const { return explanation_; }
    const QString& rawText() const { return rawText_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    const std::optional<AIExplanationGateBlockReason>& gateBlockReason() const { return gate_; }
    bool isStreaming() const { return isStreaming_; }
    bool hasContent() const;
    bool canRegenerate() const { return hasContent() && !isStreaming_ && !task_.isRunning(); }
    // Asks the same question again after a failure, also one that cut the
    // answer off mid-stream.
    bool retry();
    bool canRetry() const { return !isStreaming_ && errorText_.has_value() && !task_.isRunning(); }
    // The structured explanation, else the raw reply read into sections.
    Explanation displayedExplanation() const;
    // What "copy explanation" copies (also the explanation sent with follow-ups).
    QString clipboardText() const;

    // Applies one snapshot of the reply.
    void applyStreamUpdate(const ExplanationStreamUpdate& update);

Q_SIGNALS:
    // `changes` is a set of Change flags.
    void changed(int changes);

private:
    QCoro::Task<> load(bool force, CancellationToken token);
    // Stops what runs and asks again; true, so the callers return it.
    bool restartLoad(bool force);
    void refresh();
    void startRun(bool force);
    void stopStream();
    void reset();
    std::optional<Explanation> cachedExplanation() const;
    QVariant taskKey() const;

    LearningExplanationInput input_;
    QString languageCode_;
    bool isTranscribing_;
    FollowUpThread* thread_ = nullptr;
    bool following_ = false;

    std::optional<Explanation> explanation_;
    QString rawText_;
    std::optional<QString> errorText_;
    std::optional<AIExplanationGateBlockReason> gate_;
    bool isStreaming_ = true;

    std::shared_ptr<AsyncStream<ExplanationStreamUpdate>> stream_;
    KeyedTask task_;  // last: destroyed first, so a suspended load sees itself cancelled
};

}  // namespace corvanel
