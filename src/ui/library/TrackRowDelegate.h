#pragma once

#include <QStyledItemDelegate>
#include <QUuid>
#include <functional>
#include <memory>

namespace corvanel {

class Track;

// Paints one track row: the position (a play mark for the current track),
// title, artist, the favourite heart and the duration over the row's tint
// (playing, else hovered, else the stripe of odd rows). The heart is painted
// and takes clicks through editorEvent, so a list of 50,000 rows holds no
// widgets. The queue reuses it.
class TrackRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 36;

    struct Hooks {
        std::function<std::shared_ptr<Track>(int row)> trackAt;
        std::function<QUuid()> currentTrackID;
        std::function<bool(const Track&)> isFavorite;
        std::function<void(const std::shared_ptr<Track>&)> toggleFavorite;
        std::function<QString(const QString& key)> text;
    };

    explicit TrackRowDelegate(Hooks hooks, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // "m:ss" of the whole seconds; non-finite or negative durations show 0:00.
    static QString formatDuration(double seconds);
    // Where the heart sits in a row's rectangle.
    static QRect favoriteRect(const QRect& row);

private:
    Hooks hooks_;
};

}  // namespace corvanel
