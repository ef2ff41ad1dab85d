#include "dj/DJTrackPicker.h"

#include "dj/DJCandidateSummaryBuilder.h"
#include "dj/DJCloudPlanning.h"
#include "dj/DJPlanner.h"
#include "dj/TasteStore.h"

namespace corvanel {

DJTrackPicker::DJTrackPicker(Planning p)
    : planner_(std::move(p.planner)),
      cloudPlannerFactory_(std::move(p.cloudPlannerFactory)),
      candidateBuilder_(std::move(p.candidateBuilder)),
      tasteStore_(std::move(p.tasteStore)),
      aiPlanTimeout_(p.aiPlanTimeout),
      recentLimit_(p.recentLimit) {}

DJTrackPicker::~DJTrackPicker() = default;

}  // namespace corvanel
