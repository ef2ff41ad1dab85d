#include "ui/kit/InterfaceStyle.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <algorithm>

namespace corvanel {

InterfaceStyle::InterfaceStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QSize InterfaceStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                                       const QWidget* widget) const {
    QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
    if (type != CT_PushButton)
        return size;
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (!button || button->text.isEmpty())
        return size;
    // Fusion leaves a label three pixels inside the frame: a long one reads
    // as if it touched the edge.
    const int frame = pixelMetric(PM_DefaultFrameWidth, option, widget);
    size.setWidth(std::max(size.width(), contents.width() + 2 * (kLabelPadding + frame)));
    return size;
}

void InterfaceStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const {
    if (element == CE_ComboBoxLabel && option && painter->layoutDirection() != option->direction) {
        // A field kept left to right in a mirrored interface (a path) reads
        // left to right: the painter starts in the application's direction.
        painter->save();
        painter->setLayoutDirection(option->direction);
        QProxyStyle::drawControl(element, option, painter, widget);
        painter->restore();
        return;
    }
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element != CE_PushButtonLabel || !button || button->icon.isNull() || button->text.isEmpty() ||
        (button->features & QStyleOptionButton::HasMenu)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // An icon and a label: Qt's own layout sets the label against the icon
    // left to right, and right to left aligns it with an alignment the
    // painter mirrors back, so the label lands on the button's left edge and
    // is cut there. Here the icon leads in the reading direction, the label
    // follows after a gap, and the two stand centred together.
    int flags = Qt::AlignVCenter | Qt::AlignHCenter | Qt::TextShowMnemonic;
    if (!styleHint(SH_UnderlineShortcut, button, widget, nullptr))
        flags |= Qt::TextHideMnemonic;
    QIcon::Mode mode = (button->state & State_Enabled) ? QIcon::Normal : QIcon::Disabled;
    if (mode == QIcon::Normal && (button->state & State_HasFocus))
        mode = QIcon::Active;
    const QIcon::State state = (button->state & State_On) ? QIcon::On : QIcon::Off;
    const QPixmap pixmap = button->icon.pixmap(button->iconSize, painter->device()->devicePixelRatio(), mode, state);
    const QSize icon = pixmap.deviceIndependentSize().toSize();
    constexpr int kIconSpacing = 4;  // as QPushButton's size hint counts it
    const QRect& area = button->rect;
    const int textWidth = button->fontMetrics.boundingRect(area, flags, button->text).width();
    const int left = area.x() + (area.width() - (textWidth + kIconSpacing + icon.width())) / 2;
    const int iconTop = area.y() + (area.height() - icon.height()) / 2;
    QRect textRect, iconRect;
    if (button->direction == Qt::RightToLeft) {
        textRect = QRect(left, area.y(), textWidth, area.height());
        iconRect = QRect(left + textWidth + kIconSpacing, iconTop, icon.width(), icon.height());
    } else {
        iconRect = QRect(left, iconTop, icon.width(), icon.height());
        textRect = QRect(left + icon.width() + kIconSpacing, area.y(), textWidth, area.height());
    }
    if (button->state & (State_On | State_Sunken)) {
        const QPoint shift(pixelMetric(PM_ButtonShiftHorizontal, option, widget),
                           pixelMetric(PM_ButtonShiftVertical, option, widget));
        textRect.translate(shift);
        iconRect.translate(shift);
    }
    painter->drawPixmap(iconRect, pixmap);
    drawItemText(painter, textRect, flags, button->palette, button->state & State_Enabled, button->text,
                 QPalette::ButtonText);
}

int InterfaceStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                              QStyleHintReturn* returnData) const {
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
        return 0;
    // An underlined letter breaks the joining of Arabic script, so the word
    // looks cut apart; the Alt keys still work.
    if (hint == SH_UnderlineShortcut) {
        const Qt::LayoutDirection direction =
            widget ? widget->layoutDirection() : option ? option->direction : QGuiApplication::layoutDirection();
        if (direction == Qt::RightToLeft)
            return 0;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

}  // namespace corvanel
