#pragma once

namespace corvanel {

class LibraryManager;

// The planner that works on the library within the application.
class DJPlanner {
public:
    explicit DJPlanner(LibraryManager* libraryManager) : libraryManager_(libraryManager) {}
    LibraryManager* libraryManager() const { return libraryManager_; }

private:
    LibraryManager* libraryManager_;
};

}  // namespace corvanel
