#pragma once

#include "ui/kit/AppContext.h"
#include "ui/player/NowPlayingQueueList.h"

#include <QUuid>
#include <QWidget>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QMimeData;
class QStackedWidget;

namespace corvanel {

class FrameAnimation;
class NowPlayingQueueModel;
class PlayerManager;
class TopDropZone;
struct PodcastEpisodeDetails;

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
