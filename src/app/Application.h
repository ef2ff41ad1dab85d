#pragma once

namespace corvanel {

// Starts Kavio: the Qt application, the store, the settings and the main
// window. Returns the process exit code.
int runApplication(int argc, char** argv);

}  // namespace corvanel
