#pragma once

#include "player/PlayerManager.h"

namespace corvanel {

// What the shared player is made of in the running application: the audio
// service, the video and podcast backends, the route monitor, Now Playing and
// the dock icon of this platform.
PlayerManager::Dependencies makeDefaultPlayerDependencies();

}  // namespace corvanel
