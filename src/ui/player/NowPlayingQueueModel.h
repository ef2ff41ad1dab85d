#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

class QMimeData;

namespace corvanel {

class LibraryManager;
class PlayerManager;
class Track;

// The player's queue as a list model; reset whenever the player's queue
// changes, so 50,000 entries cost one reset, not 50,000 inserts. Rows whose
// track's favourite state changes are reported changed.
class NowPlayingQueueModel : public QAbstractListModel {
    Q_OBJECT
public:
    static inline const QString kQueueTrackMimeType = QStringLiteral("application/x-kavio-queue-track-id");
    enum Role { TrackRole = Qt::UserRole + 1, TrackIDRole };

    // Without a library the rows have no heart to describe.
    NowPlayingQueueModel(PlayerManager* player, LibraryManager* library, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    std::shared_ptr<Track> trackAt(int row) const;
    // The row of `id` in the queue now; nothing for an unknown or null id.
    std::optional<int> rowOf(const QUuid& id) const;
    // The track a queue drag carries; null when `data` is no queue drag.
    static QUuid draggedTrackID(const QMimeData* data);

private:
    PlayerManager* player_;
    LibraryManager* library_;
};

}  // namespace corvanel
