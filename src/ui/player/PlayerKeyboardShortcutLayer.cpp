#include "ui/player/PlayerKeyboardShortcutLayer.h"

#include "app/WindowManager.h"
#include "model/SettingsManager.h"
#include "playback/PlaybackState.h"
#include "player/PlayerManager.h"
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
#include <QTextEdit>
#include <QWidget>

namespace corvanel {
namespace {

enum Keep { keepNone = 0, keepInText = 1, keepInLists = 2 };

// The focused widget of `host`'s window that owns the key itself, if any.
QWidget* keyOwner(QWidget* host, int keep) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus->window() != host->window())
        return nullptr;
    if ((keep & keepInText) && (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
                                qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus) ||
                                qobject_cast<QComboBox*>(focus)))
        return focus;
    if ((keep & keepInLists) && (qobject_cast<QAbstractItemView*>(focus) || qobject_cast<QAbstractSlider*>(focus)))
        return focus;
    return nullptr;
}

}  // namespace

PlayerKeyboardShortcutLayer::PlayerKeyboardShortcutLayer(QWidget* host, PlayerManager* player,
                                                         SettingsManager* settings, WindowManager* windows)
    : QObject(host), host_(host), player_(player), settings_(settings), windows_(windows) {
    add(QKeySequence(Qt::Key_Space), QStringLiteral("shortcut.playPause"), [this] { playPause(); }, keepInText);
    add(QKeySequence(Qt::CTRL | Qt::Key_Left), QStringLiteral("shortcut.previous"),
        [this] {
            if (player_)
                player_->playPrevious();
        },
        keepNone);
    add(QKeySequence(Qt::CTRL | Qt::Key_Right), QStringLiteral("shortcut.next"),
        [this] {
            if (player_)
                player_->playNext(std::nullopt, QueueAdvanceTrigger::user);
        },
        keepNone);
    add(QKeySequence(Qt::Key_Up), QStringLiteral("shortcut.volumeUp"), [this] { volumeStep(true); },
        keepInText | keepInLists);
    add(QKeySequence(Qt::Key_Down), QStringLiteral("shortcut.volumeDown"), [this] { volumeStep(false); },
        keepInText | keepInLists);
    const auto section = [this](LibrarySection s) {
        return [this, s] {
            if (windows_)
                windows_->toggleDrawerSection(s);
        };
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_E), QStringLiteral("shortcut.equalizer"), section(LibrarySection::equalizer),
        keepNone);
    add(QKeySequence(Qt::CTRL | Qt::Key_P), QStringLiteral("shortcut.playlist"), section(LibrarySection::playlist),
        keepNone);
    add(QKeySequence(Qt::CTRL | Qt::Key_L), QStringLiteral("shortcut.lyrics"), section(LibrarySection::lyrics),
        keepNone);
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M), QStringLiteral("shortcut.playMode"),
        [this] { cyclePlayMode(); }, keepNone);
    // Space belongs to play/pause here, so Return presses the focused button
    // (the keyboard path to every button); other widgets get their Return.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        add(QKeySequence(key), QStringLiteral("shortcut.pressFocused"),
            [this, key] {
                QWidget* focus = QApplication::focusWidget();
                if (!focus || focus->window() != host_->window())
                    return;
                if (auto* button = qobject_cast<QAbstractButton*>(focus)) {
                    button->click();
                    return;
                }
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                QApplication::sendEvent(focus, &press);
                QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
                QApplication::sendEvent(focus, &release);
            },
            keepNone);
    }
}

QAction* PlayerKeyboardShortcutLayer::add(const QKeySequence& keys, const QString& name, std::function<void()> action,
                                          int keep) {
    auto* a = new QAction(host_);
    a->setObjectName(name);
    a->setShortcut(keys);
    a->setShortcutContext(Qt::WindowShortcut);
    connect(a, &QAction::triggered, this, [this, keys, keep, action = std::move(action)] {
        if (QWidget* owner = keyOwner(host_, keep)) {
            // The focused field keeps its key: hand it the press it would have had.
            const int key = keys[0].key();
            const Qt::KeyboardModifiers modifiers = keys[0].keyboardModifiers();
            const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
            QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
            QApplication::sendEvent(owner, &press);
            QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
            QApplication::sendEvent(owner, &release);
            return;
        }
        action();
    });
    host_->addAction(a);
    actions_.push_back(a);
    return a;
}

void PlayerKeyboardShortcutLayer::playPause() {
    if (!player_)
        return;
    if (player_->playbackState().isPlaying())
        player_->pause();
    else
        player_->play(false);
}

void PlayerKeyboardShortcutLayer::volumeStep(bool up) {
    if (!player_ || !settings_)
        return;
    if (settings_->playerVolume() == 0.0)
        player_->toggleMute();  // brings back the volume from before muting
    player_->setVolume(PlayerShortcutLogic::steppedVolume(settings_->playerVolume(), up));
}

void PlayerKeyboardShortcutLayer::cyclePlayMode() {
    if (player_) {
        if (const auto next = PlayerShortcutLogic::nextCycledPlayMode(player_->effectivePlayMode()))
            player_->setPlayMode(*next);
    }
    Haptics::shared().performAlignment();
}

}  // namespace corvanel
