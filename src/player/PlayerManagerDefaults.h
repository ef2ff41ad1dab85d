#pragma once

#include "player/PlayerManager.h"

namespace corvanel {

// What the shared player is made of in the running application: the audio
// service, the video and podcast backends, the route monitor, Now Playing and
// the window icon.
PlayerManager::Dependencies makeDefaultPlayerDependencies();

// Gives `deps` the application's backends and route monitor where it has none.
void fillMissingPlayerBackends(PlayerManager::Dependencies& deps);

}  // namespace corvanel
