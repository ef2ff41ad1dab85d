#pragma once

#include <QAbstractButton>
#include <functional>
#include <memory>

namespace corvanel {

class Track;

// The heart of a track row: filled in the accent for a favourite, outlined in
// the secondary colour otherwise, shown only for a favourite or a hovered
// row. A click toggles the favourite in the library; the state follows the
// library's favourite notifications for this track.
class TrackFavoriteButton : public QAbstractButton {
    Q_OBJECT
public:
    // What the button asks of the library.
    struct Library {
        std::function<bool(const Track&)> isFavorite;
        std::function<void(const std::shared_ptr<Track>&)> addToFavorites;
        std::function<void(const std::shared_ptr<Track>&)> removeFromFavorites;
        static Library shared();  // the shared library manager
    };

    TrackFavoriteButton(std::shared_ptr<Track> track, Library library, QWidget* parent = nullptr);

    void setTrack(std::shared_ptr<Track> track);
    void setRowHovered(bool hovered);
    bool isFavorite() const { return isFavorite_; }
    // Shown (and clickable) for a favourite or a hovered row.
    bool isShown() const { return isFavorite_ || rowHovered_; }
    void refresh();
    QSize sizeHint() const override { return QSize(18, 18); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void toggle();
    void updateLabels();

    std::shared_ptr<Track> track_;
    Library library_;
    bool rowHovered_ = false;
    bool isFavorite_ = false;
};

}  // namespace corvanel
