#include "dj/DJSessionController.h"

#include "dj/DJCandidateSummaryBuilder.h"
#include "dj/DJNarrationEngine.h"
#include "dj/DJPlanner.h"
#include "dj/DJSessionPlayer.h"
#include "dj/ContextSources.h"
#include "dj/TasteStore.h"

namespace corvanel {

DJSessionController::DJSessionController(Dependencies d, QObject* parent)
    : QObject(parent),
      planner_(std::move(d.planner)),
      player_(std::move(d.player)),
      narration_(d.narration),
      cloudPlannerFactory_(std::move(d.cloudPlannerFactory)),
      candidateBuilder_(std::move(d.candidateBuilder)),
      tasteStore_(std::move(d.tasteStore)),
      briefDefaults_(d.briefDefaults),
      aiPlanTimeout_(d.aiPlanTimeout),
      recentLimit_(d.recentLimit),
      contextSources_(std::move(d.contextSources)),
      meetingDuckVolume_(d.meetingDuckVolume) {}

DJSessionController::~DJSessionController() {
    // A brief nobody will hear is not worth paying for.
    if (pendingBriefDelivery_)
        pendingBriefDelivery_->cancel();
    for (const auto& c : cancellables_)
        QObject::disconnect(c);
}

void DJSessionController::setPendingBriefDelivery(std::optional<DJTaskHandle> handle) {
    pendingBriefDelivery_ = std::move(handle);
}

DJSessionSnapshot DJSessionController::snapshot() const {
    DJSessionSnapshot s;
    s.state = state_;
    if (config_) {
        s.intent = config_->intent;
        s.prompt = config_->prompt;
    }
    s.workContext = workContext_;
    if (startedAt_)
        s.elapsed = double(startedAt_->msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
    s.upcomingCount = player_ ? player_->queuedTrackCount() : 0;
    if (state_ != DJSessionState::idle)
        s.plannerSource = plannerSource_;
    s.lastDecision = lastDecision_;
    return s;
}

}  // namespace corvanel
