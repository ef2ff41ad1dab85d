/*
 * Draws a text button without a bezel, whose colour and scale are worked out afresh at each paint
 * from hover, press and a brief effect after a click. The state is held in pressedLook_ and in the
 * widget itself; paintEvent asks drawnScale and contentColor, so a change needs only an update().
 */
#include "ui/library/ImportMusicButton.h"

#include "model/LocalizationManager.h"
#include "platform/dispatch/Clock.h"
#include "ui/kit/GlowButtonModifier.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"

#include <QPainter>
#include <QStyle>

namespace corvanel {

ImportMusicButton::ImportMusicButton(std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), action_(std::move(action)) {
    setText(LocalizationManager::shared().localizedString(QStringLiteral("playlist.button.importMusic")));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    glow_ = new GlowButtonModifier(this, 0.8, 8, 0.95);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The look and its reset are set up before the action, which comes last, so nothing here
        // touches the button after the action has run.
        pressedLook_ = true;
        update();
        Clock::shared().schedule(0.1, this, [this] {
            pressedLook_ = false;
            update();
        });
        if (action_)
            action_();
    });
}

ImportMusicButton::~ImportMusicButton() = default;

double ImportMusicButton::drawnScale() const {
    // The click effect overrides the glow's scale. Otherwise that is capped at 1, since a larger
    // label would be clipped at the widget's edge.
    return pressedLook_ ? 0.95 : std::min(1.0, glow_->currentScale());
}

QColor ImportMusicButton::contentColor() const {
    const ThemeTokens theme = ThemeTokens::current();
    QColor color = theme.accent;
    // Tested before hover, because the pointer is normally over the button while it is pressed.
    if (pressedLook_ || isDown())
        color = theme.accentDark;
    else if (underMouse())
        color = theme.accentBright;
    // A light accent on a light theme's ground is darkened until the label reads.
    return readableOn(color, theme.playerBackground, 4.5);
}

QSize ImportMusicButton::sizeHint() const {
    const QFontMetrics fm(ThemeTokens::systemFont(12.25));
    // Margin, symbol, gap, text, margin: a text 80 wide gives 132. The 14 and 6 must match those
    // in paintEvent.
    return QSize(16 + 14 + 6 + fm.horizontalAdvance(text()) + 16, std::max(22, fm.height() + 6));
}

void ImportMusicButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    update();
}

void ImportMusicButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    update();
}

void ImportMusicButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double scale = drawnScale();
    const QPointF centre = QRectF(rect()).center();
    // Moves the origin to the centre and back, so the label shrinks evenly towards the middle.
    p.translate(centre);
    p.scale(scale, scale);
    p.translate(-centre);
    const QColor color = contentColor();
    const QFont font = ThemeTokens::systemFont(12.25);
    const QFontMetrics fm(font);
    const int textWidth = fm.horizontalAdvance(text());
    const int contentWidth = 14 + 6 + textWidth;
    int x = (width() - contentWidth) / 2;
    const int cy = height() / 2;
    // The symbol leads: at the right where the interface reads right to left.
    const auto visual = [this](const QRect& logical) { return QStyle::visualRect(layoutDirection(), rect(), logical); };
    p.drawPixmap(visual(QRect(x, cy - 7, 14, 14)),
                 SymbolIcons::pixmap(QStringLiteral("folder.badge.plus"), QSize(14, 14), color, devicePixelRatioF()));
    x += 14 + 6;
    p.setFont(font);
    p.setPen(color);
    p.drawText(visual(QRect(x, 1, textWidth + 2, height())), Qt::AlignHCenter | Qt::AlignVCenter, text());
    if (hasFocus()) {
        p.setPen(QPen(withOpacity(ThemeTokens::current().accent, 0.6), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    }
}

}  // namespace corvanel
