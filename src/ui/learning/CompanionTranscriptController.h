#pragma once
// The study transcript's state and logic, without widgets, made of its parts:
// the lines and where they come from (CompanionTranscriptLines), following
// playback (CompanionTranscriptFollowing), the sentence loop
// (CompanionTranscriptLoop), what is done with a line
// (CompanionTranscriptLineActions), explanation requests
// (CompanionTranscriptExplanations), speech transcription and its panels
// (CompanionTranscriptTranscription) and the subtitle translation
// (CompanionTranscriptTranslation). The controller gives the parts the
// running application's services, relays what the system says to them, and
// keeps the interface the view (CompanionTranscriptView) uses.
// Main thread. Work that outlives a call checks that the controller and the
// track it started for are still there after each await.

#include "ui/learning/CompanionTranscriptEnvironment.h"
#include "ui/learning/CompanionTranscriptExplanations.h"
#include "ui/learning/CompanionTranscriptFollowing.h"
#include "ui/learning/CompanionTranscriptLineActions.h"
#include "ui/learning/CompanionTranscriptLines.h"
#include "ui/learning/CompanionTranscriptLoop.h"
#include "ui/learning/CompanionTranscriptServices.h"
#include "ui/learning/CompanionTranscriptTranscription.h"
#include "ui/learning/CompanionTranscriptTranslation.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>
#include <optional>

namespace corvanel {

class CompanionTranscriptPlayer;
class LearningSegment;
class ModelContext;
struct Notification;

class CompanionTranscriptController : public QObject {
    Q_OBJECT
public:
    using Rows = CompanionTranscriptLines::Rows;
    using ScrollPhase = CompanionTranscriptFollowing::ScrollPhase;

    CompanionTranscriptController(CompanionTranscriptPlayer* player, CompanionTranscriptServices services,
                                  QObject* parent = nullptr);
    ~CompanionTranscriptController() override;

    // --- The parts ---------------------------------------------------------------
    CompanionTranscriptLines& lines() { return lines_; }
    CompanionTranscriptFollowing& following() { return following_; }
    CompanionTranscriptLoop& loop() { return loop_; }
    CompanionTranscriptExplanations& explanations() { return explanations_; }
    CompanionTranscriptTranscription& transcription() { return transcription_; }
    CompanionTranscriptTranslation& translation() { return translation_; }

    // --- Lifecycle and inputs ------------------------------------------------------
    void appear();
    void disappear();
    bool isShown() const { return shown_; }
    void setDisplayTime(double seconds) { following_.setDisplayTime(seconds); }
    void setShowExplain(bool value) { explanations_.setShowExplain(value); }
    bool canExplain() const { return explanations_.canExplain(); }

    std::function<void()> onTranscriptLongPress;
    std::function<void()> onTranscriptInteraction;

    // --- What the view shows ----------------------------------------------------------
    const Rows& segments() const { return lines_.segments(); }
    std::optional<int> currentSegmentIndex() const { return following_.currentSegmentIndex(); }
    LearningSegmentLoopState loopState() const { return loop_.loopState(); }
    ModelContext* context() const { return env_.context(); }
    QString text(const QString& key) const { return env_.text(key); }
    LearningSubtitleDisplayMode displayMode() const { return translation_.displayMode(); }
    std::optional<QString> rowTranslationText(const LearningSegment& row) const {
        return translation_.rowTranslationText(row);
    }
    std::optional<QString> transcriptStatusText() const { return transcription_.transcriptStatusText(); }
    std::optional<QString> transcriptStatusBannerAction() const {
        return transcription_.transcriptStatusBannerAction();
    }
    CompanionTranscriptLogic::Panel transcriptionPanel() const { return transcription_.transcriptionPanel(); }
    std::optional<CompanionTranscriptLogic::ProgressTexts> transcriptionProgress() const {
        return transcription_.transcriptionProgress();
    }
    std::optional<QString> transcribeError() const { return transcription_.transcribeError(); }

    // --- What the view forwards -----------------------------------------------------------
    QCoro::Task<> loadSegments() { return lines_.loadSegments(); }
    void handleScrollPhase(ScrollPhase phase) { following_.handleScrollPhase(phase); }
    void setCenteredRow(int position) { following_.setCenteredRow(position); }
    void playFromSentence(int position) { actions_.playFromSentence(position); }
    void repeatSentence(int position) { actions_.repeatSentence(position); }
    void setLoopStart(int position) { actions_.setLoopStart(position); }
    void setLoopEnd(int position) { actions_.setLoopEnd(position); }
    void stopSegmentLoop() { actions_.stopSegmentLoop(); }
    void explainSegments(int from, int to) { actions_.explainSegments(from, to); }
    void explainLoopSpan() { actions_.explainLoopSpan(); }
    QCoro::Task<> startTranscriptionFromPanel() { return transcription_.startTranscriptionFromPanel(); }
    QCoro::Task<> retryTranscriptionFromBanner() { return transcription_.retryTranscriptionFromBanner(); }
    QCoro::Task<> requestSpeechPermissionAndTranscribe() {
        return transcription_.requestSpeechPermissionAndTranscribe();
    }

Q_SIGNALS:
    // The rows were replaced (reset the list).
    void segmentsReset();
    // Rows whose text or translation may show differently.
    void rowsChanged();
    void currentIndexChanged(int previous, int current);
    // Scroll the row at `position` to the centre.
    void centerRequested(int position, bool animated);
    void loopStateChanged(const corvanel::LearningSegmentLoopState& state);
    void canExplainChanged(bool value);
    // Banner, panel, translation or transcription state changed.
    void statusChanged();

private:
    void relayParts();
    void observe();
    void handleTrackChange();

    CompanionTranscriptEnvironment env_;
    bool shown_ = false;
    CompanionTranscriptLines lines_;
    CompanionTranscriptFollowing following_;
    CompanionTranscriptLoop loop_;
    CompanionTranscriptLineActions actions_;
    CompanionTranscriptExplanations explanations_;
    CompanionTranscriptTranscription transcription_;
    CompanionTranscriptTranslation translation_;
};

}  // namespace corvanel
