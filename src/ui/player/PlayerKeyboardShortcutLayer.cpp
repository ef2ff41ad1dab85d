/*
 * Binds the window's playback, volume and drawer keys to actions on one host widget and carries
 * out what they ask for. The constructor makes each action through `add`, and a trigger runs a
 * small lambda that ends in the player, the settings or the window controls. The drawer keys share
 * one handler that opens a section, moves the focus into it or closes it, depending on where the
 * focus is now. The static key helpers stand apart from the actions: they look at a focused widget
 * and a key event and keep no state.
 */
#include "ui/player/PlayerKeyboardShortcutLayer.h"

#include "model/SettingsManager.h"
#include "playback/PlaybackState.h"
#include "player/PlayerManager.h"
#include "player/PlayerPlaybackModes.h"
#include "ui/kit/DrawerSectionHost.h"
#include "ui/kit/WindowControls.h"
#include "ui/player/Haptics.h"
#include "ui/player/PlayerShortcutLogic.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QTextEdit>
#include <QWidget>

namespace corvanel {
namespace {

bool isTextInput(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QComboBox*>(w);
}

}  // namespace

// `host` must not be null, because it becomes the parent and `add` uses it unchecked. The other
// three pointers may be null: the handlers test them first and then do nothing with them.
PlayerKeyboardShortcutLayer::PlayerKeyboardShortcutLayer(QWidget* host, PlayerManager* player,
                                                         SettingsManager* settings, WindowControls* windows)
    : QObject(host), host_(host), player_(player), settings_(settings), windows_(windows) {
    add(QKeySequence(Qt::Key_Space), QStringLiteral("shortcut.playPause"), [this] { playPause(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_Left), QStringLiteral("shortcut.previous"), [this] {
        if (player_)
            player_->playPrevious();
    });
    add(QKeySequence(Qt::CTRL | Qt::Key_Right), QStringLiteral("shortcut.next"), [this] {
        if (player_)
            player_->playNext(std::nullopt, QueueAdvanceTrigger::user);
    });
    add(QKeySequence(Qt::Key_Up), QStringLiteral("shortcut.volumeUp"), [this] { volumeStep(true); });
    add(QKeySequence(Qt::Key_Down), QStringLiteral("shortcut.volumeDown"), [this] { volumeStep(false); });
    // Makes the handler for one section. The section is captured by value because the returned
    // lambda is called long after this constructor ends.
    const auto section = [this](LibrarySection s) {
        return [this, s] {
            if (!windows_)
                return;
            // Read before the toggle, which changes the answer; the focus step below needs the
            // state from before the key press.
            const bool wasOpen = windows_->drawerSection() == s;
            // Open but focused elsewhere: the keys go to it instead of
            // closing it, the way back to the list from the buttons above.
            if (wasOpen && !sectionHasFocus(s) && focusShownSection(s))
                return;
            // Reached when the section is closed, already has the focus, or shows content that
            // takes no focus. In the last case the key still closes the section instead of being
            // stuck on a focus that cannot move.
            windows_->toggleDrawerSection(s);
            if (!wasOpen)
                focusOpenedSection(s);
        };
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_E), QStringLiteral("shortcut.equalizer"), section(LibrarySection::equalizer));
    add(QKeySequence(Qt::CTRL | Qt::Key_P), QStringLiteral("shortcut.playlist"), section(LibrarySection::playlist));
    add(QKeySequence(Qt::CTRL | Qt::Key_L), QStringLiteral("shortcut.lyrics"), section(LibrarySection::lyrics));
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M), QStringLiteral("shortcut.playMode"),
        [this] { cyclePlayMode(); });
}

QAction* PlayerKeyboardShortcutLayer::add(const QKeySequence& keys, const QString& name, std::function<void()> action) {
    auto* a = new QAction(host_);
    a->setObjectName(name);
    a->setShortcut(keys);
    a->setShortcutContext(Qt::WindowShortcut);
    // `this` as the context object ends the connection together with this layer, so the lambda
    // cannot run on a deleted one.
    connect(a, &QAction::triggered, this, [action = std::move(action)] { action(); });
    // Being a child of `host_` is not enough: Qt matches a window shortcut only for an action that
    // has been added to a widget.
    host_->addAction(a);
    actions_.push_back(a);
    return a;
}

