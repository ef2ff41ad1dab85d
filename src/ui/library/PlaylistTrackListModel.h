#pragma once

#include <QAbstractListModel>
#include <QUuid>
#include <memory>

namespace corvanel {

class PlaylistViewState;
class Track;

// The shown tracks of the playlist view as a list model. Drags carry the
// track's id under a type of our own, so a drop resolves both tracks by id
// whatever the list's sort or filter; files dropped on a row are handed on.
class PlaylistTrackListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static inline const QString kTrackIDMimeType = QStringLiteral("application/x-kavio-track-id");
    enum Role { TrackRole = Qt::UserRole + 1, TrackIDRole, PositionRole };

    explicit PlaylistTrackListModel(PlaylistViewState& state, QObject* parent = nullptr);

    std::shared_ptr<Track> trackAt(int row) const;
    int rowOf(const QUuid& id) const;
    // The shown list changed: the view is reset.
    void refresh();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction | Qt::CopyAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

Q_SIGNALS:
    // Local files dropped at the shown position (`at` = position of the gap).
    void filesDropped(const QList<QUrl>& urls, int at);

private:
    PlaylistViewState& state_;
};

}  // namespace corvanel
