/*
 * Wires the session's parts together at construction, disconnects the stored connections on
 * destruction, and gathers the current fields into a snapshot.
 */
#include "dj/DJSessionController.h"

#include "dj/DJSessionPlayer.h"
#include "dj/ContextSources.h"

namespace corvanel {

DJSessionController::DJSessionController(Dependencies d, QObject* parent)
    : QObject(parent),
      player_(std::move(d.player)),
      contextSources_(std::move(d.contextSources)),
      meetingDuckVolume_(d.meetingDuckVolume),
      narration_(d.narration, d.briefDefaults),
      picker_(std::move(d.planning)) {}

DJSessionController::~DJSessionController() {
    for (const auto& c : cancellables_)
        QObject::disconnect(c);
}

DJSessionSnapshot DJSessionController::snapshot() const {
    DJSessionSnapshot s;
    s.state = state_;
    if (config_) {
        s.intent = config_->intent;
        s.prompt = config_->prompt;
    }
    s.workContext = workContext_;
    // Measured on the wall clock: a start 90500 ms ago gives 90.5 seconds, and setting the clock
    // back shortens it. Without a start time elapsed stays empty.
    if (startedAt_)
        s.elapsed = double(startedAt_->msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
    s.upcomingCount = player_ ? player_->queuedTrackCount() : 0;
    if (state_ != DJSessionState::idle)
        s.plannerSource = plannerSource_;
    s.lastDecision = lastDecision_;
    return s;
}

}  // namespace corvanel
