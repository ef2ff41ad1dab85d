/*
 * Moves the planning objects and limits into the picker, whose getters then read them from there.
 */
#include "dj/DJTrackPicker.h"

#include "dj/DJCandidateSummaryBuilder.h"
#include "dj/DJCloudPlanning.h"
#include "dj/DJPlanner.h"
#include "dj/TasteStore.h"

namespace corvanel {

DJTrackPicker::DJTrackPicker(Planning planning) : planning_(std::move(planning)) {}

DJTrackPicker::~DJTrackPicker() = default;

}  // namespace corvanel
