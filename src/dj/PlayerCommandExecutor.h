#pragma once

#include <QList>
#include <QUuid>

namespace corvanel {

class LibraryManager;
class PlayerManager;

// Carries out DJ commands on the player and the library.
class PlayerCommandExecutor {
public:
    PlayerCommandExecutor(PlayerManager* playerManager, LibraryManager* libraryManager);
    ~PlayerCommandExecutor();

    PlayerManager* playerManager() const { return playerManager_; }
    LibraryManager* libraryManager() const { return libraryManager_; }

    // Appends the library's tracks with these ids (unknown ones are skipped)
    // to the player's queue; gives how many were appended.
    int appendToQueue(const QList<QUuid>& trackIDs);

private:
    PlayerManager* playerManager_;
    LibraryManager* libraryManager_;
};

}  // namespace corvanel
