#pragma once

#include "ui/kit/LibrarySection.h"

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <functional>

class QAction;
class QWidget;

namespace corvanel {

class PlayerManager;
class SettingsManager;
class WindowControls;

// The main window's nine keys: Space play/pause, Ctrl+Left/Right previous and
// next, Up/Down volume, Ctrl+E/P/L the equalizer, playlist and lyrics
// sections, Ctrl+Shift+M the play-mode cycle. Window-wide actions on `host`,
// so they reach whatever the drawer shows and no other window. A focused text
// field keeps Space and the arrows, a focused list or slider its Up/Down, and
// a part that answers a key itself (the video's transport) keeps that key
// while the focus is inside it; Return presses the focused button. A section opened with its key takes the
// keyboard where its content says (the playlist: its track list).
class PlayerKeyboardShortcutLayer : public QObject {
    Q_OBJECT
public:
    // `settings`: where the player keeps its volume (the player's settings).
    PlayerKeyboardShortcutLayer(QWidget* host, PlayerManager* player, SettingsManager* settings,
                                WindowControls* windows);

    QList<QAction*> actions() const { return actions_; }

    void playPause();
    void volumeStep(bool up);
    void cyclePlayMode();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateForFocus();
    // The drawer section opened from the keyboard takes the keyboard, now or
    // once the drawer has switched to it.
    void focusOpenedSection(LibrarySection section);
    bool sectionHasFocus(LibrarySection section) const;
    // Focuses the shown section's content; false when it takes no keys.
    bool focusShownSection(LibrarySection section);
    QAction* add(const QKeySequence& keys, const QString& name, std::function<void()> action, int keepFor);

    QWidget* host_;
    PlayerManager* player_;
    SettingsManager* settings_;
    WindowControls* windows_;
    QList<QAction*> actions_;
    QMetaObject::Connection pendingFocus_;
};

}  // namespace corvanel
