/*
 * Mouse events on the list's viewport become a row number, or -1 for none. Each change of that
 * number cancels the timer and hides the card, and a row that holds a track starts a new 0.45 s
 * wait. When the wait ends, the row, its track and the window are checked again before the one
 * reused card is filled, placed and shown.
 */
#include "ui/library/PlaylistRowHover.h"

#include "model/Track.h"
#include "ui/library/PlaylistTrackListModel.h"
#include "ui/library/PlaylistViewState.h"
#include "ui/library/TrackHoverDetailView.h"

#include <QListView>
#include <QMouseEvent>
#include <QScreen>
#include <algorithm>

namespace corvanel {

PlaylistRowHover::PlaylistRowHover(QListView* list, PlaylistTrackListModel* model, PlaylistViewState& state,
                                   QWidget* host)
    : QObject(host), list_(list), model_(model), state_(state), host_(host) {
    list_->viewport()->installEventFilter(this);
}

TrackHoverDetailView* PlaylistRowHover::card() const { return card_ && card_->isVisible() ? card_ : nullptr; }

void PlaylistRowHover::hide() {
    if (card_)
        card_->hide();
}

bool PlaylistRowHover::eventFilter(QObject* watched, QEvent* event) {
    if (watched != list_->viewport())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseMove: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->buttons() == Qt::NoButton)
                hoverRow(list_->indexAt(mouse->position().toPoint()).row());
            else
                hoverRow(-1);
            break;
        }
        case QEvent::Leave:
        case QEvent::Hide:
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
        case QEvent::DragEnter:
            hoverRow(-1);
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

void PlaylistRowHover::hoverRow(int row) {
    // Moves within one row stop here, so they neither restart the wait nor hide a card already
    // shown.
    if (row == hoveredRow_)
        return;
    hoveredRow_ = row;
    timer_.cancel();
    hide();
    if (row < 0)
        return;
    const auto track = model_->trackAt(row);
    if (!track)
        return;
    // The id is kept beside the row because the model may put another track at that row during the
    // wait.
    timer_ = Clock::shared().schedule(0.45, this, [this, row, id = track->id()] {
        const auto t = model_->trackAt(row);
        if (hoveredRow_ != row || !t || t->id() != id || !list_->isVisible() || !host_->window()->isActiveWindow())
            return;
        showCard(row);
    });
}

void PlaylistRowHover::showCard(int row) {
    const auto t = model_->trackAt(row);
    if (!card_)
        card_ = new TrackHoverDetailView(host_);
    card_->setTrack(*t, state_.text(QStringLiteral("track.unknown.title")),
                    state_.text(QStringLiteral("track.unknown.artist")));
    // Beside the row's trailing edge, kept on the row's screen.
    const QRect rowRect = list_->visualRect(model_->index(row));
    QPoint at = list_->viewport()->mapToGlobal(QPoint(rowRect.right() + 8, rowRect.top()));
    if (const QScreen* screen = list_->screen()) {
        const QRect area = screen->availableGeometry();
        // No room on the right moves the card to the row's left: with a row from 900 to 1299, a
        // card 300 wide and a screen ending at 1439, 1307 becomes 592.
        if (at.x() + card_->width() > area.right())
            at.setX(list_->viewport()->mapToGlobal(rowRect.topLeft()).x() - card_->width() - 8);
        at.setX(std::max(area.left(), at.x()));
        // The inner max keeps the upper bound from falling below the lower, which std::clamp
        // forbids; a card taller than the screen starts at its top.
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - card_->height())));
    }
    card_->move(at);
    card_->show();
}

}  // namespace corvanel
