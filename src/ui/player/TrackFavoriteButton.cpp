/*
 * Draws a small heart and toggles a track's favourite state through three replaceable functions.
 * The button keeps a copy of the state for painting and visibility; refresh() renews it from the
 * library at construction, on a track change and on the library's notification. Mouse and keyboard
 * both end in toggle(), which asks the library first and then updates the copy. Visibility also
 * decides whether the mouse is handled or passed on to the widget behind.
 */
#include "ui/player/TrackFavoriteButton.h"

#include "library/LibraryFavorites.h"
#include "library/LibraryManager.h"
#include "model/LocalizationManager.h"
#include "model/Track.h"
#include "platform/notify/NotificationCenter.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/library/TrackRowDelegate.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace corvanel {

// The functions look up the shared manager at each call and store no reference to it. Any of the
// three may be left empty, since callers test them before use.
TrackFavoriteButton::Library TrackFavoriteButton::Library::shared() {
    Library library;
    library.isFavorite = [](const Track& t) { return LibraryManager::shared().favorites().isFavorite(t); };
    library.addToFavorites = [](const std::shared_ptr<Track>& t) {
        LibraryManager::shared().favorites().addToFavorites(t);
    };
    library.removeFromFavorites = [](const std::shared_ptr<Track>& t) {
        LibraryManager::shared().favorites().removeFromFavorites(t);
    };
    return library;
}

TrackFavoriteButton::TrackFavoriteButton(std::shared_ptr<Track> track, Library library, QWidget* parent)
    : QAbstractButton(parent), track_(std::move(track)), library_(std::move(library)) {
    setFixedSize(18, 18);
    // Focus comes by the Tab key only, so a click on the heart does not take the focus from where
    // it was.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    NotificationCenter::defaultCenter().addObserver(
        LibraryManager::kFavoriteStatusDidChange, this, [this](const Notification& n) {
            // Without a usable id every button refreshes; otherwise only the track's own.
            const QUuid id = LibraryFavorites::noticeTrackID(n.userInfo);
            if (id.isNull() || (track_ && track_->id() == id))
                refresh();
        });
    refresh();
}

// A new object for the same track, by id, replaces the pointer without asking the library again;
// any other change, also to or from null, refreshes the heart.
void TrackFavoriteButton::setTrack(std::shared_ptr<Track> track) {
    const bool sameID = track && track_ && track->id() == track_->id();
    track_ = std::move(track);
    if (!sameID)
        refresh();
}

void TrackFavoriteButton::setRowHovered(bool hovered) {
    if (rowHovered_ == hovered)
        return;
    rowHovered_ = hovered;
    update();
}

void TrackFavoriteButton::refresh() {
    // Without a track or without a lookup function the heart counts as not favourite.
    isFavorite_ = track_ && library_.isFavorite && library_.isFavorite(*track_);
    updateLabels();
    update();
}

void TrackFavoriteButton::updateLabels() {
    const QString text = LocalizationManager::shared().localizedString(TrackRowDelegate::favoriteLabelKey(isFavorite_));
    setToolTip(text);
    setAccessibleName(text);
}

void TrackFavoriteButton::toggle() {
    if (!track_)
        return;
    // The library's answer, not the local copy.
    const bool favourite = library_.isFavorite && library_.isFavorite(*track_);
    if (favourite) {
        if (library_.removeFromFavorites)
            library_.removeFromFavorites(track_);
    } else if (library_.addToFavorites) {
        library_.addToFavorites(track_);
    }
    // Set at once, so the heart changes with the click and does not depend on a notification
    // coming back.
    isFavorite_ = !favourite;
    updateLabels();
    update();
}

void TrackFavoriteButton::mousePressEvent(QMouseEvent* event) {
    if (!isShown()) {
        event->ignore();  // an invisible heart is never clicked
        return;
    }
    // Accepting the press makes this button receive the matching release. The base class is not
    // called, so a mouse click runs toggle() directly and emits no clicked().
    event->accept();
}

void TrackFavoriteButton::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the heart cancels the click, as with ordinary buttons; other mouse buttons
    // do nothing either.
    if (!isShown() || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
        event->ignore();
        return;
    }
    toggle();
}

void TrackFavoriteButton::keyPressEvent(QKeyEvent* event) {
    // Return and Enter work like Space here; keys not listed keep the base class's handling.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        toggle();
    else
        QAbstractButton::keyPressEvent(event);
}

void TrackFavoriteButton::paintEvent(QPaintEvent*) {
    // A heart that has the keyboard focus is drawn even when it would be hidden, so that Tab does
    // not lead to something unseen.
    if (!isShown() && !hasFocus())
        return;
    QPainter p(this);
    const ThemeTokens tokens = ThemeTokens::current();
    const QColor color = isFavorite_ ? tokens.accent : tokens.secondaryText;
    const QString symbol = isFavorite_ ? QStringLiteral("heart.fill") : QStringLiteral("heart");
    const QSize size(12, 12);
    p.drawImage(QPointF((width() - size.width()) / 2.0, (height() - size.height()) / 2.0),
                SymbolIcons::image(symbol, size, color, devicePixelRatioF()));
}

}  // namespace corvanel
