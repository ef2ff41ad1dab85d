#pragma once

#include "ui/kit/AppContext.h"

#include <QAbstractListModel>
#include <QListView>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QMimeData;
class QStackedWidget;

namespace corvanel {

class FrameAnimation;

struct PodcastEpisodeDetails;

class Track;
class PlayerManager;

// The player's queue as a list model; reset whenever the player's queue
// changes, so 50,000 entries cost one reset, not 50,000 inserts.
class NowPlayingQueueModel : public QAbstractListModel {
    Q_OBJECT
public:
    static inline const QString kQueueTrackMimeType = QStringLiteral("application/x-kavio-queue-track-id");
    enum Role { TrackRole = Qt::UserRole + 1, TrackIDRole };

    explicit NowPlayingQueueModel(PlayerManager* player, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    std::shared_ptr<Track> trackAt(int row) const;
    // The row of `id` in the queue now; nothing for an unknown or null id.
    std::optional<int> rowOf(const QUuid& id) const;

private:
    PlayerManager* player_;
};

// The thin zone above the list that moves a dragged track to the top.
class TopDropZone : public QWidget {
    Q_OBJECT
public:
    explicit TopDropZone(QWidget* parent = nullptr);
    // A row other than the first is being dragged.
    void setTargeted(bool targeted) { isTargeted_ = targeted; }
    bool isTargeted() const { return isTargeted_; }
    bool isDropTarget() const { return isDropTarget_; }
    std::function<void(const QMimeData*)> onDrop;

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool isTargeted_ = false;
    bool isDropTarget_ = false;
};

// The list of the queue view: drags carry the track's UUID; drops come only
// from a queue list of this process and land below the row dropped on.
class NowPlayingQueueList : public QListView {
    Q_OBJECT
public:
    explicit NowPlayingQueueList(QWidget* parent = nullptr);
    std::function<void(int row)> onDragStart;
    std::function<void()> onDragEnd;
    std::function<void(const QMimeData*, int targetRow)> onDropAfter;  // row -1: below the last
    static bool isQueueDrag(const QDropEvent* event);

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int dropRow(const QPoint& pos) const;
    std::optional<int> indicatorRow_;
};

// The queue section: title bar, the list (rows of the playlist's look, the
// current track marked), the empty state, and a footer with the number of
// tracks and their total time. Every change goes to the player; the list
// follows the player's queue.
class NowPlayingQueueView : public QWidget {
    Q_OBJECT
public:
    explicit NowPlayingQueueView(const AppContext& context, QWidget* parent = nullptr);
    ~NowPlayingQueueView() override;

    NowPlayingQueueList* list() const { return list_; }
    NowPlayingQueueModel* model() const { return model_; }
    TopDropZone* topDropZone() const { return topZone_; }
    QString footerCountText() const;
    QString footerDurationText() const;
    bool isShowingEmptyState() const;
    std::optional<int> draggingTrackIndex() const { return draggingTrackIndex_; }
    // Whether the view binds Space itself (not in the drawer, where the
    // main window's key does it).
    bool bindsSpace() const { return spaceAction_ != nullptr; }

    // The user's actions, as the rows and menus call them.
    void activateRow(int row);
    void playNext(int row);
    void removeRow(int row);
    void playPause();
    // Moves the track of `data` (a queue drag) before the row now at `target`.
    void dropBefore(const QMimeData* data, int target);
    // Scrolls the current track to the top when it is off screen, animated
    // (ease-in-out, 0.5 s), after the events already queued.
    void scrollToCurrent();
    bool isScrolling() const;
    QMenu* makeContextMenu(int row);
    // The information sheet of a podcast episode, window-modal.
    void showEpisodeDetails(const PodcastEpisodeDetails& details);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void queueChanged();
    void currentTrackChanged();
    void refreshFooter();
    void animateScrollTo(const QUuid& id);

    AppContext context_;
    PlayerManager* player_;
    NowPlayingQueueModel* model_ = nullptr;
    NowPlayingQueueList* list_ = nullptr;
    TopDropZone* topZone_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* duration_ = nullptr;
    QAction* spaceAction_ = nullptr;
    std::optional<int> draggingTrackIndex_;
    QUuid lastCurrentID_;
    bool scrolledOnce_ = false;
    std::unique_ptr<FrameAnimation> scrollAnimation_;
};

}  // namespace corvanel
