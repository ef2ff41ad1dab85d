#pragma once

#include <QWidget>

class QMenu;

namespace corvanel {

class GlowIconButton;
class PlayerControlsModel;

// The round button that shows the play mode: a click moves to the next mode
// of the cycle, a secondary click (or the menu key) offers all five.
class PlayModeButton : public QWidget {
    Q_OBJECT
public:
    explicit PlayModeButton(PlayerControlsModel& player, QWidget* parent = nullptr);

    void cycleMode();
    GlowIconButton* button() const { return button_; }
    // The context menu as it would open now.
    QMenu* buildMenu();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    PlayerControlsModel& player_;
    GlowIconButton* button_;
    bool hovering_ = false;
};

}  // namespace corvanel
