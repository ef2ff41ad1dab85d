/*
 * Draws a bottom-up column of fading toast cards and keeps it in step with a ToastManager. Each
 * toastsChanged signal runs sync(), which matches views to items by id, drops views whose item is
 * gone and puts the others back in the manager's order. A ToastView starts its own timing at its
 * first show: it takes frames from FrameTicker while its presentation animates, and a timer wakes
 * it again when its duration has passed. It never deletes itself; it goes when its item leaves the
 * manager's list. The shadow constants serve both the column layout and the painter, so they must
 * agree.
 */
#include "ui/kit/LayoutMirror.h"
#include "ui/kit/ToastView.h"

#include "model/TextSanitizers.h"
#include "model/ToastManager.h"
#include "ui/kit/FrameTicker.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/kit/WrappedLines.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QLayout>
#include <algorithm>
#include <cmath>

namespace corvanel {
namespace {

constexpr int kIconSize = 15;
constexpr int kSpacing = 10;
constexpr int kPadX = 16;
constexpr int kPadY = 12;
// Limit of the card itself, shadow excluded. Padding, symbol and gap leave 300 - 32 - 15 - 10 =
// 243 for the text, and the shadow room makes the widget at most 324 wide.
constexpr int kMaxWidth = 300;
constexpr int kShadowRoom = 12;  // the card's shadow: radius 8, 4 down
constexpr int kCardLift = 2;     // the card sits this much above the middle of its room
constexpr int kColumnSpacing = 10;
constexpr int kColumnBottom = 20;

constexpr int kMaxLines = 4;

QFont messageFont() { return ThemeTokens::systemFont(12.25); }

// The message as it is drawn: wrapped at words (or anywhere in a word too
// long for a line) to at most `width`, at most four lines, the last cut at
// its tail when more would follow.
struct MessageLayout {
    QStringList lines;
    int width = 0;       // of the widest line
    int lineHeight = 0;  // room for one line, ascent to descent included
};

// The toasts from the bottom up, centred. A toast's widget holds room for
// its card's shadow around the card; the spacing is between the cards, so
// the rooms overlap (a box layout takes a negative spacing for "the
// style's", and would set the cards that much further apart).
class ToastColumnLayout final : public QLayout {
public:
    explicit ToastColumnLayout(QWidget* parent) : QLayout(parent) {
        // The lowest card ends 12 + 2 = 14 above the bottom of its widget, so a margin of 6 is
        // enough to leave 20 under the card.
        setContentsMargins(0, 0, 0, kColumnBottom - (kShadowRoom + kCardLift));
    }
    ~ToastColumnLayout() override {
        // QLayout leaves its items to the subclass. takeAt() answers null once the list is empty,
        // which ends the loop.
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }
    void insertWidget(int index, QWidget* widget) {
        addChildWidget(widget);
        items_.insert(std::clamp(index, 0, int(items_.size())), new QWidgetItem(widget));
        invalidate();
    }
    void addItem(QLayoutItem* item) override { items_.append(item); }
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override {
        return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
    }
    QSize sizeHint() const override {
        QSize size(0, 0);
        for (qsizetype i = 0; i < items_.size(); ++i) {
            const QSize hint = items_[i]->sizeHint();
            size.setWidth(std::max(size.width(), hint.width()));
            size.rheight() += hint.height() + (i > 0 ? widgetSpacing() : 0);
        }
        return size.grownBy(contentsMargins());
    }
    QSize minimumSize() const override { return QSize(0, 0); }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        const QRect area = contentsRect();
        // Works upward from the last item, so a column that is too tall overflows at the top and
        // the last toasts stay in view.
        int bottom = area.y() + area.height();
        for (qsizetype i = items_.size() - 1; i >= 0; --i) {
            const QSize size = items_[i]->sizeHint();
            items_[i]->setGeometry(
                QRect(area.x() + (area.width() - size.width()) / 2, bottom - size.height(), size.width(), size.height()));
            bottom -= size.height() + widgetSpacing();
        }
    }

private:
    // 10 - 24 = -14: a card ends 14 above its widget's bottom and the next begins 10 below its
    // widget's top, so overlapping by 14 leaves 14 + 10 - 14 = 10 between them.
    static int widgetSpacing() { return kColumnSpacing - 2 * kShadowRoom; }
    QList<QLayoutItem*> items_;
};

MessageLayout layoutMessage(const QString& message, int width) {
    const QFont font = messageFont();
    const QFontMetricsF metrics(font);
    const WrappedLines wrapped = wrapLines(message, font, width, kMaxLines);
    MessageLayout result;
    result.lines = wrapped.lines;
    result.lineHeight = int(std::ceil(std::max(metrics.height(), metrics.lineSpacing())));
    result.width = std::min(width, int(std::ceil(wrapped.widest)));
    return result;
}

}  // namespace

ToastView::ToastView(const ToastItem& item, QWidget* parent) : QWidget(parent), item_(item) {
    // Replaces the raw text in the stored copy, so measuring, painting, the accessible name and
    // item() use the same string.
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
    const int textRoom = kMaxWidth - 2 * kPadX - kIconSize - kSpacing;
    const MessageLayout text = layoutMessage(item_.message, textRoom);
    // Two lines of 17 give 34 + 24 of padding = 58 for the card, and 82 with the shadow room.
    const int height = std::max(kIconSize, int(text.lines.size()) * text.lineHeight) + 2 * kPadY;
    return QSize(text.width + kIconSize + kSpacing + 2 * kPadX + 2 * kShadowRoom, height + 2 * kShadowRoom);
}

