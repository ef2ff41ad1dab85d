#pragma once

#include "ui/kit/VenetianBlindState.h"

#include <QColor>
#include <QList>
#include <QWidget>

namespace corvanel {

// An artwork view that changes covers with a venetian-blind effect: the old
// cover's vertical strips fade one after another (right to left for next and
// jump, left to right for previous) over the new cover, after a short
// debounce. Swaps at once when the desktop asks for reduced motion. Covers are
// decoded at 1400 px through the shared decoder.
class VenetianBlindTransition : public QWidget {
    Q_OBJECT
public:
    VenetianBlindTransition(VenetianBlindConfig config, QList<QColor> placeholderColors, QWidget* parent = nullptr);

    // The current track's cover, identity and the direction of its change.
    void setTrack(const std::optional<QByteArray>& artworkData, const std::optional<QUuid>& trackID,
                  TrackChangeDirection direction);
    const VenetianBlindState& state() const { return state_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void animate();
    QRect stripRect(int index, int count) const;
    void drawCover(QPainter& p, const std::optional<QPixmap>& image, const QRectF& rect) const;
    struct FittedCover {
        qint64 key = 0;
        QImage image;  // opaque 32-bit rows, blitted as they are or mixed for the fade
    };
    // The cover cropped and scaled to `size` device pixels, made once per
    // cover and size (the last two are kept): frames then only blit it.
    QImage fitted(const QPixmap& image, const QSize& size, qreal dpr) const;

    mutable FittedCover fitted_[2];
    mutable int nextFitted_ = 0;
    mutable QImage frame_;  // the fade's composed frame, reused

    QList<QColor> placeholderColors_;
    VenetianBlindState state_;
    bool appeared_ = false;
    std::optional<QByteArray> data_;
    std::optional<QUuid> trackID_;
    TrackChangeDirection direction_ = TrackChangeDirection::next;
    int frameId_ = 0;
};

}  // namespace corvanel
