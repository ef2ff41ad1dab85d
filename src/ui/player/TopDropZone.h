#pragma once

#include <QWidget>
#include <functional>

class QMimeData;

namespace corvanel {

// The thin zone above the queue list that moves a dragged track to the top.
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

}  // namespace corvanel
