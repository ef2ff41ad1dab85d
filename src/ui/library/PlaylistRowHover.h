#pragma once

#include "platform/dispatch/Clock.h"

#include <QObject>

class QListView;
class QWidget;

namespace corvanel {

class PlaylistTrackListModel;
class PlaylistViewState;
class TrackHoverDetailView;

// The hover card of the playlist's track list: shown beside the row under
// the pointer after a pause, kept on the row's screen, and gone when the
// pointer leaves the row, presses, scrolls or drags.
class PlaylistRowHover : public QObject {
    Q_OBJECT
public:
    // The card belongs to `host`, and shows only while its window is active.
    PlaylistRowHover(QListView* list, PlaylistTrackListModel* model, PlaylistViewState& state, QWidget* host);

    // The card, when shown.
    TrackHoverDetailView* card() const;
    void hide();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hoverRow(int row);
    void showCard(int row);

    QListView* list_;
    PlaylistTrackListModel* model_;
    PlaylistViewState& state_;
    QWidget* host_;
    TrackHoverDetailView* card_ = nullptr;
    int hoveredRow_ = -1;
    TimerHandle timer_;
};

}  // namespace corvanel
