/*
 * Shows a scrolling row of short section buttons that switch the library drawer. A click only asks
 * the window manager to toggle a section; the new look follows when a settings or window manager
 * signal runs refresh. That compares each section's active and detached state with the identity
 * makeButton recorded, and replaces a button whose identity differs. The strip also filters its
 * buttons' events, to scroll a newly focused one into view and to repaint the focus line it draws
 * itself.
 */
#include "ui/player/SectionToggleStrip.h"

#include "model/SettingsManager.h"
#include "ui/kit/GlowTextButton.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/kit/WindowControls.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace corvanel {

// Settings and window manager may each be null: without settings no section is active, without a
// window manager none is detached and clicks do nothing.
SectionToggleStrip::SectionToggleStrip(const AppContext& context, double detachedOpacity, QWidget* parent)
    : QWidget(parent), context_(context), detachedOpacity_(detachedOpacity) {
    setFixedHeight(kHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 1, 0, 0);  // the divider line
    column->setSpacing(0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->viewport()->setAutoFillBackground(false);
    row_ = new QWidget(scroll_);
    row_->setAutoFillBackground(false);
    rowLayout_ = new QHBoxLayout(row_);
    rowLayout_->setContentsMargins(12, 0, 12, 0);
    rowLayout_->setSpacing(14);
    for (LibrarySection section : LibrarySections::toggleStripSections()) {
        const bool active = isActive(section), detached = isDetached(section);
        auto* b = makeButton(section, active, detached);
        rowLayout_->addWidget(b, 0, Qt::AlignVCenter);
        buttons_.insert(section, b);
    }
    // The stretch takes up spare width, which keeps the buttons packed at the leading end when
    // they need less room than the strip has.
    rowLayout_->addStretch(1);
    // Qt wants the row's layout in place before this call, and the scroll area owns the row from
    // here on.
    scroll_->setWidget(row_);
    column->addWidget(scroll_);
    if (context.settings)
        connect(context.settings, &SettingsManager::libraryDrawerSectionChanged, this, &SectionToggleStrip::refresh);
    if (context.windowManager) {
        connect(context.windowManager, &WindowControls::drawerSectionChanged, this, &SectionToggleStrip::refresh);
        connect(context.windowManager, &WindowControls::detachedWindowsChanged, this, &SectionToggleStrip::refresh);
    }
}

// Null for a section without a button. A state change can replace the button, so ask again instead
// of keeping the pointer.
GlowTextButton* SectionToggleStrip::button(LibrarySection section) const { return buttons_.value(section).data(); }

QString SectionToggleStrip::shortLabel(LibrarySection section) {
    switch (section) {
    case LibrarySection::playlist:
        return QStringLiteral("PL");
    case LibrarySection::lyrics:
        return QStringLiteral("LRC");
    case LibrarySection::queue:
        return QStringLiteral("Q");
    case LibrarySection::equalizer:
        return QStringLiteral("EQ");
    case LibrarySection::radioTV:
        return QStringLiteral("RADIO");
    case LibrarySection::podcast:
        return QStringLiteral("POD");
    case LibrarySection::stats:
        return QStringLiteral("STATS");
    case LibrarySection::study:
        return QStringLiteral("STUDY");
    case LibrarySection::stage:
        return QStringLiteral("STAGE");
    }
    // Reached only for a value outside the sections above, which would give an empty label.
    return {};
}

// Compares text, since settings hold the section as its raw value. A stored text that matches no
// section leaves all buttons inactive.
bool SectionToggleStrip::isActive(LibrarySection section) const {
    return context_.settings && context_.settings->libraryDrawerSection() == LibrarySections::rawValue(section);
}

bool SectionToggleStrip::isDetached(LibrarySection section) const {
    return context_.windowManager && context_.windowManager->hasDetachedWindow(section);
}

// Builds a button for one fixed state and records that state in identities_. The caller places it
// in the layout and in buttons_. The face shows the short label, so the full section title goes
// into the accessible name.
GlowTextButton* SectionToggleStrip::makeButton(LibrarySection section, bool active, bool detached) {
    auto* b = new GlowTextButton(shortLabel(section), row_);
    b->setObjectName(LibrarySections::rawValue(section));
    b->setActive(active);
    b->setGlowOpacity(0.8);
    b->setGlowRadius(6);
    const QString name = context_.text(LibrarySections::titleKey(section));
    b->setAccessibleName(name);
    b->setToolTip(detached ? context_.text(QStringLiteral("menubar.view.detachSection")) : name);
    if (detached) {
        // The button owns the effect. Since a change of state brings a new button, the fade never
        // has to be taken off again.
        auto* fade = new QGraphicsOpacityEffect(b);
        fade->setOpacity(detachedOpacity_);
        b->setGraphicsEffect(fade);
    }
    // Raw value, active and detached joined by dashes, so an active section that is not detached
    // ends in "-true-false". refresh builds the same text; if the two formats differed, it would
    // replace every button on each call.
    identities_.insert(section, QStringLiteral("%1-%2-%3")
                                    .arg(LibrarySections::rawValue(section), active ? QStringLiteral("true")
                                                                                    : QStringLiteral("false"),
                                         detached ? QStringLiteral("true") : QStringLiteral("false")));
    WindowControls* windows = context_.windowManager;
    // The click handler keeps the window manager's pointer itself, so the manager must outlive the
    // buttons.
    connect(b, &QAbstractButton::clicked, this, [windows, section] {
        if (windows)
            windows->toggleDrawerSection(section);
    });
    b->installEventFilter(this);
    return b;
}

void SectionToggleStrip::refresh() {
    for (LibrarySection section : LibrarySections::toggleStripSections()) {
        const bool active = isActive(section), detached = isDetached(section);
        GlowTextButton* old = buttons_.value(section);
        const QString identity =
            QStringLiteral("%1-%2-%3").arg(LibrarySections::rawValue(section),
                                           active ? QStringLiteral("true") : QStringLiteral("false"),
                                           detached ? QStringLiteral("true") : QStringLiteral("false"));
        // Several signals may lead here for one and the same state. An unchanged button is kept,
        // along with its hover and focus. The check must come before makeButton, which overwrites
        // the recorded identity.
        if (old && identities_.value(section) == identity)
            continue;
        // A new button: hover and press start over, as for a new identity.
        GlowTextButton* fresh = makeButton(section, active, detached);
        if (old) {
            // Read before hide(), which would take the focus away from the old button.
            const bool hadFocus = old->hasFocus();
            rowLayout_->replaceWidget(old, fresh);
            // A child created under a visible parent starts hidden, and a hidden widget cannot
            // take the focus at once.
            fresh->show();
            old->hide();
            old->removeEventFilter(this);
            old->deleteLater();  // it may be inside its own click
            if (hadFocus)
                fresh->setFocus(Qt::OtherFocusReason);
        }
        buttons_.insert(section, fresh);
    }
    update();
}

// Sees the focus changes of the buttons without consuming them: the event goes on to the base
// class, which lets it through.
bool SectionToggleStrip::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        // Only gaining focus scrolls. The 12 pixels to spare match the row's side margins, so the
        // first button is shown with its margin.
        if (auto* b = qobject_cast<QWidget*>(watched); b && event->type() == QEvent::FocusIn)
            scroll_->ensureWidgetVisible(b, 12, 0);
        row_->update();
        // The strip draws the focus line, not the button, so both gaining and losing focus need a
        // repaint here.
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void SectionToggleStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ThemeTokens tokens = ThemeTokens::current();
    p.fillRect(rect(), tokens.background);
    // Fills the one-pixel row that the layout's top margin leaves free.
    p.fillRect(QRect(0, 0, width(), 1), tokens.surface);
    // The keyboard focus: a short accent line under the focused name.
    for (const auto& b : buttons_) {
        if (b && b->hasFocus() && b->isVisible()) {
            // mapTo takes the scroll position into account. bottom() is the last row inside the
            // rectangle, so +2 leaves one row free: a button at y 6 with height 20 has bottom 25,
            // and the line covers rows 27 and 28.
            const QRect r(b->mapTo(this, QPoint(0, 0)), b->size());
            p.fillRect(QRect(r.left(), r.bottom() + 2, r.width(), 2), tokens.accent);
        }
    }
}

}  // namespace corvanel