QStringList ToastView::messageLines() const {
    return layoutMessage(item_.message, kMaxWidth - 2 * kPadX - kIconSize - kSpacing).lines;
}

double ToastView::opacityNow() const {
    return presentation_ ? presentation_->opacity(FrameTicker::shared().now()) : 0.0;
}

void ToastView::showEvent(QShowEvent*) {
    // A later show, as when the container was hidden in between, keeps the first start time and
    // does not replay the fade.
    if (presentation_)
        return;
    presentation_.emplace(FrameTicker::shared().now(), item_.duration);
    animate();
    // Frames stop once the fade-in is over, so something has to start them again for the fade-out.
    hideTimer_ = Clock::shared().schedule(item_.duration, this, [this] { animate(); });
}

void ToastView::animate() {
    auto& ticker = FrameTicker::shared();
    // One frame callback at a time: a second start would overwrite frameId_ and leave the first
    // with no id to stop it by.
    if (frameId_)
        return;
    // presentation_ is set by then, since showEvent() fills it before its own call and before it
    // schedules the timer. The repaint is asked for ahead of the check, so the closing state is
    // drawn too.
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
    // Undoes the room sizeHint() added: a widget 324 by 63 gives a card 300 by 39, with 10 above
    // it and 14 below.
    const QRectF card =
        QRectF(rect()).adjusted(kShadowRoom, kShadowRoom - kCardLift, -kShadowRoom, -kShadowRoom - kCardLift);
    const double scale = presentation_->scale(now);
    p.translate(card.center());
    p.scale(scale, scale);
    p.translate(-card.center());
    // Shadow: black at 0.3, soft, 4 pt down.
    for (int i = 4; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        // Alpha comes to 15 of 255 per layer (15.3 cut), and the layers add up toward the middle.
        // The widest reaches 4 past the sides and 8 below, within the room kept.
        p.setBrush(QColor(0, 0, 0, int(0.3 * 255 / 5)));
        p.drawRoundedRect(card.adjusted(-i, -i + 4, i, i + 4), 10 + i, 10 + i);
    }
    p.setBrush(withOpacity(tokens.playerBackground, 0.9));
    p.setPen(QPen(withOpacity(type, 0.3), 1));
    // Inset by half the pen's width, so the border stays within the card's edge.
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    const QRectF content = card.adjusted(kPadX, kPadY, -kPadX, -kPadY);
    // The symbol leads: at the right where the interface reads right to left.
    const Qt::LayoutDirection direction = layoutDirection();
    const QRectF icon = LayoutMirror::visualRect(
        direction, content, QRectF(content.left(), content.center().y() - kIconSize / 2.0, kIconSize, kIconSize));
    p.drawImage(icon, SymbolIcons::image(symbolName(item_.type), QSize(kIconSize, kIconSize), type, devicePixelRatioF()));
    p.setFont(messageFont());
    p.setPen(tokens.primaryText);
    // Lines laid out as sizeHint() measured them, so none is cut.
    const QRectF text = LayoutMirror::visualRect(direction, content, content.adjusted(kIconSize + kSpacing, 0, 0, 0));
    const MessageLayout lines = layoutMessage(item_.message, int(std::ceil(text.width())));
    const QFontMetricsF metrics(messageFont());
    double top = text.center().y() - lines.lines.size() * lines.lineHeight / 2.0;
    // A right-to-left message aligns right even in a left-to-right interface, while the symbol
    // follows the interface alone.
    const bool rightAligned = direction == Qt::RightToLeft || item_.message.isRightToLeft();
    for (const QString& line : lines.lines) {
        const double x = rightAligned ? text.right() - metrics.horizontalAdvance(line) : text.left();
        // drawText() takes the baseline, so half the spare line room and the ascent are added to
        // the line's top.
        p.drawText(QPointF(x, top + (lines.lineHeight - metrics.height()) / 2.0 + metrics.ascent()), line);
        top += lines.lineHeight;
    }
}

ToastContainerView::ToastContainerView(QWidget* parent) : ToastContainerView(nullptr, parent) {}

ToastContainerView::ToastContainerView(ToastManager* manager, QWidget* parent)
    : QWidget(parent), manager_(manager ? manager : &ToastManager::shared()) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A layout built with a widget as parent installs itself there, which is what lets sync() cast
    // layout() back to this type.
    new ToastColumnLayout(this);
    connect(manager_, &ToastManager::toastsChanged, this, &ToastContainerView::sync);
    sync();
}

QList<ToastView*> ToastContainerView::toastViews() const {
    QList<ToastView*> views;
    // Reads the layout, not the child list: a removed view remains a child until deleteLater()
    // takes effect, but must not be found again.
    QLayout* column = layout();
    for (int i = 0; i < column->count(); ++i)
        if (auto* view = qobject_cast<ToastView*>(column->itemAt(i)->widget()))
            views << view;
    return views;
}

void ToastContainerView::sync() {
    auto* column = static_cast<ToastColumnLayout*>(layout());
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
        // Takes the view out and puts it back at i, so after each pass the first i + 1 places
        // match the manager. From A, B, C to B, C, D: A has gone, B lands at 0, C at 1 and a new D
        // at 2.
        column->removeWidget(view);
        column->insertWidget(i, view);
        // QWidgetItem gives a hidden widget no size, and a child added to a visible parent starts
        // hidden.
        view->show();
    }
    // Empty, the layer leaves the window beneath it alone.
    if (parentWidget())
        setVisible(!items.isEmpty());
}

}  // namespace corvanel
