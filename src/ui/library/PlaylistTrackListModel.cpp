/*
 * Presents the state's filtered track list to Qt as a flat list and holds no rows of its own:
 * counts and tracks are read from the state's listing at each call. Whoever changes that list must
 * call refresh, or the view keeps stale rows. A drag starts in mimeData, which writes one track
 * id; the drop comes back through canDropMimeData and dropMimeData, which turn it into a reorder
 * or a filesDropped signal.
 */
#include "ui/library/PlaylistTrackListModel.h"

#include "library/LibraryFavorites.h"
#include "library/LibraryManager.h"
#include "model/Track.h"
#include "ui/library/PlaylistViewState.h"
#include "ui/library/TrackRowDelegate.h"

#include <QMimeData>
#include <QUrl>

namespace corvanel {

PlaylistTrackListModel::PlaylistTrackListModel(PlaylistViewState& state, QObject* parent)
    : QAbstractListModel(parent), state_(state) {
    TrackRowDelegate::followFavoriteNotices(this, TrackIDRole);
}

void PlaylistTrackListModel::refresh() {
    // The listing has already changed by now, so the pair encloses no work. The reset makes the
    // view drop its current row and selection.
    beginResetModel();
    endResetModel();
}

std::shared_ptr<Track> PlaylistTrackListModel::trackAt(int row) const {
    const auto& shown = state_.listing().filteredTracks();
    return row >= 0 && row < int(shown.size()) ? shown[std::size_t(row)] : nullptr;
}

// The position in the shown list, found by a linear search; -1 also for a track that the search
// text hides.
int PlaylistTrackListModel::rowOf(const QUuid& id) const {
    const auto& shown = state_.listing().filteredTracks();
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (shown[i]->id() == id)
            return int(i);
    return -1;
}

int PlaylistTrackListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(state_.listing().filteredTracks().size());
}

QVariant PlaylistTrackListModel::data(const QModelIndex& index, int role) const {
    const auto track = trackAt(index.row());
    if (!track)
        return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return track->title().isEmpty() ? state_.text(QStringLiteral("track.unknown.title")) : track->title();
        case Qt::ToolTipRole: return track->title();
        case Qt::AccessibleDescriptionRole:  // the row's heart
            return state_.text(TrackRowDelegate::favoriteLabelKey(state_.library().favorites().isFavorite(*track)));
        case TrackIDRole: return track->id();
        case PositionRole: return index.row();
        default: return {};
    }
}

Qt::ItemFlags PlaylistTrackListModel::flags(const QModelIndex& index) const {
    // An invalid index stands for the space around the rows. It takes drops too, since a drop
    // between rows or below the last one is asked of the root.
    Qt::ItemFlags f = QAbstractListModel::flags(index) | Qt::ItemIsDropEnabled;
    if (index.isValid())
        f |= Qt::ItemIsDragEnabled;
    return f;
}

QStringList PlaylistTrackListModel::mimeTypes() const {
    return {kTrackIDMimeType, QStringLiteral("text/uri-list")};
}

QMimeData* PlaylistTrackListModel::mimeData(const QModelIndexList& indexes) const {
    if (indexes.isEmpty())
        return nullptr;
    const auto track = trackAt(indexes.front().row());
    if (!track)
        return nullptr;
    auto* data = new QMimeData;
    data->setData(kTrackIDMimeType, track->id().toByteArray(QUuid::WithoutBraces));
    return data;
}

bool PlaylistTrackListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                             const QModelIndex&) const {
    if (!data)
        return false;
    // Checked ahead of the urls, so a drag that carries both counts as a reorder.
    if (data->hasFormat(kTrackIDMimeType))
        return state_.selectedCustomPlaylist() != nullptr;
    if (data->hasUrls()) {
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                return state_.selectedCustomPlaylist() != nullptr;
    }
    return false;
}

bool PlaylistTrackListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                          const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // The gap the drop landed in: after the row it fell on, or between rows.
    int gap = parent.isValid() ? parent.row() + 1 : (row < 0 ? rowCount() : row);
    // With 5 rows, a drop on row 2 gives gap 3, and one below the last row (row -1, no parent)
    // gives 5. The track before the gap is then row 2 or row 4; gap 0 has none and passes nullopt.
    gap = std::clamp(gap, 0, rowCount());
    if (data->hasFormat(kTrackIDMimeType)) {
        const QUuid dragged = QUuid::fromString(QString::fromLatin1(data->data(kTrackIDMimeType)));
        const auto target = trackAt(gap - 1);
        state_.orderEditor().reorder(dragged, target ? std::optional<QUuid>(target->id()) : std::nullopt);
        // The view's own move never removes the source row: the reorder did it.
        return false;
    }
    QList<QUrl> files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files << url;
    if (!files.isEmpty())
        Q_EMIT filesDropped(files, gap);
    return false;
}

}  // namespace corvanel
