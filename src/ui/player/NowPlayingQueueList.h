#pragma once

#include <QListView>
#include <functional>
#include <optional>

class QMimeData;

namespace corvanel {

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

}  // namespace corvanel
