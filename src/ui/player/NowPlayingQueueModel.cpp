/*
 * Presents the player's live queue as rows without keeping a copy. Each query goes back to the
 * player's state through trackAt() or rowCount(), so the signals sent here only tell the views to
 * read again. Drags are tied to tracks by id: draggedTrackID() decodes the id from the drag's data
 * and rowOf() finds where that track is now.
 */
#include "ui/player/NowPlayingQueueModel.h"

#include "library/LibraryFavorites.h"
#include "library/LibraryManager.h"
#include "model/LocalizationManager.h"
#include "model/Track.h"
#include "player/PlayerManager.h"
#include "player/PlayerState.h"
#include "ui/library/TrackRowDelegate.h"

#include <QMimeData>

namespace corvanel {

NowPlayingQueueModel::NowPlayingQueueModel(PlayerManager* player, LibraryManager* library, QObject* parent)
    : QAbstractListModel(parent), player_(player), library_(library) {
    if (library_)
        TrackRowDelegate::followFavoriteNotices(this, TrackIDRole);
    if (player_) {
        connect(player_, &PlayerManager::queueChanged, this, [this] {
            beginResetModel();
            endResetModel();
        });
        // The current mark moves: repaint the rows, nothing else changes.
        connect(player_, &PlayerManager::currentTrackChanged, this, [this] {
            // An empty queue has no first or last index to report, hence the check.
            if (const int n = rowCount(); n > 0)
                Q_EMIT dataChanged(index(0), index(n - 1));
        });
    }
}

int NowPlayingQueueModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    if (parent.isValid() || !player_)
        return 0;
    return int(player_->state().queue().size());
}

// Null for a row out of range, such as one kept from before the queue shrank; data() relies on
// this for its own bounds check.
std::shared_ptr<Track> NowPlayingQueueModel::trackAt(int row) const {
    if (!player_ || row < 0 || row >= int(player_->state().queue().size()))
        return nullptr;
    return player_->state().queue()[std::size_t(row)];
}

// Searches from the front and skips null entries, so the cost grows with the queue and the first
// match wins.
std::optional<int> NowPlayingQueueModel::rowOf(const QUuid& id) const {
    if (!player_ || id.isNull())
        return std::nullopt;
    const auto& queue = player_->state().queue();
    for (std::size_t i = 0; i < queue.size(); ++i)
        if (queue[i] && queue[i]->id() == id)
            return int(i);
    return std::nullopt;
}

QUuid NowPlayingQueueModel::draggedTrackID(const QMimeData* data) {
    if (!data || !data->hasFormat(kQueueTrackMimeType))
        return {};
    // Text that is not a UUID parses to the null id, which rowOf() turns down.
    return QUuid::fromString(QString::fromLatin1(data->data(kQueueTrackMimeType)));
}

QVariant NowPlayingQueueModel::data(const QModelIndex& index, int role) const {
    const auto track = trackAt(index.row());
    if (!track)
        return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            // One line of plain text, whatever the tags hold.
            return QString(track->title() + QStringLiteral(" — ") + track->artist()).simplified();
        case TrackIDRole:
            return track->id();
        case Qt::AccessibleDescriptionRole:  // the row's heart
            if (!library_)
                return {};
            return LocalizationManager::shared().localizedString(
                TrackRowDelegate::favoriteLabelKey(library_->favorites().isFavorite(*track)));
        default:
            return {};
    }
}

Qt::ItemFlags NowPlayingQueueModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

}  // namespace corvanel
