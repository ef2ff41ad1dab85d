#include "ui/stage/StageSceneHostView.h"

namespace corvanel {

// The scenes this module draws; registered once, before the first host.
void registerBuiltInStageScenes() {}

}  // namespace corvanel
