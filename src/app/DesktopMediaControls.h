#pragma once

namespace corvanel {

class LibraryManager;
class PlayerManager;

// The desktop's media controls for the player: the keyboard's media keys
// while a window has the focus, and the MPRIS entry on the session bus (sound
// menu, media-key daemons, playerctl). Without a session bus only the keys
// work, and one console line says so. Main thread.
namespace DesktopMediaControls {

// Once per launch, after the player exists.
void setUp(PlayerManager& player, LibraryManager& library);
// At quit: keys and remote commands go, the name leaves the bus.
void tearDown();

}  // namespace DesktopMediaControls
}  // namespace corvanel
