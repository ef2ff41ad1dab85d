#include "ui/kit/LayoutMirror.h"
#include "ui/kit/ToastView.h"

#include "model/TextSanitizers.h"
#include "model/ToastManager.h"
#include "ui/kit/FrameTicker.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>

namespace corvanel {
namespace {

constexpr int kIconSize = 15;
constexpr int kSpacing = 10;
constexpr int kPadX = 16;
constexpr int kPadY = 12;
constexpr int kMaxWidth = 300;
constexpr int kShadowRoom = 12;  // the card's shadow: radius 8, 4 down

QFont messageFont() { return ThemeTokens::systemFont(12.25); }

}  // namespace

ToastView::ToastView(const ToastItem& item, QWidget* parent) : QWidget(parent), item_(item) {
    item_.message = singleLineDisplayText(item.message, 2000);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(item_.message);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString ToastView::symbolName(ToastType type) {
    switch (type) {
    case ToastType::success: return QStringLiteral("checkmark.circle.fill");
    case ToastType::error: return QStringLiteral("xmark.circle.fill");
    case ToastType::warning: return QStringLiteral("exclamationmark.circle.fill");
    case ToastType::info: return QStringLiteral("info.circle.fill");
    }
    return QStringLiteral("info.circle.fill");
}

QColor ToastView::typeColor(ToastType type) {
    switch (type) {
    case ToastType::success: return ThemeTokens::success();
    case ToastType::error: return ThemeTokens::error();
    case ToastType::warning: return ThemeTokens::warning();
    case ToastType::info: return ThemeTokens::current().accent;
    }
    return ThemeTokens::current().accent;
}

QSize ToastView::sizeHint() const {
    const QFontMetrics metrics(messageFont());
    const int textRoom = kMaxWidth - 2 * kPadX - kIconSize - kSpacing;
    const int textWidth = std::min(metrics.horizontalAdvance(item_.message), textRoom);
    const int lines = metrics.horizontalAdvance(item_.message) > textRoom ? 2 : 1;
    const int height = std::max(kIconSize, lines * metrics.lineSpacing()) + 2 * kPadY;
    return QSize(textWidth + kIconSize + kSpacing + 2 * kPadX + 2 * kShadowRoom, height + 2 * kShadowRoom);
}

QString ToastView::elidedMessage(int width) const {
    // Two lines, the second cut at its tail.
    const QFontMetrics metrics(messageFont());
    QTextLayout layout(item_.message, messageFont());
    layout.beginLayout();
    QStringList lines;
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const QString part = item_.message.mid(line.textStart(), i == 1 ? -1 : line.textLength());
        lines << (i == 1 ? metrics.elidedText(part, Qt::ElideRight, width) : part.trimmed());
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

double ToastView::opacityNow() const {
    return presentation_ ? presentation_->opacity(FrameTicker::shared().now()) : 0.0;
}

void ToastView::showEvent(QShowEvent*) {
    if (presentation_)
        return;
    presentation_.emplace(FrameTicker::shared().now(), item_.duration);
    animate();
    hideTimer_ = Clock::shared().schedule(item_.duration, this, [this] { animate(); });
}

void ToastView::animate() {
    auto& ticker = FrameTicker::shared();
    if (frameId_)
        return;
    frameId_ = ticker.start(this, [this](double now) {
        update();
        if (!presentation_->isAnimating(now)) {
            FrameTicker::shared().stop(frameId_);
            frameId_ = 0;
        }
    });
}

void ToastView::paintEvent(QPaintEvent*) {
    if (!presentation_)
        return;
    const double now = FrameTicker::shared().now();
    const double opacity = presentation_->opacity(now);
    if (opacity <= 0.0)
        return;
    const ThemeTokens tokens = ThemeTokens::current();
    const QColor type = typeColor(item_.type);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity);
    const QRectF card = QRectF(rect()).adjusted(kShadowRoom, kShadowRoom - 2, -kShadowRoom, -kShadowRoom - 2);
    const double scale = presentation_->scale(now);
    p.translate(card.center());
    p.scale(scale, scale);
    p.translate(-card.center());
    // Shadow: black at 0.3, soft, 4 pt down.
    for (int i = 4; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, int(0.3 * 255 / 5)));
        p.drawRoundedRect(card.adjusted(-i, -i + 4, i, i + 4), 10 + i, 10 + i);
    }
    p.setBrush(withOpacity(tokens.playerBackground, 0.9));
    p.setPen(QPen(withOpacity(type, 0.3), 1));
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    const QRectF content = card.adjusted(kPadX, kPadY, -kPadX, -kPadY);
    // The symbol leads: at the right where the interface reads right to left.
    const Qt::LayoutDirection direction = layoutDirection();
    const QRectF icon = LayoutMirror::visualRect(
        direction, content, QRectF(content.left(), content.center().y() - kIconSize / 2.0, kIconSize, kIconSize));
    p.drawImage(icon, SymbolIcons::image(symbolName(item_.type), QSize(kIconSize, kIconSize), type, devicePixelRatioF()));
    p.setFont(messageFont());
    p.setPen(tokens.primaryText);
    const QRectF text = LayoutMirror::visualRect(direction, content, content.adjusted(kIconSize + kSpacing, 0, 0, 0));
    p.drawText(text, LayoutMirror::leading(direction) | Qt::AlignVCenter, elidedMessage(int(text.width())));
}

ToastContainerView::ToastContainerView(QWidget* parent) : ToastContainerView(nullptr, parent) {}

ToastContainerView::ToastContainerView(ToastManager* manager, QWidget* parent)
    : QWidget(parent), manager_(manager ? manager : &ToastManager::shared()) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 20 - kShadowRoom);
    column->setSpacing(10 - 2 * kShadowRoom);
    column->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    connect(manager_, &ToastManager::toastsChanged, this, &ToastContainerView::sync);
    sync();
}

QList<ToastView*> ToastContainerView::toastViews() const {
    QList<ToastView*> views;
    auto* column = static_cast<QVBoxLayout*>(layout());
    for (int i = 0; i < column->count(); ++i)
        if (auto* view = qobject_cast<ToastView*>(column->itemAt(i)->widget()))
            views << view;
    return views;
}

void ToastContainerView::sync() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    const QList<ToastItem>& items = manager_->toasts();
    QHash<QUuid, ToastView*> existing;
    for (ToastView* view : toastViews())
        existing.insert(view->item().id, view);
    // Removed ones go; the rest keep their views (and their fades).
    for (auto it = existing.begin(); it != existing.end();) {
        const bool kept = std::any_of(items.begin(), items.end(), [&](const ToastItem& t) { return t.id == it.key(); });
        if (!kept) {
            column->removeWidget(it.value());
            it.value()->deleteLater();
            it = existing.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = 0; i < items.size(); ++i) {
        ToastView* view = existing.value(items[i].id);
        if (!view)
            view = new ToastView(items[i], this);
        column->removeWidget(view);
        column->insertWidget(i, view, 0, Qt::AlignHCenter);
        view->show();
    }
}

}  // namespace corvanel