bool PlayerKeyboardShortcutLayer::focusKeepsKey(const QWidget* focus, const QKeyEvent& key) {
    if (!focus)
        return false;
    // Keys from the numeric pad carry an extra modifier flag. It is dropped so that they count as
    // plain keys, while Ctrl+Left still has a modifier left over and goes to the window's shortcut
    // even from a text field.
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier)
        return false;
    switch (key.key()) {
        case Qt::Key_Space:
        case Qt::Key_Left:
        case Qt::Key_Right:
            return isTextInput(focus);
        case Qt::Key_Up:
        case Qt::Key_Down:
            return isTextInput(focus) || qobject_cast<const QAbstractItemView*>(focus) ||
                   qobject_cast<const QAbstractSlider*>(focus);
        default:
            return false;
    }
}

bool PlayerKeyboardShortcutLayer::pressFocusedButton(const QKeyEvent& key) {
    // Key_Enter is the numeric pad's key and comes with the keypad flag, so both the key and the
    // flag have to be allowed for here.
    if ((key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter) ||
        (key.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    // False for a disabled button too, so the caller can let the key go on to something else.
    if (!button || !button->isEnabled())
        return false;
    button->click();
    return true;
}

bool PlayerKeyboardShortcutLayer::sectionHasFocus(LibrarySection section) const {
    QWidget* focused = QApplication::focusWidget();
    if (!focused)
        return false;
    // A drawer can hold the section without being on screen, hence the visibility test.
    // `isAncestorOf` is false for the drawer itself, so the focus has to be on a widget inside it.
    for (DrawerSectionHost* drawer : host_->window()->findChildren<DrawerSectionHost*>())
        if (drawer->section() == section && drawer->isVisible() && drawer->isAncestorOf(focused))
            return true;
    return false;
}

bool PlayerKeyboardShortcutLayer::focusShownSection(LibrarySection section) {
    // The first visible drawer with this section decides the result. With none the answer is
    // false, and the section key then goes on to toggle.
    for (DrawerSectionHost* drawer : host_->window()->findChildren<DrawerSectionHost*>())
        if (drawer->section() == section && drawer->isVisible())
            return drawer->focusContent();
    return false;
}

void PlayerKeyboardShortcutLayer::focusOpenedSection(LibrarySection section) {
    // Only the latest request counts: a key for another section drops the wait that an earlier key
    // left behind.
    QObject::disconnect(pendingFocus_);
    // The lambda runs on a later turn of the event loop, when the window may be gone, so it is
    // held by a guarded pointer and tested there.
    QPointer<QWidget> window(host_->window());
    auto focus = [window, section] {
        if (!window)
            return;
        for (DrawerSectionHost* drawer : window->findChildren<DrawerSectionHost*>())
            if (drawer->section() == section && drawer->isVisible()) {
                drawer->focusContent();
                return;
            }
    };
    // A drawer just made is shown once the event loop turns.
    if (windows_->drawerSection() == section) {
        QTimer::singleShot(0, this, focus);
        return;
    }
    // Switching from another section: the drawer is made after its close.
    pendingFocus_ = connect(windows_, &WindowControls::drawerSectionChanged, this, [this, section, focus] {
        // While one section replaces another, the signal can report no section at all; the wait
        // goes on past that. The first real section ends it, even if it is not the wanted one, so
        // that a section opened later by other means does not have its focus moved.
        const auto now = windows_->drawerSection();
        if (!now)
            return;
        QObject::disconnect(pendingFocus_);
        if (*now == section)
            QTimer::singleShot(0, this, focus);
    });
}

void PlayerKeyboardShortcutLayer::playPause() {
    if (player_)
        player_->togglePlayPause();
}

void PlayerKeyboardShortcutLayer::volumeStep(bool up) {
    if (!player_ || !settings_)
        return;
    // The exact comparison works because `steppedVolume` ends at a true 0.0 and not at a tiny
    // remainder.
    if (settings_->playerVolume() == 0.0)
        player_->toggleMute();  // brings back the volume from before muting
    // The volume is read again here, after a possible unmute, so the step starts from the current
    // value: with 0.6 brought back, Up sets 0.7.
    player_->setVolume(PlayerShortcutLogic::steppedVolume(settings_->playerVolume(), up));
}

void PlayerKeyboardShortcutLayer::cyclePlayMode() {
    if (player_) {
        // The step starts from the effective mode. A mode outside the cycle gives no successor and
        // stays as it is.
        if (const auto next = PlayerShortcutLogic::nextCycledPlayMode(player_->modes().effectivePlayMode()))
            player_->modes().setPlayMode(*next);
    }
    Haptics::shared().performAlignment();
}

}  // namespace corvanel
