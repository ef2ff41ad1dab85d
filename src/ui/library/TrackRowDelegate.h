#pragma once

#include <QStyledItemDelegate>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvanel {

class Track;
struct CloudTrackDownloadStatus;

// Paints one track row: the position (a play mark for the current track),
// title, artist, the favourite heart and the duration over the row's tint
// (playing, else hovered, else the stripe of odd rows). The heart is painted
// and takes clicks through editorEvent, so a list of 50,000 rows holds no
// widgets. The queue reuses it. Right to left, the row is mirrored: the
// position at the right, the text reading leftwards, the duration at the left.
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
        // The row an import pointed at (accent behind it).
        std::function<bool(const Track&)> isHighlighted;
        // The file is known to be missing (orange triangle).
        std::function<bool(const Track&)> isFileMissing;
        // The cloud download state, none when not downloading.
        std::function<std::optional<CloudTrackDownloadStatus>(const Track&)> downloadStatus;
    };

    explicit TrackRowDelegate(Hooks hooks, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // "m:ss" of the whole seconds; non-finite or negative durations show 0:00.
    static QString formatDuration(double seconds);
    // Where the heart sits in a row's rectangle (mirrored right to left).
    static QRect favoriteRect(const QRect& row, Qt::LayoutDirection direction = Qt::LeftToRight);
    // The localization key of the heart's tooltip and accessible text: what a
    // click on it does.
    static QString favoriteLabelKey(bool isFavorite);
    // Keeps the hearts of a track list in step with the library: on every
    // favourite notice the model reports the rows showing that track as
    // changed (every row when the notice names none), so each list repaints
    // them at once. `trackIDRole` is the role of the row's track id.
    static void followFavoriteNotices(QAbstractItemModel* model, int trackIDRole);
    // The file and download marks of a row, in painting order, with the
    // localization key of their tooltip; they follow the position column.
    struct Mark {
        QString symbol;
        QString tooltipKey;
        QRect rect;
        std::optional<double> progress;  // a progress ring instead of a symbol
        bool warning = false;  // orange
    };
    std::vector<Mark> marks(const Track& track, const QRect& row,
                            Qt::LayoutDirection direction = Qt::LeftToRight) const;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    Hooks hooks_;
};

}  // namespace corvanel
