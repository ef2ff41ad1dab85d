#pragma once

#include <QWidget>
#include <functional>

namespace corvanel {

class GlowIconButton;
class PlayerControlsModel;

// The button that shows or hides the now-playing queue section (drawer or
// its own window). Lit while the queue is visible; does nothing, not even the
// haptic tap, while the queue is empty.
class NowPlayingQueueButton : public QWidget {
    Q_OBJECT
public:
    // What the button needs of the window manager.
    struct QueueSection {
        // The stored drawer section is the queue, or a detached queue window exists.
        std::function<bool()> isVisible;
        // Toggles the queue section (brings a detached window forward).
        std::function<void()> toggle;
    };

    NowPlayingQueueButton(PlayerControlsModel& player, QueueSection section, QWidget* parent = nullptr);

    void toggleQueue();
    bool isQueueVisible() const;
    GlowIconButton* button() const { return button_; }
    // Redraws after the section's placement changed.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PlayerControlsModel& player_;
    QueueSection section_;
    GlowIconButton* button_;
    bool hovering_ = false;
};

}  // namespace corvanel
