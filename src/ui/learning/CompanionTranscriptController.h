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
// hands the parts out: the view (CompanionTranscriptView) reaches the part it
// needs, as a player's views do.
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
    CompanionTranscriptLineActions& lineActions() { return actions_; }
    CompanionTranscriptExplanations& explanations() { return explanations_; }
    CompanionTranscriptTranscription& transcription() { return transcription_; }
    CompanionTranscriptTranslation& translation() { return translation_; }

    // --- Lifecycle and inputs ------------------------------------------------------
    void appear();
    void disappear();
    bool isShown() const { return shown_; }

    std::function<void()> onTranscriptLongPress;
    std::function<void()> onTranscriptInteraction;

    // --- What the view reads of the running application -----------------------------
    ModelContext* context() const { return env_.context(); }
    QString text(const QString& key) const { return env_.text(key); }
    // The language line `position` is written in: the one stated for its
    // track, else the one its transcript reads in, else the study language.
    QString lineLanguage(int position) const;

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
