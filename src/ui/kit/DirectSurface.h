#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>

namespace corvanel {

// A native child window whose pictures go straight to the X server, one
// request per frame: no backing store, no repaint of the window beneath and
// no wait for the server to finish reading shared memory. For small views
// that change every frame while the rest of the window rests. Only where the
// display is X11 with 32-bit pixels (isAvailable()); elsewhere the owner
// paints as any widget. Takes no input: events go on to the widget beneath.
class DirectSurface : public QWidget {
public:
    // Draws the frame, sized in device pixels, every pixel opaque.
    using Compose = std::function<void(QImage& frame)>;

    DirectSurface(Compose compose, QWidget* parent);
    ~DirectSurface() override;
    DirectSurface(const DirectSurface&) = delete;
    DirectSurface& operator=(const DirectSurface&) = delete;

    static bool isAvailable();
    // Composes a frame and sends it. False when it could not be shown.
    bool present();
    int framesPresented() const { return framesPresented_; }

    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Target;
    void releaseTarget();
    bool prepareTarget();

    Compose compose_;
    QImage frame_;
    std::unique_ptr<Target> target_;
    int framesPresented_ = 0;
};

}  // namespace corvanel
