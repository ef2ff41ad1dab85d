#pragma once

#include "model/SortType.h"

#include <QObject>
#include <QUuid>
#include <optional>

namespace corvanel {

class PlaylistViewState;

// Changes the selected custom playlist's order and stores it: the sort
// choice, and a dragged track put in place as the list's own order. A store
// that refuses rolls back and says so. Main thread only.
class PlaylistOrderEditor : public QObject {
    Q_OBJECT
public:
    enum class ReorderResult { moved, unchanged, refused, failed };

    explicit PlaylistOrderEditor(PlaylistViewState& state);

    // The same type again flips the direction; another type starts in its
    // natural direction. False (values rolled back, error toast) when the
    // store refused them.
    bool selectSortType(SortType type);
    // Puts the dragged track right after `target` in the shown unfiltered
    // order, or first when there is no target, and stores that order as the
    // playlist's custom order. Unknown tracks move nothing.
    ReorderResult reorder(const QUuid& draggedTrackID, const std::optional<QUuid>& targetTrackID);

Q_SIGNALS:
    // A new sort choice is stored in the playlist in hand.
    void sortChanged();

private:
    PlaylistViewState& state_;
};

}  // namespace corvanel
