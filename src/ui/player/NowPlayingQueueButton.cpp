/*
 * Wraps one icon button whose look is worked out afresh in refresh() from the section's visibility
 * callback, the hover flag and the queue length. Clicks arrive through toggleQueue(), hover
 * through the event filter and queue changes through a signal, and each path ends in refresh().
 * Visibility has no signal connected here, so code that changes it elsewhere has to call refresh()
 * itself.
 */
#include "ui/player/NowPlayingQueueButton.h"

#include "model/AccessibilityStringKey.h"
#include "model/LocalizationManager.h"
#include "ui/kit/GlowIconButton.h"
#include "ui/kit/PlayerControlsModel.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/player/Haptics.h"

#include <QEvent>
#include <QHBoxLayout>

namespace corvanel {

NowPlayingQueueButton::NowPlayingQueueButton(PlayerControlsModel& player, QueueSection section, QWidget* parent)
    : QWidget(parent), player_(player), section_(std::move(section)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    button_ = new GlowIconButton(QStringLiteral("list.number"), 28, 12, this);
    button_->setGlowOpacity(0.9);
    button_->setGlowRadius(8);
    button_->setReadableOnPlayerGround(true);
    button_->installEventFilter(this);
    layout->addWidget(button_);
    connect(button_, &QAbstractButton::clicked, this, &NowPlayingQueueButton::toggleQueue);
    connect(&player_, &PlayerControlsModel::queueChanged, this, &NowPlayingQueueButton::refresh);
    refresh();
}

// An unset callback counts as hidden; calling an empty std::function would throw.
bool NowPlayingQueueButton::isQueueVisible() const { return section_.isVisible && section_.isVisible(); }

void NowPlayingQueueButton::toggleQueue() {
    if (player_.queueLength() == 0)
        return;
    Haptics::shared().performAlignment();
    if (section_.toggle)
        section_.toggle();
    refresh();
}

void NowPlayingQueueButton::refresh() {
    const bool visible = isQueueVisible();
    const ThemeTokens tokens = ThemeTokens::current();
    button_->setIconColor(hovering_ || visible ? tokens.accentBright : tokens.accent);
    button_->setActive(visible);
    // The button is only dimmed, not disabled, so clicks still arrive and the length check in
    // toggleQueue() is what stops them.
    button_->setContentOpacity(player_.queueLength() == 0 ? 0.3 : 1.0);
    button_->setAccessibleName(LocalizationManager::shared().localizedString(QStringLiteral("accessibility.nowPlayingQueue")));
    button_->setAccessibleDescription((visible ? localized(AccessibilityStringKey::queueOpen) : localized(AccessibilityStringKey::queueClosed)) + QStringLiteral(". ") +
                                      localized(AccessibilityStringKey::queueHint));
}

bool NowPlayingQueueButton::eventFilter(QObject* watched, QEvent* event) {
    if (watched == button_ && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        hovering_ = event->type() == QEvent::Enter;
        refresh();
    }
    // Enter and leave are observed, not consumed, so the button still gets them for its own
    // handling.
    return QWidget::eventFilter(watched, event);
}

}  // namespace corvanel
