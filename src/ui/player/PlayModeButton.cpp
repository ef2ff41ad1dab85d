/*
 * Shows the current play mode on one glowing button and turns clicks and menu choices into mode
 * changes on the player model. Neither path touches the button's face: both call setPlayMode, and
 * the model's playModeChanged signal leads back to refresh, which redraws from the model. Hover
 * and context-menu events arrive at the inner button, so an event filter picks them up there.
 */
#include "ui/player/PlayModeButton.h"

#include "model/AccessibilityStringKey.h"
#include "model/LocalizationManager.h"
#include "ui/kit/GlowIconButton.h"
#include "ui/kit/PlayerControlsModel.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/player/Haptics.h"
#include "ui/player/PlayerControlLogic.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>

namespace corvanel {

PlayModeButton::PlayModeButton(PlayerControlsModel& player, QWidget* parent) : QWidget(parent), player_(player) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    button_ = new GlowIconButton(playModeSymbol(player.effectivePlayMode()), 28, 11, this);
    button_->setGlowOpacity(0.9);
    button_->setGlowRadius(8);
    button_->setReadableOnPlayerGround(true);
    button_->setContextMenuPolicy(Qt::NoContextMenu);
    button_->installEventFilter(this);
    layout->addWidget(button_);
    connect(button_, &QAbstractButton::clicked, this, &PlayModeButton::cycleMode);
    connect(&player_, &PlayerControlsModel::playModeChanged, this, &PlayModeButton::refresh);
    connect(&player_, &PlayerControlsModel::queueChanged, this, &PlayModeButton::refresh);
    // Colour, accessible texts and opacity are set in refresh alone, so it has to run once before
    // any signal arrives.
    refresh();
}

// Starts from the model's effective mode and not from the drawn symbol, so a face that lags behind
// cannot skip a step. From single it wraps round to sequential.
void PlayModeButton::cycleMode() {
    Haptics::shared().performAlignment();
    player_.setPlayMode(nextPlayMode(player_.effectivePlayMode()));
}

// Reads everything anew from the model, so it may run on any signal and in any order. The queue
// signal is needed because the opacity depends on the queue's length.
void PlayModeButton::refresh() {
    const PlayMode mode = player_.effectivePlayMode();
    button_->setIcon(playModeSymbol(mode));
    button_->setIconSize(playModeIconSize(mode));
    const ThemeTokens tokens = ThemeTokens::current();
    button_->setIconColor(hovering_ ? tokens.accentBright : tokens.accent);
    auto& texts = LocalizationManager::shared();
    button_->setAccessibleName(texts.localizedString(QStringLiteral("accessibility.playMode")));
    button_->setAccessibleDescription(localizedName(mode) + QStringLiteral(". ") +
                                      localized(AccessibilityStringKey::playModeHint));
    // A hint only: an empty queue dims the button, which stays active.
    button_->setContentOpacity(player_.queueLength() == 0 ? 0.3 : 1.0);
}

bool PlayModeButton::eventFilter(QObject* watched, QEvent* event) {
    if (watched == button_) {
        if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
            hovering_ = event->type() == QEvent::Enter;
            refresh();
        } else if (event->type() == QEvent::ContextMenu) {
            auto* menuEvent = static_cast<QContextMenuEvent*>(event);
            QMenu* menu = buildMenu();
            menu->popup(menuEvent->globalPos());
            // Ends the event here. Passed on, it would travel up to contextMenuEvent of this
            // widget and open a second menu.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PlayModeButton::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = buildMenu();
    menu->popup(event->globalPos());
}

// Builds a new menu per call, so the check mark fits the mode of that moment. Closing deletes the
// menu; one that is never shown stays a child of this widget and is deleted with it.
QMenu* PlayModeButton::buildMenu() {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const PlayMode current = player_.effectivePlayMode();
    const ThemeTokens tokens = ThemeTokens::current();
    auto& texts = LocalizationManager::shared();
    for (PlayMode mode : kPlayModeCycle) {
        QAction* row = menu->addAction(SymbolIcons::icon(playModeSymbol(mode), menu->palette().color(QPalette::Text)),
                                       localizedName(mode));
        row->setCheckable(true);
        row->setChecked(mode == current);
        row->setStatusTip(texts.localizedString(QStringLiteral("accessibility.switchToMode"), {localizedName(mode)}));
        // The mode is captured by value, because the loop variable is gone by the time a row is
        // chosen.
        connect(row, &QAction::triggered, this, [this, mode] { player_.setPlayMode(mode); });
    }
    Q_UNUSED(tokens);
    return menu;
}

}  // namespace corvanel
