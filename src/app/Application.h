#pragma once

#include <memory>

class QMainWindow;

namespace corvanel {

class CoreDataStack;

// The launch routine of the process: opens the store, loads the settings and
// pushes them into the running components, and shows the main window.
class AppLauncher {
public:
    AppLauncher();
    ~AppLauncher();
    // Runs the launch steps; does nothing when the test-configuration
    // variable is set. Returns false when it did nothing.
    bool launch();
    QMainWindow* mainWindow() const { return mainWindow_.get(); }

private:
    std::unique_ptr<QMainWindow> mainWindow_;
};

// Starts Kavio and runs it until the last window closes or the process is
// asked to terminate. Returns the process exit code.
int runApplication(int argc, char** argv);

}  // namespace corvanel
