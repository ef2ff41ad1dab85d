#pragma once

#include "ui/kit/AppContext.h"

#include <QAbstractButton>
#include <QWidget>
#include <functional>

class QLabel;

namespace corvanel {

class AsyncArtwork;
class GlowIconButton;
class PlayerManager;

// The status item's popover: the current track (cover, title, artist, or a
// hint when nothing is loaded) with previous, play/pause and next, then the
// rows that open the player, open the preferences and quit.
class StatusBarView : public QWidget {
    Q_OBJECT
public:
    // What the rows that open the player and the preferences, and quit, do;
    // the status item installs them. Until then Quit closes every window.
    struct MenuActions {
        std::function<void()> openPlayer;
        std::function<void()> openPreferences;
        std::function<void()> quit;
    };
    static void setMenuActions(MenuActions actions);

    explicit StatusBarView(const AppContext& context, QWidget* parent = nullptr);

    QString titleText() const;
    QString subtitleText() const;
    AsyncArtwork* artwork() const { return artwork_; }
    GlowIconButton* playPauseButton() const { return playPause_; }
    GlowIconButton* previousButton() const { return previous_; }
    GlowIconButton* nextButton() const { return next_; }
    QAbstractButton* menuRow(int index) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AppContext context_;
    PlayerManager* player_;
    AsyncArtwork* artwork_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    GlowIconButton* previous_ = nullptr;
    GlowIconButton* playPause_ = nullptr;
    GlowIconButton* next_ = nullptr;
    QList<QAbstractButton*> rows_;
};

}  // namespace corvanel
