#pragma once

namespace corvanel {

// Registers the player window's views with the shell at launch: the player
// area, the queue, equalizer and statistics sections, and the status-item
// popover.
void registerPlayerViews();

}  // namespace corvanel
