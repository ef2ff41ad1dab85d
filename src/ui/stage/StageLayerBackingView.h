#pragma once

#include <QSizeF>
#include <QWidget>

namespace corvanel {

// Base of scene views that keep layers of their own (the disc): it takes no
// mouse input, lays its layers out after every resize and hears when it comes
// on or goes off screen. Both hooks do nothing here. Main thread.
class StageLayerBackingView : public QWidget {
    Q_OBJECT
public:
    explicit StageLayerBackingView(QWidget* parent = nullptr);

protected:
    virtual void layoutStageLayers(const QSizeF& size);
    virtual void stageViewDidMoveToWindow(bool inWindow);

    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};

}  // namespace corvanel
