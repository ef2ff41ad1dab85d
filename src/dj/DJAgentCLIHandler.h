/*
 * Holds the library manager and four shared DJ services together and hands them out through
 * getters; it calls none of them itself.
 */
#pragma once

#include <memory>

namespace corvanel {

class DJNarrationEngine;
class DJPlanner;
class DJSessionController;
class LibraryManager;
class PlayerCommandExecutor;

// Turns requests of the command-line bridge into calls on the DJ. Its five
// collaborators are set once and kept. Main thread.
class DJAgentCLIHandler {
public:
    // The pointers are taken as given, without a test for null, so a getter returns just what was
    // passed in.
    DJAgentCLIHandler(LibraryManager* libraryManager, std::shared_ptr<DJPlanner> planner,
                      std::shared_ptr<PlayerCommandExecutor> executor, std::shared_ptr<DJSessionController> session,
                      std::shared_ptr<DJNarrationEngine> narration)
        : libraryManager_(libraryManager),
          planner_(std::move(planner)),
          executor_(std::move(executor)),
          session_(std::move(session)),
          narration_(std::move(narration)) {}

    LibraryManager* libraryManager() const { return libraryManager_; }
    const std::shared_ptr<DJPlanner>& planner() const { return planner_; }
    const std::shared_ptr<PlayerCommandExecutor>& executor() const { return executor_; }
    const std::shared_ptr<DJSessionController>& session() const { return session_; }
    const std::shared_ptr<DJNarrationEngine>& narration() const { return narration_; }

private:
    // Not owned, unlike the four below: whoever creates the handler must keep the manager alive
    // while it is used.
    LibraryManager* const libraryManager_;
    // Shared ownership keeps these alive as long as the handler. Being const, they also rule out
    // assigning one handler to another.
    const std::shared_ptr<DJPlanner> planner_;
    const std::shared_ptr<PlayerCommandExecutor> executor_;
    const std::shared_ptr<DJSessionController> session_;
    const std::shared_ptr<DJNarrationEngine> narration_;
};

}  // namespace corvanel
