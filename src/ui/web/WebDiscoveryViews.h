#pragma once

namespace corvanel {

// Registers the radio/TV section and the podcast section's two web panes.
// Nothing of the web engine is opened until a pane is first shown.
void registerWebDiscoveryViews();

}  // namespace corvanel
