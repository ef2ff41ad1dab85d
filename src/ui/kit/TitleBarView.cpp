/*
 * Builds a window's title bar from a set of options and keeps its texts, title colour and pin
 * symbol up to date. The constructor either collapses the bar to nothing or creates the title, the
 * host's content and the buttons, then connects them to accent and language changes. A click on
 * the pin only asks the host, which answers through setPinned(); that starts a spring animation
 * driven by the shared frame ticker until both springs rest. In the collapsed form the label and
 * button pointers stay null, so the methods that use them check first.
 */
#include "ui/kit/TitleBarView.h"

#include "model/ColorHex.h"
#include "model/LocalizationManager.h"
#include "ui/kit/FrameTicker.h"
#include "ui/kit/GlowIconButton.h"
#include "ui/kit/ThemeManager.h"
#include "ui/kit/ThemeTokens.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <numbers>

namespace corvanel {
namespace {

// The window's title, laid out once and kept as a picture: in the player the
// spectrum ring's glow reaches over it, and it is repainted at every frame of
// the ring. Drawn as a plain-text label draws (no frame, margin or indent).
class TitleLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override {
        const qreal dpr = devicePixelRatioF();
        // The direction comes from the text itself, not from the interface, so a right-to-left
        // title is laid out correctly in a left-to-right window and the other way round.
        const Qt::LayoutDirection direction = text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
        const int flags =
            int(QStyle::visualAlignment(direction, alignment())) |
            (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
        const QColor color = palette().color(foregroundRole());
        // Everything the picture depends on is compared here, so an input added to the drawing
        // below must be added to this test and to the drawn fields as well. The null test covers
        // the first paint.
        if (picture_.isNull() || picture_.size() != size() * dpr || picture_.devicePixelRatio() != dpr ||
            text() != drawnText_ || color != drawnColor_ || font() != drawnFont_ || flags != drawnFlags_ ||
            isEnabled() != drawnEnabled_) {
            // Made in device pixels and then given the ratio, so the text stays sharp while the
            // painter works in logical units: 200 by 24 at a ratio of 2 becomes 400 by 48 pixels.
            picture_ = QPixmap(size() * dpr);
            picture_.setDevicePixelRatio(dpr);
            picture_.fill(Qt::transparent);
            QPainter p(&picture_);
            // A painter on a pixmap does not take over the label's font, and drawItemText() draws
            // with the painter's.
            p.setFont(font());
            style()->drawItemText(&p, contentsRect(), flags, palette(), isEnabled(), text(), foregroundRole());
            drawnText_ = text();
            drawnColor_ = color;
            drawnFont_ = font();
            drawnFlags_ = flags;
            drawnEnabled_ = isEnabled();
        }
        QPainter(this).drawPixmap(0, 0, picture_);
    }

private:
    QPixmap picture_;
    QString drawnText_;
    QColor drawnColor_;
    QFont drawnFont_;
    // The drawn fields record the inputs of the kept picture and are written only right after it
    // is redrawn.
    int drawnFlags_ = 0;
    bool drawnEnabled_ = true;
};

// The buttons' names and help texts, in the interface language.
QString buttonText(const char* key) { return LocalizationManager::shared().localizedString(QString::fromLatin1(key)); }

}  // namespace

TitleBarView::TitleBarView(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
    if (options_.presentation.kind() != LibrarySectionPresentation::Kind::standalone) {
        // In the drawer or a section window: no bar, no space.
        setFixedHeight(0);
        setVisible(false);
        // Leaves before any child or connection is made, so the title and button pointers remain
        // null.
        return;
    }
    setFixedHeight(24);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 14, 0);  // the close button sits 2 pt nearer the edge
    row->setSpacing(0);
    titleLabel_ = new TitleLabel(this);
    titleLabel_->setTextFormat(Qt::PlainText);
    QFont font = ThemeTokens::systemFont(10, QFont::Medium);
    font.setCapitalization(QFont::SmallCaps);
    titleLabel_->setFont(font);
    row->addWidget(titleLabel_);
    row->addStretch(1);
    if (options_.trailingContent) {
        // The bar becomes the parent and so deletes the content along with itself.
        options_.trailingContent->setParent(this);
        row->addWidget(options_.trailingContent);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    // Gives the buttons a common look and appends each to the row, so the order of the calls below
    // is the order on screen: pin, minimise, close.
    auto make = [this, buttons](const QString& icon, double iconSize, const QString& label) {
        auto* button = new GlowIconButton(icon, 16, iconSize, this);
        button->setGlowOpacity(0.8);
        button->setGlowRadius(6);
        button->setReadableOnPlayerGround(true);
        button->setLabel(label);
        buttons->addWidget(button);
        return button;
    };
    if (options_.showPinButton) {
        pin_ = make(QStringLiteral("pin"), 10, buttonText("lyric.contextMenu.pin"));
        connect(pin_, &QAbstractButton::clicked, this, &TitleBarView::togglePin);
    }
    if (options_.showMinimizeButton) {
        minimize_ = make(QStringLiteral("minus"), 10, buttonText("menubar.window.minimize"));
        connect(minimize_, &QAbstractButton::clicked, this, &TitleBarView::minimizeWindow);
    }
    // The close button has no option and is present whenever the bar is.
    close_ = make(QStringLiteral("xmark"), 10, buttonText("common.close"));
    connect(close_, &QAbstractButton::clicked, this, &TitleBarView::closeWindow);
    row->addLayout(buttons);
    setTitle(options_.title);
    applyTitleColor();
    // Connected to the manager that is shared at this moment; a bar does not follow a later
    // replacement through setShared().
    connect(&ThemeManager::shared(), &ThemeManager::accentColorHexChanged, this, &TitleBarView::applyTitleColor);
    connect(&LocalizationManager::shared(), &LocalizationManager::currentLanguageChanged, this,
            &TitleBarView::applyButtonTexts);
    // Without animation, so a bar created as pinned shows the filled symbol, its angle and the
    // unpin label at once.
    applyPinLook(false);
}

// Also runs when the language changes. The pin's label names what a click will do, so it depends
// on the current state.
void TitleBarView::applyButtonTexts() {
    if (pin_)
        pin_->setLabel(buttonText(options_.isPinned ? "lyric.contextMenu.unpin" : "lyric.contextMenu.pin"));
    if (minimize_)
        minimize_->setLabel(buttonText("menubar.window.minimize"));
    if (close_)
        close_->setLabel(buttonText("common.close"));
}

void TitleBarView::setTitle(const QString& title) {
    // Stored even when there is no label, so the options match the last title given.
    options_.title = title;
    if (titleLabel_)
        titleLabel_->setText(title);
}

void TitleBarView::applyTitleColor() {
    if (!titleLabel_)
        return;
    QPalette palette = titleLabel_->palette();
    // A light accent on a light theme's ground is darkened until it reads as small text does (4.5:1).
    palette.setColor(QPalette::WindowText, readableOn(colorFromHex(ThemeManager::shared().accentColorHex()),
                                                      ThemeTokens::current().playerBackground, 4.5));
    // The label paints with its WindowText colour, and a changed colour makes it redraw its kept
    // picture.
    titleLabel_->setPalette(palette);
}

void TitleBarView::changeEvent(QEvent* event) {
    // A new palette may mean a new theme, whose ground can need a different title colour even if
    // the accent is the same. applyTitleColor() sets the label's palette and not the bar's, so
    // this does not call itself again.
    if (event->type() == QEvent::PaletteChange)
        applyTitleColor();
    QWidget::changeEvent(event);
}

// Sampled at the ticker's time, the same clock that the animation uses.
double TitleBarView::pinRotation() const { return rotation_.valueAt(FrameTicker::shared().now()); }

void TitleBarView::applyPinLook(bool animate) {
    if (!pin_)
        return;
    const bool pinned = options_.isPinned;
    pin_->setIcon(pinned ? QStringLiteral("pin.fill") : QStringLiteral("pin"));
    // The label follows the state immediately, while angle and size may still be moving.
    applyButtonTexts();
    // y-down: the platform's turn by 45 and 90 degrees.
    const double angle = pinned ? std::numbers::pi / 4 : std::numbers::pi / 2;
    const double size = pinned ? 8.5 : 10.0;
    auto& ticker = FrameTicker::shared();
    if (!animate) {
        rotation_.set(angle);
        iconSize_.set(size);
    } else {
        rotation_.animateTo(angle, ticker.now());
        iconSize_.animateTo(size, ticker.now());
    }
    // Captures only `this` and reads the springs at each call, so a running frame callback picks
    // up new targets by itself.
    auto apply = [this](double now) {
        pin_->setSymbolRotation(rotation_.valueAt(now));
        pin_->setIconSize(iconSize_.valueAt(now));
    };
    // Applied at once, since without animation no frame callback would do it.
    apply(ticker.now());
    // A nonzero id means a callback is already running. Toggling again during the turn then only
    // retargets the springs; a second callback would do the work twice and overwrite the id needed
    // to stop the first.
    if (animate && !frameId_) {
        frameId_ = ticker.start(this, [this, apply](double now) {
            apply(now);
            // Both springs must have come to rest. They are then set exactly on their targets and
            // applied once more, and clearing the id lets the next toggle start a new callback.
            if (!rotation_.isAnimating(now) && !iconSize_.isAnimating(now)) {
                rotation_.set(rotation_.target());
                iconSize_.set(iconSize_.target());
                apply(now);
                FrameTicker::shared().stop(frameId_);
                frameId_ = 0;
            }
        });
    }
}

void TitleBarView::setPinned(bool pinned) {
    // An unchanged state starts no animation. The host's callback is not called from here, so a
    // host may call setPinned() from inside onPinToggle without a loop.
    if (options_.isPinned == pinned)
        return;
    options_.isPinned = pinned;
    applyPinLook(true);
}

void TitleBarView::togglePin() {
    // Changes nothing itself: for an unpinned bar the host receives true, and the symbol stays as
    // it is until setPinned(true) is called.
    if (options_.onPinToggle)
        options_.onPinToggle(!options_.isPinned);
}

void TitleBarView::minimizeWindow() {
    // window() returns the bar itself when it has no parent window; the test keeps it from
    // minimising itself.
    if (QWidget* w = window(); w && w != this)
        w->showMinimized();
}

void TitleBarView::closeWindow() {
    // As in minimizeWindow(), a bar without a host window does nothing.
    if (QWidget* w = window(); w && w != this)
        w->close();
}

}  // namespace corvanel
