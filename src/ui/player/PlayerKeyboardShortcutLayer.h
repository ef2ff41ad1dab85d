#pragma once

#include "ui/kit/LibrarySection.h"

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <functional>

class QAction;
class QKeyEvent;
class QWidget;

namespace corvanel {

class PlayerManager;
class SettingsManager;
class WindowControls;

// The main window's nine keys: Space play/pause, Ctrl+Left/Right previous and
// next, Up/Down volume, Ctrl+E/P/L the equalizer, playlist and lyrics
// sections, Ctrl+Shift+M the play-mode cycle. Each is bound once, window-wide
// on `host`, so it reaches whatever the drawer shows and no other window.
// A widget that uses a key itself keeps it by accepting the key's
// ShortcutOverride on its way from the focus up to `host` (text fields their
// typing and arrows, the video picture its transport keys); the host asks
// `focusKeepsKey` for the standard widgets that do not say so themselves. A
// section opened with its key takes the keyboard where its content says (the
// playlist: its track list).
class PlayerKeyboardShortcutLayer : public QObject {
    Q_OBJECT
public:
    // `settings`: where the player keeps its volume (the player's settings).
    PlayerKeyboardShortcutLayer(QWidget* host, PlayerManager* player, SettingsManager* settings,
                                WindowControls* windows);

    QList<QAction*> actions() const { return actions_; }

    // Whether `focus` uses `key` itself, so that the window's shortcut must
    // leave it alone: text fields keep Space and the arrows, lists and
    // sliders Up and Down.
    static bool focusKeepsKey(const QWidget* focus, const QKeyEvent& key);
    // Return on a focused button presses it (Space belongs to play/pause):
    // true when it did.
    static bool pressFocusedButton(const QKeyEvent& key);

    void playPause();
    void volumeStep(bool up);
    void cyclePlayMode();

private:
    // The drawer section opened from the keyboard takes the keyboard, now or
    // once the drawer has switched to it.
    void focusOpenedSection(LibrarySection section);
    bool sectionHasFocus(LibrarySection section) const;
    // Focuses the shown section's content; false when it takes no keys.
    bool focusShownSection(LibrarySection section);
    QAction* add(const QKeySequence& keys, const QString& name, std::function<void()> action);

    QWidget* host_;
    PlayerManager* player_;
    SettingsManager* settings_;
    WindowControls* windows_;
    QList<QAction*> actions_;
    QMetaObject::Connection pendingFocus_;
};

}  // namespace corvanel
