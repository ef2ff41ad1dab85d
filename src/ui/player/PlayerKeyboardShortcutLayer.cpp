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
#include <QShortcut>
#include <QTimer>
#include <QTextEdit>
#include <QWidget>

namespace corvanel {
namespace {

enum Keep { keepNone = 0, keepInText = 1, keepInLists = 2, keepUnlessButton = 8 };

// Whether `shortcuts` hold `keys` for `holder` while `focus` has the focus.
bool holdsKey(const QList<QKeySequence>& shortcuts, const QKeySequence& keys, Qt::ShortcutContext context,
              const QWidget* holder, const QWidget* focus) {
    return shortcuts.contains(keys) &&
           (context == Qt::WidgetWithChildrenShortcut || (context == Qt::WidgetShortcut && holder == focus));
}

// A widget between the focus and its window that answers `keys` with a
// shortcut of its own (the video's transport keys): inside it the key is its.
QWidget* keyClaimant(QWidget* focus, const QKeySequence& keys, const QList<QAction*>& ours) {
    for (QWidget* w = focus; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        for (QShortcut* s : w->findChildren<QShortcut*>(Qt::FindDirectChildrenOnly))
            if (s->isEnabled() && holdsKey(s->keys(), keys, s->context(), w, focus))
                return w;
        for (QAction* a : w->actions())
            if (!ours.contains(a) && a->isEnabled() && holdsKey(a->shortcuts(), keys, a->shortcutContext(), w, focus))
                return w;
    }
    return nullptr;
}

// The focused widget of `host`'s window that owns the key itself, if any.
QWidget* keyOwner(QWidget* host, int keep, const QKeySequence& keys, const QList<QAction*>& ours) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus->window() != host->window())
        return nullptr;
    if (QWidget* claimant = keyClaimant(focus, keys, ours))
        return claimant;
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
                                                         SettingsManager* settings, WindowControls* windows)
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
            if (!windows_)
                return;
            const bool wasOpen = windows_->drawerSection() == s;
            // Open but focused elsewhere: the keys go to it instead of
            // closing it, the way back to the list from the buttons above.
            if (wasOpen && !sectionHasFocus(s) && focusShownSection(s))
                return;
            windows_->toggleDrawerSection(s);
            if (!wasOpen)
                focusOpenedSection(s);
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
    // (the keyboard path to every button); elsewhere Return is left alone.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        add(QKeySequence(key), QStringLiteral("shortcut.pressFocused"),
            [] {
                if (auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget()))
                    button->click();
            },
            keepUnlessButton);
    }
    connect(qApp, &QApplication::focusChanged, this, &PlayerKeyboardShortcutLayer::updateForFocus);
    // What the focus sits in can take or drop keys without the focus moving
    // (the picture turning into the stage): checked again before each key.
    qApp->installEventFilter(this);
    updateForFocus();
}

bool PlayerKeyboardShortcutLayer::eventFilter(QObject* watched, QEvent* event) {
    // Sent to the focus, then up its parents: once per key is enough.
    if (event->type() == QEvent::ShortcutOverride && watched == QApplication::focusWidget())
        updateForFocus();
    return QObject::eventFilter(watched, event);
}

QAction* PlayerKeyboardShortcutLayer::add(const QKeySequence& keys, const QString& name, std::function<void()> action,
                                          int keep) {
    auto* a = new QAction(host_);
    a->setObjectName(name);
    a->setShortcut(keys);
    a->setShortcutContext(Qt::WindowShortcut);
    a->setProperty("keep", keep);
    connect(a, &QAction::triggered, this, [action = std::move(action)] { action(); });
    host_->addAction(a);
    actions_.push_back(a);
    return a;
}

void PlayerKeyboardShortcutLayer::updateForFocus() {
    // A key the focused widget uses itself is switched off while it has the
    // focus, so the key reaches it as usual.
    QWidget* focus = QApplication::focusWidget();
    const bool inWindow = focus && focus->window() == host_->window();
    const bool onButton = inWindow && qobject_cast<QAbstractButton*>(focus);
    for (QAction* a : std::as_const(actions_)) {
        const int keep = a->property("keep").toInt();
        if (keep == keepUnlessButton)
            a->setEnabled(onButton);
        else
            a->setEnabled(!keyOwner(host_, keep, a->shortcut(), actions_));
    }
}

bool PlayerKeyboardShortcutLayer::sectionHasFocus(LibrarySection section) const {
    QWidget* focused = QApplication::focusWidget();
    if (!focused)
        return false;
    for (DrawerSectionHost* drawer : host_->window()->findChildren<DrawerSectionHost*>())
        if (drawer->section() == section && drawer->isVisible() && drawer->isAncestorOf(focused))
            return true;
    return false;
}

bool PlayerKeyboardShortcutLayer::focusShownSection(LibrarySection section) {
    for (DrawerSectionHost* drawer : host_->window()->findChildren<DrawerSectionHost*>())
        if (drawer->section() == section && drawer->isVisible())
            return drawer->focusContent();
    return false;
}

void PlayerKeyboardShortcutLayer::focusOpenedSection(LibrarySection section) {
    QObject::disconnect(pendingFocus_);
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
        const auto now = windows_->drawerSection();
        if (!now)
            return;
        QObject::disconnect(pendingFocus_);
        if (*now == section)
            QTimer::singleShot(0, this, focus);
    });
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
        if (const auto next = PlayerShortcutLogic::nextCycledPlayMode(player_->modes().effectivePlayMode()))
            player_->modes().setPlayMode(*next);
    }
    Haptics::shared().performAlignment();
}

}  // namespace corvanel
