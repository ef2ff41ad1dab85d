#pragma once

#include <QSlider>

namespace corvanel {

// The video bar's timeline slider: a thin white track and a round thumb, at
// the style's geometry so the drawn thumb is the one that takes the drag. A
// click on the track jumps there and goes on as a drag; the wheel is ignored.
class VideoScrubSlider final : public QSlider {
public:
    explicit VideoScrubSlider(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    // A wheel over the picture's bar must not scrub by accident.
    void wheelEvent(QWheelEvent* event) override;
    // Left and Right are the video's 10 s skips, here as anywhere in the view.
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace corvanel
