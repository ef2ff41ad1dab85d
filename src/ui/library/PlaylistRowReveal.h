#pragma once

#include <QObject>

class QListView;

namespace corvanel {

// Brings a pointed-at row of the track list into view without pulling rows
// from under the pointer: a row with any part on screen is left where it is,
// the playing row is not scrolled to while the pointer is over the list, and
// a click on a row the list's edge cuts does not scroll it in (the next
// click must land on the row the person sees there). Main thread.
class PlaylistRowReveal : public QObject {
    Q_OBJECT
public:
    explicit PlaylistRowReveal(QListView* list, QObject* parent = nullptr);

    // Makes `row` the current row; a row wholly out of view comes to the
    // top, unless `followsPlayback` and the pointer is over the list.
    void reveal(int row, bool followsPlayback);
    bool pointerOverList() const { return pointerOver_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void releaseClick();

    QListView* list_;
    bool pointerOver_ = false;
    // While a click is held the list does not scroll to the row clicked.
    bool clickHeld_ = false;
    bool autoScrollBeforeClick_ = true;
};

}  // namespace corvanel
